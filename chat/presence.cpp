// ON and GONE files: a node's presence in a channel, and away in a game.
// Each holds the user's name, CR LF, and the user's level.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

constexpr int NAME_READ_CAP = 50;  // line 1: at most 49 characters
constexpr int LEVEL_READ_CAP = 7;  // line 2: at most 6 characters
constexpr unsigned READONLY_WAIT_TICKS = 9;  // about half a second
constexpr unsigned READONLY_POLL_MS = 100;

// The files found to stay read-only in this visit: not waited for again,
// and told to the sysop once.
std::vector<std::string> stayed_readonly;

// Writes a presence file whole; what failed, when it cannot (nothing of the
// file is left then).
struct Written {
    host::Err err = host::OK;
    const char* what = "";  // "cannot create", "cannot write"
};
Written put_presence(const char* path)
{
    auto opened = nopen_result(path, host::WR | host::CREAT | host::TRUNC);
    if (!opened) return {opened.err, "cannot create"};
    const int h = *opened;
    char text[USER_NAME_CAP + 8];
    int len =
        std::snprintf(text, sizeof text, "%s\r\n%d", user_name, static_cast<int>(static_cast<std::int8_t>(user_level)));
    const host::Result<long> written = host::sys().write(h, text, static_cast<std::size_t>(len));
    nclose(h);
    if (written && *written == len) return {};
    host::sys().remove(path);
    return {written ? host::E_NOSPC : written.err, "cannot write"};
}

void write_presence(const char* path)
{
    const Written w = put_presence(path);
    if (w.err != host::OK) fail_and_leave(w.err, w.what, path);
}

// Line 1 of an open presence file, trimmed; empty when the file is.
std::string first_line(int h)
{
    char name[NAME_READ_CAP] = "";
    Stream in(h);
    in.gets(name, sizeof name);
    in.close();
    truncsp(name);
    return name;
}

}  // namespace

std::string on_path(int node)
{
    return mrx_dir + on_name(node);
}
std::string gone_path(int node)
{
    return mrx_dir + gone_name(node);
}

void create_onfile()
{
    create_onfile_at(on_path(node_num));
}

void create_onfile_at(const std::string& path)
{
    if (path.size() >= sizeof onfile) fail_and_leave(host::E_INVAL, "path too long for this node's ON file:", path);
    std::strcpy(onfile, path.c_str());
    write_presence(onfile);
}

std::optional<std::string> presence_name(const std::string& path)
{
    int h = nopen(path.c_str(), host::RD);
    if (h == -1) return std::nullopt;
    return first_line(h);
}

std::optional<Presence> read_presence(int node)
{
    int h = nopen(on_path(node).c_str(), host::RD);
    if (h == -1) return std::nullopt;
    char name[NAME_READ_CAP] = "";
    char level[LEVEL_READ_CAP] = "";
    Stream in(h);
    in.gets(name, sizeof name);
    in.gets(level, sizeof level);
    in.close();
    truncsp(name);
    truncsp(level);
    return Presence{name, level};
}

void create_gonefile()
{
    write_presence(gone_path(node_num).c_str());
}

host::Err try_create_gonefile()
{
    return put_presence(gone_path(node_num).c_str()).err;
}

host::Err try_create_onfile()
{
    const std::string path = on_path(node_num);
    if (path.size() >= sizeof onfile) return host::E_INVAL;
    std::strcpy(onfile, path.c_str());
    return put_presence(onfile).err;
}

