// Directories that are the door's own (its home and its shared directory):
// below them no symbolic link is followed.  A link, a device or a directory
// where a file belongs is refused as the open's failure, and a link where a
// directory belongs is not entered, so that nobody who can plant a link
// there makes the door read, truncate or write a file elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"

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

bool link_below(const std::string& hp, bool last)
{
    std::string root = guard_of(hp);
    if (root.empty()) return false;
    std::size_t at = root.size();
    for (;;) {
        std::size_t next = hp.find('/', at + 1);
        if (next == std::string::npos && !last) return false;
        std::string prefix = next == std::string::npos ? hp : hp.substr(0, next);
        struct stat st;
        if (lstat(prefix.c_str(), &st) != 0) return false;  // the rest does not exist
        if (S_ISLNK(st.st_mode)) return true;
        if (next == std::string::npos) return false;
        at = next;
    }
}

int open_guarded(const std::string& hp, int flags, mode_t mode)
{
    std::string root = guard_of(hp);
    if (root.empty()) return ::open(hp.c_str(), flags, mode);
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    std::size_t at = root.size() + 1;
    for (;;) {
        std::size_t next = hp.find('/', at);
        std::string name = hp.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) {
            int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, mode);
            int saved = errno;
            ::close(dir);
            if (fd < 0) {
                errno = saved == ELOOP ? EACCES : saved;
                return -1;
            }
            struct stat st;
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a device, a pipe, a directory
                ::close(fd);
                errno = EACCES;
                return -1;
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int saved = errno;
        ::close(dir);
        if (sub < 0) {  // a link (or a file) where a directory belongs
            errno = saved == ELOOP || saved == ENOTDIR ? EACCES : saved;
            return -1;
        }
        dir = sub;
        at = next + 1;
    }
}

void keep_to_group(int fd, const struct stat& st, bool created)
{
    if (st.st_uid != ::geteuid()) return;  // another account's (of the group): not ours to change
    const mode_t now = st.st_mode & 07777;
    const mode_t want = created ? FILE_MODE : now & ~static_cast<mode_t>(0007);
    if (now != want) fchmod(fd, want);
}

}  // namespace posix

void PosixHost::guard_directory(const std::string& dir)
{
    std::lock_guard<std::mutex> g(guards_mutex);
    if (dir.empty()) {
        guards.clear();
        return;
    }
    Err e = OK;
    std::string hp = posix::to_host(dir, &e);
    while (hp.size() > 1 && hp.back() == '/') hp.pop_back();
    if (e == OK && !hp.empty()) guards.push_back(hp);
}

}  // namespace host
