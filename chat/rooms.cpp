// ROOMS.LST, the list of users in the chat, which are the owners of the
// open private channels.
//
// Every copy adds its user's line at start-up and takes it off when leaving.
// Both hold the file exclusively (one read-write or write open through
// nopen) for the whole change, from the read to the rewrite, so two nodes
// changing it at the same moment never lose each other's lines.

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

const char ROOMS_LST[] = "ROOMS.LST";

}  // namespace

const char* rooms_file()
{
    return rooms_lst[0] ? rooms_lst : ROOMS_LST;
}

void add_to_rooms_lst()
{
    auto full = host::sys().fullpath(ROOMS_LST);
    if (full->size() < sizeof rooms_lst) std::snprintf(rooms_lst, sizeof rooms_lst, "%s", full->c_str());
    const host::Result<int> opened = nopen_result(rooms_file(), host::WR | host::CREAT | host::APPEND);
    if (!opened) {
        // The visit goes on; the others cannot find this caller's private
        // channel meanwhile.
        const char* const missed = "; until then the others are told \"No such channel.\" for this caller's "
                                   "private channel";
        SysopLine l{"the list of callers", rooms_file(), "", "", ""};
        explain_open_failure(&l, opened.err, "");
        const auto there = host::sys().stat(rooms_file());
        if (there && !there->regular) {
            l.reason = "something else than a file has its name";
            l.fix = std::string("remove it, the chat keeps the file itself") + missed;
        } else if (opened.err == host::E_ACCES && !there) {
            l.reason = "the door's account (uid " + std::to_string(host::sys().user_id()) +
                ") may not create it in the chat's directory";
            l.fix = std::string("let that account write in the chat's directory (SYSOP.DOC 10.5)") + missed;
        }
        sysop_say(l);
        return;
    }
    const int h = *opened;
    std::string line = std::string(user_name) + "\r\n";
    // A line that cannot be added leaves the list as it was: the caller's
    // private channel is then only missing from the others' lists.
    if (host::sys().seek(h, 0, 2)) (void)host::sys().write(h, line.data(), line.size());
    nclose(h);
}

namespace {

const char ROOMS_NEW[] = "ROOMS.$$$";

// The lines of ROOMS.LST as its readers take them: each up to its first TAB
// without trailing blanks and control characters, a line longer than a name
// going on as the next entry (its bare line end or trailing blanks not
// counting as an entry), the list ending at the first empty entry.
std::vector<std::string> read_rooms(Stream& in)
{
    std::vector<std::string> names;
    bool continuation = false;
    char part[ROOMS_NAME_CAP];
    while (!in.eof()) {
        if (!in.gets(part, sizeof part)) break;
        bool whole = std::strchr(part, '\n') != nullptr;
        truncsp(part);
        bool remainder = continuation && part[0] == '\0';
        continuation = !whole;
        if (remainder) continue;
        if (!part[0]) break;
        names.emplace_back(part);
    }
    return names;
}

// The new list's path: beside ROOMS.LST, in the same directory.
std::string rooms_new()
{
    std::string path = rooms_file();
    std::size_t cut = path.find_last_of("\\:");
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + ROOMS_NEW;
}

bool write_whole(const std::string& path, const std::string& bytes)
{
    int h = nopen(path.c_str(), host::WR | host::CREAT | host::TRUNC);
    if (h < 0) return false;
    const host::Result<long> written = host::sys().write(h, bytes.data(), bytes.size());
    const bool whole = written && *written == static_cast<long>(bytes.size());
    nclose(h);
    return whole;
}

}  // namespace

// The list is held exclusively from the read to the replacement: a complete
// new list is written beside it and put in its place in one step, so that a
// door killed at any moment leaves the old list or the new one, and every
// line but the leaver's is kept, however long the list.  Another copy
// waiting for the hold finds the new file under the name once it has it.
void removefrom_rooms_lst()
{
    int h = nopen(rooms_file(), host::RDWR | host::CREAT);
    if (h < 0) return;
    Stream in(h);
    std::string kept;
    try {
        for (const std::string& name : read_rooms(in)) {
            if (name != user_name) kept += name + "\r\n";
        }
    } catch (const std::bad_alloc&) {
        in.close();
        out_of_memory("Error: Out Of Memory [names]");
    }
    std::string fresh = rooms_new();
    // Whatever fails, the old list stays as it was, and the new one goes.
    if (!write_whole(fresh, kept) || host::sys().replace(fresh, rooms_file()) != host::OK)
        (void)host::sys().remove(fresh);  // a copy that stays is written over by the next one
    in.close();
}

// The entries as removefrom_rooms_lst takes them, so that a name found here
// is one the leave procedure would take off.
std::optional<std::string> full_name2(const char* pattern)
{
    int h = nopen(rooms_file(), host::RD);
    if (h == -1) return std::nullopt;
    Stream in(h);
    try {
        for (const std::string& name : read_rooms(in)) {
            if (lowered(name).find(pattern) != std::string::npos) return name;
        }
    } catch (const std::bad_alloc&) {
        in.close();
        out_of_memory("Error: Out Of Memory [names]");
    }
    return std::nullopt;
}