void delete_if_present(const char* path)
{
    if (!fexist(path)) return;
    const bool known = std::find(stayed_readonly.begin(), stayed_readonly.end(), path) != stayed_readonly.end();
    std::uint32_t start = host::sys().ticks();
    while (host::sys().stat(path)->readonly) {
        // Nobody of the chat marks its files read-only: one that stays so
        // costs the leaver half a second once, not every time.
        if (known) return;
        if (host::sys().ticks() - start >= READONLY_WAIT_TICKS) {
            stayed_readonly.emplace_back(path);
            sysop_say({"the file", path, "", "stays read-only, so the door cannot remove it",
                       "make it writable (chmod u+w) or remove it (SYSOP.DOC 8)"});
            return;
        }
        mswait(READONLY_POLL_MS);
    }
    if (known) stayed_readonly.erase(std::find(stayed_readonly.begin(), stayed_readonly.end(), path));
    host::sys().remove(path);
}

void forget_readonly_files()
{
    stayed_readonly.clear();
}

void delete_onfile()
{
    delete_if_present(on_path(node_num).c_str());
}
void delete_gonefile()
{
    delete_if_present(gone_path(node_num).c_str());
}

namespace {

// The presence files of one channel directory, from one listing of it.
struct Listing {
    std::string dir;
    std::vector<bool> on, gone;  // by node number
};
Listing* listing = nullptr;

const Listing* listed_here()
{
    return listing && listing->dir == mrx_dir ? listing : nullptr;
}

}  // namespace

PresenceListing::PresenceListing()
{
    if (listing) return;  // an outer one serves
    auto* l = new (std::nothrow) Listing;
    if (!l) return;
    l->dir = mrx_dir;
    l->on.assign(static_cast<std::size_t>(sys_nodes) + 1, false);
    l->gone.assign(static_cast<std::size_t>(sys_nodes) + 1, false);
    for (const std::string& name : host::sys().find(std::string(mrx_dir) + "*.*").value) {
        const NodeFile f = node_file(name);
        if (f.kind == NodeFile::On) l->on[static_cast<std::size_t>(f.node)] = true;
        if (f.kind == NodeFile::Gone) l->gone[static_cast<std::size_t>(f.node)] = true;
    }
    listing = l;
    owner_ = true;
}

PresenceListing::~PresenceListing()
{
    if (!owner_) return;
    delete listing;
    listing = nullptr;
}

int in_telecon(int node)
{
    if (const Listing* l = listed_here())
        return node > 0 && node <= sys_nodes && l->on[static_cast<std::size_t>(node)] ? 1 : 0;
    return fexist(on_path(node).c_str()) ? 1 : 0;
}

bool away_in_game(int node)
{
    if (const Listing* l = listed_here())
        return node > 0 && node <= sys_nodes && l->gone[static_cast<std::size_t>(node)];
    return fexist(gone_path(node).c_str()) != 0;
}

std::optional<std::string> who_is_on_node(int node)
{
    int h = nopen(on_path(node).c_str(), host::RD);
    if (h == -1) h = nopen(gone_path(node).c_str(), host::RD);
    if (h == -1) return std::nullopt;
    return first_line(h);
}

int user_in_telecon(const char* name, int mode)
{
    for (int node = 1; node <= sys_nodes; ++node) {
        if (!in_telecon(node)) continue;
        int h = nopen(on_path(node).c_str(), host::RD);
        if (h == -1) return 0;
        if (!eq_nocase(first_line(h).c_str(), name)) continue;
        if (mode == 1) return static_cast<int>(usernumber(name));
        if (mode == 2) return node;
    }
    return 0;
}

int alone()
{
    auto found = host::sys().find(std::string(mrx_dir) + ON_FILES);
    if (!found || found->size() != 1) return 0;
    return eq_nocase(found->front().c_str(), on_name(node_num).c_str()) ? 1 : 0;
}

std::optional<std::string> full_name(char* pattern)
{
    for (char* p = pattern; *p; ++p) *p = to_lower(*p);
    for (int node = 1; node <= sys_nodes; ++node) {
        if (!in_telecon(node)) continue;
        std::optional<std::string> name = who_is_on_node(node);
        if (!name) continue;  // it left between the two looks
        if (lowered(*name).find(pattern) != std::string::npos) return name;
    }
    return std::nullopt;
}
