// ON and GONE files: a node's presence in a channel, and away in a game.
// Each holds the user's name, CR LF, and the user's level.
//
// This node's ON file says where its caller is, so its whole life is here:
// it is written on arrival and after a game, moved from channel to channel
// (the caller's place moves with it, in one step), found and removed where
// an earlier visit left it, kept for a guest who is still in a private
// channel, and removed when the caller leaves.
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

// Where the caller is; mrx_dir, cur_room_num and onfile show it.
struct Place {
    char dir[PATH_CAP];
    std::int16_t room;
    char onfile[ONFILE_CAP];
};
Place place;

void set_channel(const Channel& c)
{
    std::snprintf(place.dir, sizeof place.dir, "%s", c.dir.c_str());
    place.room = c.room;
}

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
    (void)host::sys().remove(path);  // the failure is reported; a part that stays is written over next time
    return {written ? host::E_NOSPC : written.err, "cannot write"};
}

void write_presence(const char* path)
{
    const Written w = put_presence(path);
    if (w.err != host::OK) fail_session(w.err, w.what, path);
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

// Line 1 of a presence file, trimmed; none when it cannot be opened.
std::optional<std::string> presence_name(const std::string& path)
{
    int h = nopen(path.c_str(), host::RD);
    if (h == -1) return std::nullopt;
    return first_line(h);
}

}  // namespace

// ---- the caller's place ------------------------------------------------------------------

const char (&mrx_dir)[PATH_CAP] = place.dir;
const std::int16_t& cur_room_num = place.room;
const char (&onfile)[ONFILE_CAP] = place.onfile;

Channel main_channel()
{
    return {mrx_root, 0};
}

Channel private_channel(unsigned user)
{
    return {private_dir(user) + "\\", PRIVATE_ROOM};
}

Channel here()
{
    return {mrx_dir, cur_room_num};
}

void start_in(const Channel& c)
{
    set_channel(c);
    place.onfile[0] = '\0';
}

