// Opening, reading and writing files with DOS sharing modes, and the record
// locks of NODE.DAB.  Sharing modes and record locks are open-file-description
// locks (F_OFD_SETLK): they belong to one open, so two opens in one process
// conflict as two processes do, and closing a handle releases only its locks.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"
#include "platform/posix_calls.h"

namespace host {

namespace {

constexpr std::uint64_t LOCK_WAIT_US = 10000;  // how long one lock attempt waits out a holder
constexpr long LOCK_NAP_NS = 150000;  // pause between the tries of one attempt
constexpr int OPEN_TRIES = 16;  // reopens when the name moved under an open

// What this process knows of the locks each handle holds: its sharing lock
// (F_UNLCK when none) and its record locks.  A lock of the handle's own must
// not be changed by a read under a shared lock, and an unlock must give the
// range back to the sharing lock rather than free it.
struct HandleLocks {
    short share_type = F_UNLCK;
    std::vector<std::pair<long, long>> ranges;  // (offset, length)
    bool read_only = false;  // opened for reading (the descriptor may be read-write for its lock)
    bool remote = false;  // on a network file system (its client may cache sizes and pages)
    bool append = false;  // every write goes to the end of the file
    bool fuse = false;  // on a FUSE file system: records are read past the page cache
    int direct = -1;  // the same file opened again for reads past the page cache (O_DIRECT), once needed
};

std::mutex locks_mutex;
std::map<int, HandleLocks> handle_locks;

// One try of an open reports through *err alone.
int refuse(Err* err, Err e)
{
    *err = e;
    return -1;
}

bool set_lock(int fd, short type, long off, long len)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off;
    fl.l_len = len;
    fl.l_pid = 0;
    int r;
    do {
        r = posix::os.fcntl_lock(fd, F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool is_conflict(int e)
{
    return e == EAGAIN || e == EACCES;
}

// Takes a lock, waiting a short bounded time for another holder to let go.
Err lock_waiting(int fd, short type, long off, long len, std::uint64_t wait_us = LOCK_WAIT_US)
{
    const std::uint64_t start = posix::mono_us();
    for (;;) {
        if (set_lock(fd, type, off, len)) return OK;
        if (!is_conflict(errno)) return posix::from_errno(errno);
        if (posix::mono_us() - start >= wait_us) return E_SHARE;
        timespec nap{0, LOCK_NAP_NS};
        posix::os.nanosleep(&nap, nullptr);
    }
}

bool overlaps(long a, long alen, long b, long blen)
{
    return a < b + blen && b < a + alen;
}

bool own_lock_over(int h, long off, long len)
{
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    if (it == handle_locks.end()) return false;
    if (it->second.share_type != F_UNLCK) return true;
    for (const auto& r : it->second.ranges)
        if (overlaps(r.first, r.second, off, len)) return true;
    return false;
}

// File systems whose clients keep sizes and pages of files that other
// machines change: FUSE (GlusterFS and the like), NFS, SMB, Ceph, 9P.
bool network_fs_type(unsigned long type)
{
    switch (type) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:  // NFS
    case 0x517BUL:  // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
        return true;
    default: return false;
    }
}

constexpr unsigned long FUSE_TYPE = 0x65735546UL;

// The type of the file system that st lies on, asked once per device.
unsigned long fs_type(int fd, const struct stat& st)
{
    static std::map<dev_t, unsigned long> known;
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = known.find(st.st_dev);
    if (it != known.end()) return it->second;
    struct statfs fs;
    if (posix::os.fstatfs(fd, &fs) != 0) return 0;
    return known[st.st_dev] = static_cast<unsigned long>(fs.f_type);
}

// A descriptor of handle h's file that reads past the client's page cache,
// where that is needed (FUSE: the kernel keeps pages of a file kept open,
// and dropping them before a read does not reach every client's cache);
// h itself elsewhere, or when the file system refuses one.  Opened through
// the handle, not the name, so it is the same file whatever the name holds
// now.
int direct_reader(int h)
{
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    if (it == handle_locks.end() || !it->second.fuse) return h;
    if (it->second.direct < 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(h);
        it->second.direct = posix::os.open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC, 0);
        if (it->second.direct < 0) it->second.fuse = false;  // not to be had: the page drop alone
    }
    return it->second.direct >= 0 ? it->second.direct : h;
}

bool is_remote(int h)
{
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    return it != handle_locks.end() && it->second.remote;
}

// Drops the client's cached pages of a range (whole pages around it), so
// that the next read asks the file system.
void drop_cached_pages(int fd, long off, long len)
{
    const long page = 4096;
    const long from = off / page * page;
    const long to = len > 0 ? (off + len + page - 1) / page * page : 0;
    posix::os.posix_fadvise(fd, from, to > from ? to - from : 0, POSIX_FADV_DONTNEED);
}

bool opened_for_reading(int h)
{
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    return it != handle_locks.end() && it->second.read_only;
}

short share_type_of(int h)
{
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    return it == handle_locks.end() ? F_UNLCK : it->second.share_type;
}

short lock_for(Share s)
{
    switch (s) {
    case Share::DenyAll: return F_WRLCK;
    case Share::DenyWrite:
    case Share::DenyRead: return F_RDLCK;
    default: return F_UNLCK;
    }
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct OpenPlan {
    int os_access;  // O_RDONLY, O_WRONLY or O_RDWR
    int os_flags;  // O_CREAT, O_APPEND, O_CLOEXEC
    short lock;  // sharing lock to take
    bool wants_write;
};

// Opens the descriptor; a lock that needs an access the caller did not ask
// for is taken through a read-write descriptor when the system permits one,
// else the lock falls back to the kind the descriptor allows.
int open_fd(const posix::At& at, OpenPlan* plan, mode_t mode, struct stat* st)
{
    const bool needs_other = (plan->lock == F_WRLCK && plan->os_access == O_RDONLY) ||
        (plan->lock == F_RDLCK && plan->os_access == O_WRONLY);
    if (needs_other) {
        int fd = at.open(O_RDWR | plan->os_flags, mode, st);
        if (fd >= 0 || fd == -2 || (errno != EACCES && errno != EROFS && errno != EPERM)) return fd;
    }
    if (needs_other) plan->lock = plan->os_access == O_RDONLY ? F_RDLCK : F_WRLCK;
    return at.open(plan->os_access | plan->os_flags, mode, st);
}

// The name still refers to the file opened (st): the same device and inode.
bool still_named(const posix::At& at, const struct stat& st)
{
    struct stat now;
    return at.stat(&now) == 0 && same_file(st, now);
}

// One try: -1 with *err set, -2 when the name no longer refers to the file
// once the lock is held (try again), else the descriptor.
int open_once(const std::string& hp, OpenPlan plan, bool truncate, Err* err)
{
    posix::At at;  // below a guarded directory a link is looked at, not followed
    if (!posix::locate(hp, &at)) return refuse(err, posix::from_errno(errno));
    // A file that is there is opened without being created; only where it
    // is missing is it created, and then it must be this open that made it
    // (another machine's, made in between, is opened again as one that is
    // there).  So the open tells whether the file is new without a status
    // call before it.
    const bool create = (plan.os_flags & O_CREAT) != 0;
    plan.os_flags &= ~O_CREAT;
    struct stat st;
    int fd = open_fd(at, &plan, 0, &st);
    bool created = false;
    if (fd == -1 && errno == ENOENT && create) {
        plan.os_flags |= O_CREAT | O_EXCL;
        fd = open_fd(at, &plan, at.guarded ? posix::FILE_MODE : 0666, &st);
        if (fd == -1 && errno == EEXIST) return -2;  // made by another meanwhile: open it as it is
        created = fd >= 0;
    }
    if (fd == -2) return -2;  // replaced under the name meanwhile: open the name again
    if (fd < 0) return refuse(err, posix::from_errno(errno));
    if (S_ISDIR(st.st_mode) || (plan.wants_write && !(st.st_mode & S_IWUSR))) {
        posix::os.close(fd);
        return refuse(err, E_ACCES);
    }
    if (at.guarded && plan.wants_write) posix::keep_to_group(fd, st, created);
    // On a network file system a holder keeps its lock for a few round trips
    // to the server: the open waits that out briefly, as a record lock does,
    // rather than fail into the caller's long retries.
    const unsigned long type = fs_type(fd, st);
    const bool remote = network_fs_type(type);
    if (plan.lock != F_UNLCK) {
        Err e = OK;
        if (remote)
            e = lock_waiting(fd, plan.lock, 0, 0);
        else if (!set_lock(fd, plan.lock, 0, 0))
            e = is_conflict(errno) ? E_SHARE : posix::from_errno(errno);
        // A lock refused because the file it was asked on has gone from
        // under the name (replaced meanwhile) is no conflict: open the name
        // again.
        if (e != OK && e != E_SHARE && !still_named(at, st)) {
            posix::os.close(fd);
            return -2;
        }
        if (e != OK) {
            posix::os.close(fd);
            return refuse(err, e);
        }
    }
    // Under its sharing lock the file must still be the one at the name (it
    // may have been replaced between the open and the lock); an open without
    // a lock has no such moment, and a file gone before its status was
    // asked was found so by the open itself.
    if (plan.lock != F_UNLCK && !still_named(at, st)) {
        posix::os.close(fd);
        return -2;
    }
    if (truncate && posix::os.ftruncate(fd, 0) != 0) {
        Err e = posix::from_errno(errno);
        posix::os.close(fd);
        return refuse(err, e);
    }
    std::lock_guard<std::mutex> g(locks_mutex);
    handle_locks[fd] =
        HandleLocks{plan.lock, {}, !plan.wants_write, remote, (plan.os_flags & O_APPEND) != 0, type == FUSE_TYPE, -1};
    return fd;
}

// An append under the handle's exclusive lock (a queue, a message file):
// nobody else writes the file meanwhile, so a text the disk cuts short can
// be taken out again.
bool whole_appends(int h)
{
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    return it != handle_locks.end() && it->second.append && it->second.share_type == F_WRLCK;
}

}  // namespace

namespace posix {

bool network_fs(int fd, const struct stat& st)
{
    return network_fs_type(fs_type(fd, st));
}

void forget_handle(int h)
{
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    if (it == handle_locks.end()) return;
    if (it->second.direct >= 0) posix::os.close(it->second.direct);
    handle_locks.erase(it);
}

}  // namespace posix

Result<int> PosixHost::open(const std::string& path, int flags, Share share)
{
    Err e = OK;
    std::string hp = posix::to_host(path, &e);
    if (e != OK) return e;
    OpenPlan plan{};
    const int acc = flags & ACCMASK;
    const bool truncate = (flags & TRUNC) != 0;
    plan.os_access = acc == WR ? O_WRONLY : acc == RDWR ? O_RDWR : O_RDONLY;
    if (truncate && plan.os_access == O_RDONLY) plan.os_access = O_RDWR;
    plan.os_flags = O_CLOEXEC | ((flags & CREAT) ? O_CREAT : 0) | ((flags & APPEND) ? O_APPEND : 0);
    plan.lock = lock_for(share);
    plan.wants_write = plan.os_access != O_RDONLY;
    for (int i = 0; i < OPEN_TRIES; ++i) {
        int fd = open_once(hp, plan, truncate, &e);
        if (fd >= 0) return fd;
        if (fd == -1) return e;
    }
    return E_SHARE;
}

Err PosixHost::close(int h)
{
    posix::forget_handle(h);
    if (posix::os.close(h) != 0) return posix::from_errno(errno);
    return OK;
}

Result<long> PosixHost::read(int h, void* buf, std::size_t n)
{
    for (;;) {
        ssize_t r = posix::os.read(h, buf, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return posix::from_errno(errno);
    }
}

// An append under an exclusive lock is written whole or not at all: when the
// disk fills in the middle of it, the file is cut back to its length before,
// so that no fragment is left for the next text to be glued to.
Result<long> PosixHost::write(int h, const void* buf, std::size_t n)
{
    if (opened_for_reading(h)) return E_ACCES;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = posix::os.write(h, p + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        const Err e = r < 0 ? posix::from_errno(errno) : E_NOSPC;
        if (done == 0) return e;
        // The part written went to the end: the file ended `done` bytes
        // before its end now.
        struct stat now;
        if (whole_appends(h) && posix::os.fstat(h, &now) == 0 &&
            posix::os.ftruncate(h, now.st_size - static_cast<off_t>(done)) == 0)
            return e;
        break;
    }
    return static_cast<long>(done);
}

Result<long> PosixHost::write_at(int h, long off, const void* buf, std::size_t n)
{
    if (off < 0) return E_INVAL;
    if (opened_for_reading(h)) return E_ACCES;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = posix::os.pwrite(h, p + done, n - done, off + static_cast<long>(done));
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (done > 0) break;
        return r < 0 ? posix::from_errno(errno) : E_NOSPC;
    }
    // A network file system's client may hold the write back (GlusterFS's
    // write-behind does) past the unlock that follows; another machine would
    // then lock and read the range without it, and its write-back undo it.
    if (is_remote(h) && posix::os.fdatasync(h) != 0) return posix::from_errno(errno);
    return static_cast<long>(done);
}

Result<long> PosixHost::seek(int h, long off, int whence)
{
    int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    off_t r = posix::os.lseek(h, off, w);
    if (r < 0) return posix::from_errno(errno);
    return static_cast<long>(r);
}

Result<long> PosixHost::filelength(int h)
{
    if (is_remote(h)) {
        // The size from the file system itself, not from the client's
        // attribute cache; the pages go too, so a read after this sees what
        // another machine wrote.
        struct statx sx;
        if (statx(h, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0) {
            drop_cached_pages(h, 0, 0);
            return static_cast<long>(sx.stx_size);
        }
    }
    struct stat st;
    if (posix::os.fstat(h, &st) != 0) return posix::from_errno(errno);
    return static_cast<long>(st.st_size);
}

Result<FileInfo> PosixHost::fstat(int h)
{
    struct stat st;
    if (posix::os.fstat(h, &st) != 0) return posix::from_errno(errno);
    return posix::file_info(st);
}

Err PosixHost::chsize(int h, long size)
{
    if (size < 0) return E_INVAL;
    if (opened_for_reading(h)) return E_ACCES;
    if (posix::os.ftruncate(h, size) != 0) return posix::from_errno(errno);
    return OK;
}

namespace {

// Takes a record lock, waiting for another holder at most `wait_us`, and
// notes it as the handle's.
Err record_lock(int h, long off, long len, std::uint64_t wait_us)
{
    if (off < 0 || len <= 0) return E_INVAL;
    Err e = lock_waiting(h, F_WRLCK, off, len, wait_us);
    if (e == E_BADF) e = lock_waiting(h, F_RDLCK, off, len, wait_us);  // a read-only handle
    if (e != OK) return e;
    std::lock_guard<std::mutex> g(locks_mutex);
    handle_locks[h].ranges.emplace_back(off, len);
    return OK;
}

}  // namespace

Err PosixHost::lock(int h, long off, long len)
{
    return record_lock(h, off, len, LOCK_WAIT_US);
}

Err PosixHost::try_lock(int h, long off, long len)
{
    return record_lock(h, off, len, 0);
}

Err PosixHost::unlock(int h, long off, long len)
{
    if (off < 0 || len <= 0) return E_INVAL;
    // Under a sharing lock the range returns to it instead of becoming free.
    if (!set_lock(h, share_type_of(h), off, len)) return posix::from_errno(errno);
    std::lock_guard<std::mutex> g(locks_mutex);
    auto it = handle_locks.find(h);
    if (it != handle_locks.end()) {
        auto& rs = it->second.ranges;
        for (auto r = rs.begin(); r != rs.end();) {
            if (overlaps(r->first, r->second, off, len))
                r = rs.erase(r);
            else
                ++r;
        }
    }
    return OK;
}

Result<long> PosixHost::read_at_shared(int h, long off, void* buf, std::size_t n)
{
    if (off < 0) return E_INVAL;
    if (n == 0) return 0L;
    const long len = static_cast<long>(n);
    const bool own = own_lock_over(h, off, len);
    const bool remote = is_remote(h);
    if (!own) {
        Err e = lock_waiting(h, F_RDLCK, off, len);
        if (e == E_BADF) e = lock_waiting(h, F_WRLCK, off, len);  // a write-only handle
        if (e != OK) return e;
    }
    if (remote) drop_cached_pages(h, off, len);  // another machine may have written the range
    int from = remote ? direct_reader(h) : h;
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    Err e = OK;
    while (got < n) {
        ssize_t r = posix::os.pread(from, p + got, n - got, off + static_cast<long>(got));
        if (r < 0 && errno == EINVAL && from != h) {  // a read past the cache refused at this size
            from = h;
            continue;
        }
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r == 0)
            break;
        else if (errno != EINTR) {
            e = posix::from_errno(errno);
            break;
        }
    }
    if (!own) set_lock(h, F_UNLCK, off, len);
    if (e != OK && got == 0) return e;
    return static_cast<long>(got);
}

}  // namespace host
