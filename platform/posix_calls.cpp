// The real POSIX calls of the table.
#include "platform/posix_calls.h"

#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>  // renameat

namespace host::posix {

// Fills the table with the system's own functions. Most entries are plain addresses, but open,
// openat and fcntl take variable arguments in C, so captureless lambdas give them the fixed
// signatures the table needs. Callers go through os, a writable copy, while real_calls stays
// constant so that entries can be put back.
constexpr Calls real_calls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int dirfd, const char* name, int flags, mode_t mode) { return ::openat(dirfd, name, flags, mode); },
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .ftruncate = ::ftruncate,
    .fdatasync = ::fdatasync,
    .posix_fadvise = ::posix_fadvise,
    .fcntl_lock = [](int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); },
    .fcntl_flags = [](int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); },
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fstatfs = ::fstatfs,
    .statfs = ::statfs,
    .access = ::access,
    .geteuid = ::geteuid,
    .unlinkat = ::unlinkat,
    .renameat = ::renameat,
    .renameat2 =
        [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
            // Made as a raw system call, this needs no C library wrapper; the long result is 0, or
            // -1 with errno set, so the narrowing loses nothing.
            return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
        },
    .mkdirat = ::mkdirat,
    .fchmod = ::fchmod,
    .fchmodat = ::fchmodat,
    .chmod = ::chmod,
    .opendir = ::opendir,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .getcwd = ::getcwd,
    .chdir = ::chdir,
    .inotify_init1 = ::inotify_init1,
    .inotify_add_watch = ::inotify_add_watch,
    .inotify_rm_watch = ::inotify_rm_watch,
    .clock_gettime = ::clock_gettime,
    .nanosleep = ::nanosleep,
};

// Copied from a constexpr table, so it is filled before any static object's constructor runs.
Calls os = real_calls;

}  // namespace host::posix
