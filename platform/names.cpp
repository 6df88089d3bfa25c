// Names in directories: delete (refused while another open holds the file
// under a sharing lock, and for read-only files, as on DOS), rename that
// never replaces, directories, file status and the read-only flag.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host.h"
#include "platform/posix.h"
#include "platform/posix_calls.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace host {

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
        r = posix::os.fcntl_lock(fd, F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// The name's own status, a link not followed.
int lstat_at(const posix::At& at, struct stat* st)
{
    return posix::os.fstatat(at.fd(), at.name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

// Why a name cannot be deleted as a file: E_NOENT, E_ACCES (read-only or a
// directory), or OK.
Err deletable(const posix::At& at, struct stat* st)
{
    if (lstat_at(at, st) != 0) return posix::from_errno(errno);
    if (S_ISDIR(st->st_mode)) return E_ACCES;
    if (!S_ISLNK(st->st_mode) && !(st->st_mode & S_IWUSR)) return E_ACCES;
    return OK;
}

// One try of remove: -1 means the name changed under the probe.
int remove_once(const posix::At& at)
{
    struct stat st;
    if (Err e = deletable(at, &st); e != OK) return e;
    const char* name = at.name.c_str();
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode))
        return posix::os.unlinkat(at.fd(), name, 0) == 0 ? OK : posix::from_errno(errno);
    short type = F_WRLCK;
    int fd = posix::os.openat(at.fd(), name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        type = F_RDLCK;  // no write access: a read probe still finds the exclusive holders
        fd = posix::os.openat(at.fd(), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    }
    if (fd < 0) return errno == ENOENT ? -1 : posix::from_errno(errno);
    Err result = OK;
    struct stat held, now;
    if (!probe_lock(fd, type)) {
        result = (errno == EAGAIN || errno == EACCES) ? E_SHARE : posix::from_errno(errno);
    } else if (posix::os.fstat(fd, &held) != 0 || lstat_at(at, &now) != 0 || !same_file(held, now)) {
        posix::os.close(fd);
        return -1;
    } else if (posix::os.unlinkat(at.fd(), name, 0) != 0) {
        result = posix::from_errno(errno);
    }
    posix::os.close(fd);
    return result;
}

Err rename_noreplace(const posix::At& from, const posix::At& to)
{
    const int r = posix::os.renameat2(from.fd(), from.name.c_str(), to.fd(), to.name.c_str(), RENAME_NOREPLACE);
    if (r == 0) return OK;
    if (errno != EINVAL && errno != ENOSYS) return posix::from_errno(errno);
    // No RENAME_NOREPLACE here (GlusterFS, older NFS): the target's absence
    // is checked, then one atomic rename moves the name.  A hard link and an
    // unlink would refuse a target created in between, but a crash between
    // the two leaves both names, and the node would be in two channels.
    struct stat st;
    if (lstat_at(to, &st) == 0) return E_EXIST;
    return posix::os.renameat(from.fd(), from.name.c_str(), to.fd(), to.name.c_str()) == 0 ? OK
                                                                                           : posix::from_errno(errno);
}

// Where a DOS path's name is (below a guarded directory: its held
// directory and its name), or why that cannot be had.
Err locate_path(const std::string& path, posix::At* at)
{
    Err e = OK;
    std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    if (!posix::locate(hp, at)) return posix::from_errno(errno);
    return OK;
}

// The two names of a move.
Err locate_both(const std::string& from, const std::string& to, posix::At* src, posix::At* dst)
{
    Err e = locate_path(from, src);
    return e != OK ? e : locate_path(to, dst);
}

}  // namespace

Err PosixHost::remove(const std::string& path)
{
    posix::At at;
    if (Err e = locate_path(path, &at); e != OK) return e;
    for (int i = 0; i < REMOVE_TRIES; ++i) {
        int r = remove_once(at);
        if (r == -1) continue;
        return static_cast<Err>(r);
    }
    return E_SHARE;
}

Err PosixHost::remove_open(int h, const std::string& path)
{
    posix::At at;
    if (Err e = locate_path(path, &at); e != OK) return e;
    struct stat held, st;
    if (posix::os.fstat(h, &held) != 0) return E_BADF;
    if (Err d = deletable(at, &st); d != OK) return d;
    if (!same_file(held, st)) return E_NOENT;
    // Locks of the handle itself do not show here; every other open's do.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (posix::os.fcntl_lock(h, F_OFD_GETLK, &fl) != 0) return posix::from_errno(errno);
    if (fl.l_type != F_UNLCK) return E_SHARE;
    if (posix::os.unlinkat(at.fd(), at.name.c_str(), 0) != 0) return posix::from_errno(errno);
    return OK;
}

Err PosixHost::rename(const std::string& from, const std::string& to)
{
    posix::At src, dst;
    if (Err e = locate_both(from, to, &src, &dst); e != OK) return e;
    struct stat st;
    if (lstat_at(src, &st) != 0) return posix::from_errno(errno);
    if (!dst.guarded) {  // the target's directory must be there (a held one is)
        std::size_t cut = dst.name.find_last_of('/');
        const std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : dst.name.substr(0, cut);
        if (posix::os.stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_NOENT;
    }
    if (lstat_at(dst, &st) == 0) return E_EXIST;
    return rename_noreplace(src, dst);
}

Err PosixHost::replace(const std::string& from, const std::string& to)
{
    posix::At src, dst;
    if (Err e = locate_both(from, to, &src, &dst); e != OK) return e;
    if (posix::os.renameat(src.fd(), src.name.c_str(), dst.fd(), dst.name.c_str()) != 0)
        return posix::from_errno(errno);
    return OK;
}

Err PosixHost::mkdir(const std::string& path)
{
    posix::At at;
    if (Err e = locate_path(path, &at); e != OK) return e;
    if (posix::os.mkdirat(at.fd(), at.name.c_str(), at.guarded ? posix::DIR_MODE : 0777) != 0)
        return posix::from_errno(errno);
    if (!at.guarded) return OK;
    // The mode whatever the umask; the set-group-ID bit it inherited stays.
    const int fd = posix::os.openat(at.fd(), at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat st;
    if (fd >= 0 && posix::os.fstat(fd, &st) == 0 && (st.st_mode & 07777) != (posix::DIR_MODE | (st.st_mode & S_ISGID)))
        posix::os.fchmod(fd, posix::DIR_MODE | (st.st_mode & S_ISGID));
    if (fd >= 0) posix::os.close(fd);
    return OK;
}

Err PosixHost::rmdir(const std::string& path)
{
    posix::At at;
    if (Err e = locate_path(path, &at); e != OK) return e;
    if (posix::os.unlinkat(at.fd(), at.name.c_str(), AT_REMOVEDIR) != 0)
        return errno == EEXIST ? E_NOTEMPTY : posix::from_errno(errno);
    return OK;
}

Result<FileInfo> PosixHost::stat(const std::string& path)
{
    posix::DosPath p;
    if (Err e = posix::parse(path, &p); e != OK) return e;
    posix::Resolved r = posix::resolve(p);
    if (!r.complete) return E_NOENT;  // a name the look-up found neither as given nor in another case
    if (r.have_status) return posix::file_info(r.status);  // taken by the look-up, a link not followed
    posix::At at;
    if (!posix::locate(r.host, &at)) return posix::from_errno(errno);
    struct stat st;
    if (at.stat(&st) != 0) return posix::from_errno(errno);
    return posix::file_info(st);
}

namespace posix {

FileInfo file_info(const struct stat& st)
{
    FileInfo fi;
    fi.mode = static_cast<unsigned>(st.st_mode & 07777);
    fi.owner = static_cast<long>(st.st_uid);
    fi.is_dir = S_ISDIR(st.st_mode);
    fi.readonly = !(st.st_mode & S_IWUSR);
    fi.size = static_cast<long>(st.st_size);
    fi.regular = S_ISREG(st.st_mode);
    fi.dev = static_cast<unsigned long long>(st.st_dev);
    fi.ino = static_cast<unsigned long long>(st.st_ino);
    return fi;
}

}  // namespace posix

long PosixHost::user_id()
{
    return static_cast<long>(posix::os.geteuid());
}

Err PosixHost::may_write_in(const std::string& dir)
{
    Err e = OK;
    const std::string hp = posix::to_host(dir, &e);
    if (e != OK) return e;
    struct stat st;
    if (posix::os.stat(hp.c_str(), &st) != 0) return posix::from_errno(errno);
    if (!S_ISDIR(st.st_mode)) return E_NOTDIR;
    if (posix::os.access(hp.c_str(), W_OK | X_OK) != 0) return posix::from_errno(errno);
    return OK;
}

Err PosixHost::set_mode(const std::string& path, unsigned mode)
{
    Err e = OK;
    const std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    if (posix::os.chmod(hp.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return posix::from_errno(errno);
    return OK;
}

Err PosixHost::set_readonly(const std::string& path, bool ro)
{
    posix::At at;
    if (Err e = locate_path(path, &at); e != OK) return e;
    struct stat st;
    if (at.stat(&st) != 0) return posix::from_errno(errno);
    if (at.guarded && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return E_ACCES;  // a link is not followed
    mode_t mode = st.st_mode & 07777;
    mode = ro ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (posix::os.fchmodat(at.fd(), at.name.c_str(), mode, 0) != 0) return posix::from_errno(errno);
    return OK;
}

}  // namespace host
