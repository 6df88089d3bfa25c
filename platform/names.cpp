// Names in directories: delete (refused while another open holds the file
// under a sharing lock, and for read-only files, as on DOS), rename that
// never replaces, directories, file status and the read-only flag.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host.h"
#include "platform/posix.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace host {

namespace posix {
bool no_noreplace_rename = false;
}

namespace {

constexpr int REMOVE_TRIES = 16;  // the name moved to another file meanwhile

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A whole-file probe lock: any sharing lock of another open conflicts.
bool probe_lock(int fd, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int r;
    do {
        r = fcntl(fd, F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Why a name cannot be deleted as a file: E_NOENT, E_ACCES (read-only or a
// directory), or OK.
Err deletable(const std::string& hp, struct stat* st)
{
    if (lstat(hp.c_str(), st) != 0) return posix::from_errno(errno);
    if (S_ISDIR(st->st_mode)) return E_ACCES;
    if (!S_ISLNK(st->st_mode) && !(st->st_mode & S_IWUSR)) return E_ACCES;
    return OK;
}

// One try of remove: -1 means the name changed under the probe.
int remove_once(const std::string& hp)
{
    struct stat st;
    if (Err e = deletable(hp, &st); e != OK) return e;
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) return ::unlink(hp.c_str()) == 0 ? OK : posix::from_errno(errno);
    short type = F_WRLCK;
    int fd = ::open(hp.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        type = F_RDLCK;  // no write access: a read probe still finds the exclusive holders
        fd = ::open(hp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) return errno == ENOENT ? -1 : posix::from_errno(errno);
    Err result = OK;
    struct stat held, now;
    if (!probe_lock(fd, type)) {
        result = (errno == EAGAIN || errno == EACCES) ? E_SHARE : posix::from_errno(errno);
    } else if (fstat(fd, &held) != 0 || lstat(hp.c_str(), &now) != 0 || !same_file(held, now)) {
        ::close(fd);
        return -1;
    } else if (::unlink(hp.c_str()) != 0) {
        result = posix::from_errno(errno);
    }
    ::close(fd);
    return result;
}

bool is_dir(const std::string& hp)
{
    struct stat st;
    return ::stat(hp.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string& hp)
{
    std::size_t cut = hp.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return hp.substr(0, cut);
}

Err rename_noreplace(const std::string& from, const std::string& to)
{
    if (!posix::no_noreplace_rename) {
        long r = syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (r == 0) return OK;
        if (errno != EINVAL && errno != ENOSYS) return posix::from_errno(errno);
    }
    // No RENAME_NOREPLACE here (GlusterFS, older NFS): the target's absence
    // is checked, then one atomic rename moves the name.  A hard link and an
    // unlink would refuse a target created in between, but a crash between
    // the two leaves both names, and the node would be in two channels.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return E_EXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? OK : posix::from_errno(errno);
}

}  // namespace

Err PosixHost::remove(const std::string& path)
{
    Err e = OK;
    std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    if (posix::link_below(hp, false)) return E_ACCES;
    for (int i = 0; i < REMOVE_TRIES; ++i) {
        int r = remove_once(hp);
        if (r == -1) continue;
        return static_cast<Err>(r);
    }
    return E_SHARE;
}

Err PosixHost::remove_open(int h, const std::string& path)
{
    Err e = OK;
    std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    if (posix::link_below(hp, false)) return E_ACCES;
    struct stat held, st;
    if (fstat(h, &held) != 0) return E_BADF;
    if (Err d = deletable(hp, &st); d != OK) return d;
    if (!same_file(held, st)) return E_NOENT;
    // Locks of the handle itself do not show here; every other open's do.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(h, F_OFD_GETLK, &fl) != 0) return posix::from_errno(errno);
    if (fl.l_type != F_UNLCK) return E_SHARE;
    if (::unlink(hp.c_str()) != 0) return posix::from_errno(errno);
    return OK;
}

// The host paths of a move's two names; OK when both have one.
static Err both_on_host(const std::string& from, const std::string& to, std::string* src, std::string* dst)
{
    Err e = OK;
    *src = posix::to_host(from, &e);
    if (e == OK) *dst = posix::to_host(to, &e);
    return e;
}

Err PosixHost::rename(const std::string& from, const std::string& to)
{
    std::string src, dst;
    Err e = both_on_host(from, to, &src, &dst);
    if (e != OK) return e;
    if (posix::link_below(src, false) || posix::link_below(dst, false)) return E_ACCES;
    struct stat st;
    if (lstat(src.c_str(), &st) != 0) return posix::from_errno(errno);
    if (!is_dir(parent_of(dst))) return E_NOENT;
    if (lstat(dst.c_str(), &st) == 0) return E_EXIST;
    return rename_noreplace(src, dst);
}

Err PosixHost::replace(const std::string& from, const std::string& to)
{
    std::string src, dst;
    if (Err e = both_on_host(from, to, &src, &dst); e != OK) return e;
    if (posix::link_below(src, false) || posix::link_below(dst, false)) return E_ACCES;
    if (::rename(src.c_str(), dst.c_str()) != 0) return posix::from_errno(errno);
    return OK;
}

Err PosixHost::mkdir(const std::string& path)
{
    Err e = OK;
    std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    if (posix::link_below(hp, false)) return E_ACCES;
    if (::mkdir(hp.c_str(), 0777) != 0) return posix::from_errno(errno);
    return OK;
}

Err PosixHost::rmdir(const std::string& path)
{
    Err e = OK;
    std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    if (::rmdir(hp.c_str()) != 0) {
        e = errno == EEXIST ? E_NOTEMPTY : posix::from_errno(errno);
        return e;
    }
    return OK;
}

Result<FileInfo> PosixHost::stat(const std::string& path)
{
    posix::DosPath p;
    if (Err e = posix::parse(path, &p); e != OK) return e;
    posix::Resolved r = posix::resolve(p);
    if (!r.complete) return E_NOENT;  // a name the look-up found neither as given nor in another case
    struct stat st;
    const bool guarded = !posix::guard_of(r.host).empty();
    if ((guarded ? ::lstat(r.host.c_str(), &st) : ::stat(r.host.c_str(), &st)) != 0) return posix::from_errno(errno);
    FileInfo fi;
    fi.mode = static_cast<unsigned>(st.st_mode & 07777);
    fi.owner = static_cast<long>(st.st_uid);
    fi.is_dir = S_ISDIR(st.st_mode);
    fi.readonly = !(st.st_mode & S_IWUSR);
    fi.size = static_cast<long>(st.st_size);
    fi.regular = S_ISREG(st.st_mode);
    return fi;
}

long PosixHost::user_id()
{
    return static_cast<long>(::geteuid());
}

Err PosixHost::may_write_in(const std::string& dir)
{
    Err e = OK;
    const std::string hp = posix::to_host(dir, &e);
    if (e != OK) return e;
    struct stat st;
    if (::stat(hp.c_str(), &st) != 0) return posix::from_errno(errno);
    if (!S_ISDIR(st.st_mode)) return E_NOTDIR;
    if (::access(hp.c_str(), W_OK | X_OK) != 0) return posix::from_errno(errno);
    return OK;
}

Err PosixHost::set_mode(const std::string& path, unsigned mode)
{
    Err e = OK;
    const std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    if (::chmod(hp.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return posix::from_errno(errno);
    return OK;
}

Err PosixHost::set_readonly(const std::string& path, bool ro)
{
    Err e = OK;
    std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    struct stat st;
    if (::stat(hp.c_str(), &st) != 0) return posix::from_errno(errno);
    mode_t mode = st.st_mode & 07777;
    mode = ro ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(hp.c_str(), mode) != 0) return posix::from_errno(errno);
    return OK;
}

}  // namespace host