namespace {

// This node's ON file written at `path` and noted in onfile first, so that
// the leave procedure of a failed write finds it there.
void write_onfile_at(const std::string& path)
{
    if (path.size() >= sizeof place.onfile) fail_session(host::E_INVAL, "path too long for this node's ON file:", path);
    std::strcpy(place.onfile, path.c_str());
    write_presence(place.onfile);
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
    write_onfile_at(on_path(node_num));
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

// The GONE file before the ON file goes, and the ON file back before the
// GONE file goes: whoever looks for this node (the owner closing the
// channel) finds one of the two at every moment.
host::Err away_for_game()
{
    const host::Err e = put_presence(gone_path(node_num).c_str()).err;
    if (e == host::OK) delete_onfile();
    return e;
}

void back_from_game()
{
    const std::string path = on_path(node_num);
    host::Err e = host::E_INVAL;
    if (path.size() < sizeof place.onfile) {
        std::strcpy(place.onfile, path.c_str());
        e = put_presence(place.onfile).err;
    }
    if (e != host::OK) {
        delete_gonefile();  // its room for the ON file
        create_onfile();
    }
    delete_gonefile();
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
    (void)host::sys().remove(path);  // one that cannot go stays, as on DOS, and is found where it is next time
}

void drop_queue_file(const std::string& path)
{
    if (flength(path.c_str()) < 0) return;
    int h = nopen(path.c_str(), host::RDWR);
    if (h == -1) return;
    (void)host::sys().remove_open(h, path);  // what cannot go is emptied by its reader
    nclose(h);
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

// ---- moves ------------------------------------------------------------------------------------

Moved move_to(const Channel& to, bool entering)
{
    const std::string from = on_path(node_num);
    const std::string target = to.dir + on_name(node_num);
    const std::string dir = to.dir.substr(0, to.dir.size() - 1);
    host::Err e = host::E_INVAL;
    if (target.size() < ONFILE_CAP) {
        if (fexist(target.c_str())) delete_if_present(target.c_str());
        e = host::sys().rename(from, target);
        if (e == host::E_NOENT && !fexist(from.c_str()) && is_directory(dir)) {
            write_onfile_at(target);
            set_channel(to);
            return Moved::Yes;
        }
    }
    if (e == host::OK) {
        std::snprintf(place.onfile, sizeof place.onfile, "%s", target.c_str());
        set_channel(to);
        return Moved::Yes;
    }
    if (entering && !is_directory(dir) && fexist(from.c_str())) return Moved::NoChannel;
    if (session_ending()) {
        host::sys().perror_text("Error", e);
        sysop_note(("cannot move " + from + " to").c_str(), target, e);
        return Moved::Failed;
    }
    fail_session(e, ("cannot move " + from + " to").c_str(), target);
}

namespace {

// The presence files of one channel directory, from one listing of it.
struct Listing {
    std::string dir;
    std::vector<bool> on, gone;  // by node number
};
// Set and freed by the outermost PresenceListing; null means that every test goes to the disk.
Listing* listing = nullptr;

const Listing* listed_in(std::string_view dir)
{
    return listing && listing->dir == dir ? listing : nullptr;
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
    for (const std::string& name : host::sys().find(std::string(mrx_dir) + "*.*").value_or({})) {
        const NodeFile f = node_file(name);
        if (f.kind == NodeFile::On) l->on[static_cast<std::size_t>(f.node)] = true;
        if (f.kind == NodeFile::Gone) l->gone[static_cast<std::size_t>(f.node)] = true;
    }
    listing = l;
    owner_ = true;
}

PresenceListing::~PresenceListing()
{
    // A nested object leaves the snapshot alone, as the outer one still needs it.
    if (!owner_) return;
    delete listing;
    listing = nullptr;
}

int in_telecon(int node)
{
    return in_telecon(mrx_dir, node);
}

int in_telecon(std::string_view dir, int node)
{
    if (const Listing* l = listed_in(dir))
        return node > 0 && node <= sys_nodes && l->on[static_cast<std::size_t>(node)] ? 1 : 0;
    return fexist((std::string(dir) + on_name(node)).c_str()) ? 1 : 0;
}

bool away_in_game(int node)
{
    return away_in_game(mrx_dir, node);
}

bool away_in_game(std::string_view dir, int node)
{
    if (const Listing* l = listed_in(dir))
        return node > 0 && node <= sys_nodes && l->gone[static_cast<std::size_t>(node)];
    return fexist((std::string(dir) + gone_name(node)).c_str()) != 0;
}

std::optional<std::string> who_is_on_node(int node)
{
    return who_is_on_node(mrx_dir, node);
}

std::optional<std::string> who_is_on_node(std::string_view dir, int node)
{
    int h = nopen((std::string(dir) + on_name(node)).c_str(), host::RD);
    if (h == -1) h = nopen((std::string(dir) + gone_name(node)).c_str(), host::RD);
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
        // Mode 1 gives the user number and mode 2 the node; with any other mode a match is passed
        // over and the result is 0.
        if (mode == 1) return static_cast<int>(usernumber(name));
        if (mode == 2) return node;
    }
    return 0;
}

int alone()
{
    if (const Listing* l = listed_in(mrx_dir)) {
        const auto here = std::count(l->on.begin(), l->on.end(), true);
        return here == 1 && l->on[static_cast<std::size_t>(node_num)] ? 1 : 0;
    }
    auto found = host::sys().find(std::string(mrx_dir) + ON_FILES);
    if (!found || found->size() != 1) return 0;
    return eq_nocase(found->front().c_str(), on_name(node_num).c_str()) ? 1 : 0;
}

std::optional<std::string> full_name(char* pattern)
{
    for (char* p = pattern; *p; ++p) *p = to_lower(*p);
    // The lowest node wins: with Diana on node 2 and Andy on node 5, "AN" becomes "an" and finds
    // Diana.
    for (int node = 1; node <= sys_nodes; ++node) {
        if (!in_telecon(node)) continue;
        std::optional<std::string> name = who_is_on_node(node);
        if (!name) continue;  // it left between the two looks
        if (lowered(*name).find(pattern) != std::string::npos) return name;
    }
    return std::nullopt;
}

// ---- leftovers ----------------------------------------------------------------------------

void drop_own_files(bool presence)
{
    drop_node_files(node_num, presence);
}

void drop_node_files(int node, bool presence)
{
    // One listing of each directory finds the node's files under whatever
    // case they have; a look-up of each name would read a directory that
    // does not hold it once for every name.  Whatever stands under such a
    // name goes, a link or a device as well: it would keep the node's own
    // file from being written there.
    for (const std::string& dir : channel_dirs()) {
        for (const std::string& name : host::sys().find_entries(dir + "*.*").value_or({})) {
            const NodeFile f = node_file(name);
            const bool own_queue = f.node == node && f.kind == NodeFile::Queue;
            const bool own_presence =
                f.node == node && presence && (f.kind == NodeFile::On || f.kind == NodeFile::Gone);
            if (!own_queue && !own_presence) continue;
            const std::string path = dir + name;
            auto fi = host::sys().stat(path);
            if (fi && !fi->regular)
                (void)host::sys().remove(path);  // what stays fails the node's own file there, which says so
            else if (own_queue)
                drop_queue_file(path);
            else
                delete_if_present(path.c_str());
        }
    }
}

namespace {

constexpr int MAX_STALE_ONFILES = 257;  // names removed from the private directory

// A guest still in the chat: the node's record in NODE.DAB shows it in use
// by the user who wrote the presence file, doing what this node is doing
// (the same action and external program: the BBS changes them once the
// door has ended), and the node has no ON file in any other channel
// directory.  Anything else is a leftover of a visit that ended without its
// leave procedure.
bool live_guest(int node, const std::string& dir, const std::string& file)
{
    if (node == node_num) return false;
    node_t rec{}, own{};
    if (!getnodedat(static_cast<std::uint8_t>(node), &rec, 0)) return false;
    if (!getnodedat(node_num, &own, 0)) return false;
    if (rec.status != NS_INUSE && rec.status != NS_QUIET) return false;
    if (rec.action != own.action || rec.aux != own.aux) return false;
    std::optional<std::string> name = presence_name(file);
    if (!name || name->empty() || usernumber(name->c_str()) != rec.useron) return false;
    const std::string on = on_name(node);
    for (const std::string& other : channel_dirs())
        if (other != dir && fexist((other + on).c_str())) return false;
    return true;
}

}  // namespace

void clear_private_leftovers(const std::string& dir)
{
    std::vector<bool> kept(static_cast<std::size_t>(sys_nodes) + 1, false);
    int count = 0;
    for (const char* kind : {ON_FILES, GONE_FILES}) {
        for (const std::string& name : host::sys().find(dir + kind).value_or({})) {
            if (count++ == MAX_STALE_ONFILES) break;
            int node = node_file(name).node;
            if (node && live_guest(node, dir, dir + name))
                kept[static_cast<std::size_t>(node)] = true;
            else
                delete_if_present((dir + name).c_str());
        }
    }
    for (const std::string& name : host::sys().find(dir + QUEUE_FILES).value_or({})) {
        const NodeFile f = node_file(name);
        if (f.kind != NodeFile::Queue || !kept[static_cast<std::size_t>(f.node)]) drop_queue_file(dir + name);
    }
}
