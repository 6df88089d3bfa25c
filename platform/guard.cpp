// Directories that are the door's own (its home and its shared directory):
// below them no symbolic link is followed.  A link, a device or a directory
// where a file belongs is refused as the open's failure, and a link where a
// directory belongs is not entered, so that nobody who can plant a link
// there makes the door read, truncate or write a file elsewhere.  The calls
// on names below them go through the held directories of dirs.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"
#include "platform/posix_calls.h"

namespace host {

namespace {

std::mutex guards_mutex;
std::vector<std::string> guards;  // host paths without a final '/'

}  // namespace

namespace posix {

std::string guard_of(const std::string& hp)
{
    std::lock_guard<std::mutex> g(guards_mutex);
    for (const std::string& root : guards)
        if (hp.size() > root.size() + 1 && hp.compare(0, root.size(), root) == 0 && hp[root.size()] == '/') return root;
    return std::string();
}

int At::stat(struct stat* st) const
{
    return posix::os.fstatat(fd(), name.c_str(), st, guarded ? AT_SYMLINK_NOFOLLOW : 0);
}

int At::open(int flags, mode_t mode, struct stat* st) const
{
    struct stat own;
    if (!st) st = &own;
    const int fd = guarded ? posix::os.openat(this->fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, mode)
                           : posix::os.open(name.c_str(), flags, mode);
    if (fd < 0) {
        if (errno == ELOOP) errno = EACCES;
        // A creating open told that the file exists met it being removed
        // or made by another machine at that instant (a network file
        // system): the name is opened again.
        if (errno == EEXIST && (flags & O_CREAT) && !(flags & O_EXCL)) return -2;
        return -1;
    }
    if (posix::os.fstat(fd, st) != 0) {
        // A network file system may send the open to its server only now: a
        // file replaced under the name meanwhile is gone.
        const int e = errno;
        posix::os.close(fd);
        errno = e;
        return e == ENOENT || e == ESTALE ? -2 : -1;
    }
    if (!guarded) return fd;
    if (!S_ISREG(st->st_mode)) {  // a device, a pipe, a directory
        posix::os.close(fd);
        errno = EACCES;
        return -1;
    }
    // O_NONBLOCK kept the open from waiting on a pipe or device; on a
    // regular file it changes no read or write, so it stays.
    return fd;
}

void keep_to_group(int fd, const struct stat& st, bool created)
{
    static const uid_t me = posix::os.geteuid();
    if (st.st_uid != me) return;  // another account's (of the group): not ours to change
    const mode_t now = st.st_mode & 07777;
    const mode_t want = created ? FILE_MODE : now & ~static_cast<mode_t>(0007);
    if (now != want) posix::os.fchmod(fd, want);
}

}  // namespace posix

void PosixHost::guard_directory(const std::string& dir)
{
    if (dir.empty()) {
        std::lock_guard<std::mutex> g(guards_mutex);
        guards.clear();
        posix::forget_held_dirs();
        return;
    }
    Err e = OK;
    std::string hp = posix::to_host(dir, &e);  // (its look-ups ask which directories are guarded)
    while (hp.size() > 1 && hp.back() == '/') hp.pop_back();
    std::lock_guard<std::mutex> g(guards_mutex);
    if (e == OK && !hp.empty()) guards.push_back(hp);
    // The directories held for look-ups below it are the guarded kind now.
    posix::forget_held_dirs();
}

}  // namespace host
