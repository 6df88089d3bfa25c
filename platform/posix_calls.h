// The POSIX calls of the real host's files, names, directories, change
// notification and clock, in one table.  The host layer makes them through
// this table alone, so that a test can put a call of its own in one place
// (a write interrupted by a signal, a full disk, a file system without the
// no-replace rename, a name moved just before a lock is taken) and drive
// the branches that answer it.  Nothing outside platform/ (and its tests)
// includes this header.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <cstdint>
#include <ctime>

namespace host::posix {

struct Calls {
    // Files.
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dirfd, const char* name, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t off);
    ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t off);
    off_t (*lseek)(int fd, off_t off, int whence);
    int (*ftruncate)(int fd, off_t size);
    int (*fdatasync)(int fd);
    int (*posix_fadvise)(int fd, off_t off, off_t len, int advice);
    // fcntl for a record lock (F_OFD_SETLK, F_OFD_GETLK) and for a flag
    // (F_GETFL, F_SETFL, F_GETFD).
    int (*fcntl_lock)(int fd, int cmd, struct flock* lock);
    int (*fcntl_flags)(int fd, int cmd, int arg);
    // Status.
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int dirfd, const char* name, struct stat* st, int flags);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*fstatfs)(int fd, struct statfs* fs);
    int (*statfs)(const char* path, struct statfs* fs);
    int (*access)(const char* path, int mode);
    uid_t (*geteuid)();
    // Names and modes.
    int (*unlinkat)(int dirfd, const char* name, int flags);
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    // renameat2 with its flags (RENAME_NOREPLACE); -1 with EINVAL or ENOSYS
    // where the file system or the kernel has none.
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    int (*mkdirat)(int dirfd, const char* name, mode_t mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchmodat)(int dirfd, const char* name, mode_t mode, int flags);
    int (*chmod)(const char* path, mode_t mode);
    // Directories.
    DIR* (*opendir)(const char* path);
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* d);
    int (*closedir)(DIR* d);
    char* (*getcwd)(char* buf, size_t n);
    int (*chdir)(const char* path);
    // Change notification.
    int (*inotify_init1)(int flags);
    int (*inotify_add_watch)(int fd, const char* path, uint32_t mask);
    int (*inotify_rm_watch)(int fd, int wd);
    // The clock and the sleep.
    int (*clock_gettime)(clockid_t clock, struct timespec* ts);
    int (*nanosleep)(const struct timespec* want, struct timespec* left);
};

// The table in use: the real calls unless a test put some of its own.
extern Calls os;
// The real calls, to put back (a test's guard copies `os` and restores it).
extern const Calls real_calls;

}  // namespace host::posix
