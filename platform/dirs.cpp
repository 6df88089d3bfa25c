// The door's own directories held open.  Below a guarded directory every
// open, status, search, creation, rename and removal is made relative to a
// handle of the name's directory (openat, fstatat, mkdirat, renameat,
// unlinkat), and that handle was opened by walking down from the guarded
// directory one name at a time with O_NOFOLLOW | O_DIRECTORY.  A link put in
// the place of a directory, at any moment, is never followed: the walk
// refuses it, and a call made through a handle stays in the directory the
// handle holds.
//
// The handles are kept in one place for the life of the process and checked
// before each use: a held directory must still be the one at its name (the
// same device and inode, seen from its held parent without following a
// link).  One that was removed is forgotten, one replaced by another
// directory (a channel directory made anew, a maintenance job's work) is
// opened again; where a link or a file stands at the name now, the held
// directory is kept (the door goes on in the directory it was in, wherever
// it was moved) and a directory not held yet is refused.  So the check costs
// one status call per level, as the look at each component for a link did
// before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/posix.h"
#include "platform/posix_calls.h"

namespace host::posix {

namespace {

constexpr std::size_t HELD_MAX = 64;  // directories held at most (the main channel, 99 others, private ones)
// A directory checked this recently is taken as checked: a burst of calls
// (one line to every other node of the channel) checks it once.  Within
// that time a directory made anew is still reached through the old handle,
// where calls fail or land in the directory that was there, never outside.
constexpr std::uint64_t CHECKED_FOR_US = 50000;
// The guarded directory itself, named by the sysop, is checked by its path,
// which walks the whole path (a request for every directory of it on a file
// server): at most once a second.  Directories outside the guarded ones held
// for look-ups are checked as seldom.
constexpr std::uint64_t ROOT_CHECKED_FOR_US = 1000000;
constexpr std::size_t LOOKUP_MAX = 16;  // unguarded directories held for look-ups at most

std::mutex held_mutex;
std::map<std::string, DirRef> held;  // host path -> handle

std::string parent_dir(const std::string& dir)
{
    std::size_t cut = dir.find_last_of('/');
    return cut == 0 ? "/" : dir.substr(0, cut);
}

std::string last_name(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

bool same(const DirHandle& h, const struct stat& st)
{
    return h.dev == st.st_dev && h.ino == st.st_ino;
}

// The held handle, marked checked now.
DirRef checked(const DirRef& h)
{
    h->checked_us = mono_us();
    return h;
}

// A handle for the directory open on `fd`, checked now; none (and `fd`
// closed) when its status cannot be had.
DirRef handle_of(int fd)
{
    struct stat st;
    if (fd < 0) return nullptr;
    if (posix::os.fstat(fd, &st) != 0) {
        posix::os.close(fd);
        return nullptr;
    }
    auto h = std::make_shared<DirHandle>();
    h->fd = fd;
    h->dev = st.st_dev;
    h->ino = st.st_ino;
    h->checked_us = mono_us();
    h->remote = network_fs(fd, st);
    return h;
}

DirRef keep(const std::string& dir, int fd)
{
    DirRef h = handle_of(fd);
    if (!h) return nullptr;
    if (held.size() >= HELD_MAX) held.clear();  // the handles in use stay open with their users
    held[dir] = h;
    return h;
}

// The held handle of dir (the guarded directory `root` or a directory below
// it), checked or opened anew.  held_mutex is held.
DirRef dir_below(const std::string& root, const std::string& dir)
{
    auto it = held.find(dir);
    const bool remote_root = dir == root && it != held.end() && it->second->remote;
    const std::uint64_t fresh_for = remote_root ? ROOT_CHECKED_FOR_US : CHECKED_FOR_US;
    if (it != held.end() && mono_us() - it->second->checked_us < fresh_for) return it->second;
    struct stat st;
    if (dir == root) {
        // The guarded directory itself is named by the sysop, and may be a
        // link (to a RAM drive): it is followed.
        if (posix::os.stat(dir.c_str(), &st) != 0) return nullptr;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return nullptr;
        }
        if (it != held.end() && same(*it->second, st)) return checked(it->second);
        return keep(dir, posix::os.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    }
    DirRef parent = dir_below(root, parent_dir(dir));
    if (!parent) return nullptr;
    const std::string name = last_name(dir);
    if (posix::os.fstatat(parent->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (it != held.end()) held.erase(it);
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link, or a file, where a directory belongs: never followed.  A
        // directory held from before (swapped for the link, say) is still
        // the one the door works in; any other is refused.
        if (it != held.end()) return checked(it->second);
        errno = EACCES;
        return nullptr;
    }
    if (it != held.end() && same(*it->second, st)) return checked(it->second);
    const int fd = posix::os.openat(parent->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) errno = EACCES;
    return keep(dir, fd);
}

}  // namespace

DirHandle::~DirHandle()
{
    if (fd >= 0) posix::os.close(fd);
}

DirRef held_dir(const std::string& dir)
{
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::string root = guard_of(d + "/x");
    if (root.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(held_mutex);
    return dir_below(root, d);
}

bool locate(const std::string& hp, At* at)
{
    *at = At{};
    if (guard_of(hp).empty()) {
        at->name = hp;
        return true;
    }
    at->dir = held_dir(parent_dir(hp));
    if (!at->dir) return false;
    at->name = last_name(hp);
    at->guarded = true;
    return true;
}

namespace {

std::map<std::string, DirRef> lookup;  // host path -> handle, outside the guarded directories

}  // namespace

DirRef lookup_dir(const std::string& dir)
{
    if (!guard_of(dir + "/x").empty()) {
        DirRef h = held_dir(dir);
        return h && h->remote ? h : nullptr;
    }
    std::lock_guard<std::mutex> g(held_mutex);
    auto it = lookup.find(dir);
    // A directory found on a local file system is not held (a handle kept
    // open would also keep its removal from being reported to watches).
    if (it != lookup.end() && it->second->fd < 0) return nullptr;
    if (it != lookup.end() && mono_us() - it->second->checked_us < ROOT_CHECKED_FOR_US) return it->second;
    struct stat st;
    if (posix::os.stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (it != lookup.end()) lookup.erase(it);
        return nullptr;
    }
    if (it != lookup.end() && same(*it->second, st)) return checked(it->second);
    DirRef h = handle_of(posix::os.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!h) return nullptr;
    if (!h->remote) {
        posix::os.close(h->fd);
        h->fd = -1;
    }
    if (lookup.size() >= LOOKUP_MAX) lookup.clear();  // the handles in use stay open with their users
    lookup[dir] = h;
    return h->remote ? h : nullptr;
}

void forget_lookup_dir(const std::string& dir)
{
    std::lock_guard<std::mutex> g(held_mutex);
    held.erase(dir);
    lookup.erase(dir);
}

void forget_held_dirs()
{
    std::lock_guard<std::mutex> g(held_mutex);
    held.clear();
    lookup.clear();
}

}  // namespace host::posix
