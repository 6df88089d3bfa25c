// Change notification on the files the next idle pass reads: the node's
// queue file and its message files.  A file that exists is watched itself
// (closed after a write); a file that does not exist is watched for in its
// directory (created or moved there), and the watch moves to the file once
// it is there.  Watching the files themselves, not their directories, keeps
// a receiver from waking for every other node's queue in the same channel.
//
// A report counts only when the file then holds something new: its size is
// above 0 and its identity, size or modification time differ from what was
// last seen.  The node's own emptying, its own opens that write nothing and
// other files of the directory do not count.  Nothing here decides what is
// delivered; the pass that follows looks at the files as always.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"

namespace host {

namespace posix {

namespace {

constexpr std::uint32_t FILE_EVENTS = IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// A directory is watched only for names that appear in it: writes to the
// other files there (other nodes' queues) are none of this node's business,
// and a watched file that appears is watched itself before it is looked at,
// so that a write after the look is reported by the file's own watch.
constexpr std::uint32_t DIR_EVENTS = IN_CREATE | IN_MOVED_TO;

// File systems on which every change, from any machine, is reported: local
// ones.  Network and FUSE file systems report only this machine's changes.
bool local_file_system(const std::string& dir)
{
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:  // ext2, ext3, ext4
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x794C7630UL:  // overlay
    case 0xF2F52010UL:  // f2fs
    case 0x52654973UL:  // reiserfs
    case 0x3153464AUL:  // jfs
    case 0x2FC12FC1UL:  // zfs
    case 0xCA451A4EUL:  // bcachefs
        return true;
    default: return false;
    }
}

bool same_name(const std::string& a, const char* b)
{
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string dir_of(const std::string& hp)
{
    std::size_t cut = hp.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return hp.substr(0, cut);
}

std::string name_of(const std::string& hp)
{
    std::size_t cut = hp.find_last_of('/');
    return cut == std::string::npos ? hp : hp.substr(cut + 1);
}

}  // namespace

bool notify_enabled()
{
    const char* v = std::getenv("DOSNOTIFY");
    if (!v) return true;
    std::string s(v);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !(s == "off" || s == "0" || s == "no");
}

Watcher& watcher()
{
    static Watcher w;
    return w;
}

Watcher::~Watcher()
{
    if (fd_ >= 0) ::close(fd_);
}

bool Watcher::set(const std::vector<std::string>& dos_paths, bool enabled)
{
    for (Watched& w : files_)
        if (w.file_wd >= 0) inotify_rm_watch(fd_, w.file_wd);
    for (auto& d : dirs_) inotify_rm_watch(fd_, d.second);
    files_.clear();
    dirs_.clear();
    latched_ = false;
    reliable_ = false;
    if (!enabled || dos_paths.empty()) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    bool all = true;
    for (const std::string& p : dos_paths) {
        Watched w;
        w.dos = p;
        Err e = OK;
        std::string hp = to_host(p, &e);
        if (e != OK || hp.empty()) {
            all = false;
            continue;
        }
        w.dir = dir_of(hp);
        w.name = name_of(hp);
        if (!local_file_system(w.dir)) all = false;
        files_.push_back(w);
    }
    reliable_ = all;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        arm(files_[i]);
        look(files_[i]);  // what is there now is not news
    }
    arm_dirs();
    return reliable_;
}

// Puts a watch on the file when it exists; remembers that it is absent
// otherwise (its directory is then watched, by arm_dirs).
void Watcher::arm(Watched& w)
{
    if (w.file_wd >= 0) return;
    Err e = OK;
    std::string hp = to_host(w.dos, &e);  // finds the name without regard to case
    if (e != OK || hp.empty()) return;
    int wd = inotify_add_watch(fd_, hp.c_str(), FILE_EVENTS);
    if (wd >= 0) {
        w.file_wd = wd;
        w.host = hp;
        w.name = name_of(hp);
        return;
    }
    if (errno != ENOENT) reliable_ = false;  // out of watches, or not allowed
}

// One directory watch for each directory with a watched file absent.
void Watcher::arm_dirs()
{
    std::map<std::string, int> want;
    for (const Watched& w : files_)
        if (w.file_wd < 0) want[w.dir] = -1;
    for (auto it = dirs_.begin(); it != dirs_.end();) {
        if (!want.count(it->first)) {
            inotify_rm_watch(fd_, it->second);
            it = dirs_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& d : want) {
        if (dirs_.count(d.first)) continue;
        int wd = inotify_add_watch(fd_, d.first.c_str(), DIR_EVENTS | IN_ONLYDIR);
        if (wd >= 0)
            dirs_[d.first] = wd;
        else
            reliable_ = false;  // no notification for it: the cadence delivers
    }
}

// Takes the file's state; true when it holds something it did not hold
// when last looked at.
bool Watcher::look(Watched& w)
{
    struct stat st;
    const std::string& hp = w.file_wd >= 0 ? w.host : w.dir + "/" + w.name;
    if (::stat(hp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        w.seen = false;
        return false;
    }
    const bool news = st.st_size > 0 &&
        (!w.seen || st.st_ino != w.ino || st.st_size != w.size || st.st_mtim.tv_sec != w.mtime.tv_sec ||
         st.st_mtim.tv_nsec != w.mtime.tv_nsec);
    w.seen = true;
    w.ino = st.st_ino;
    w.size = st.st_size;
    w.mtime = st.st_mtim;
    return news;
}

Watcher::Drain Watcher::drain()
{
    Drain result;
    if (fd_ < 0) return result;
    alignas(inotify_event) char buf[4096];
    std::vector<bool> touched(files_.size(), false);
    bool rearm = false;
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        result.events = true;
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                touched.assign(files_.size(), true);
                rearm = true;
                continue;
            }
            for (std::size_t i = 0; i < files_.size(); ++i) {
                Watched& w = files_[i];
                if (ev->wd == w.file_wd) {
                    touched[i] = true;
                    if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                        if (!(ev->mask & IN_IGNORED)) inotify_rm_watch(fd_, w.file_wd);
                        w.file_wd = -1;
                        rearm = true;
                    }
                } else if (ev->len > 0 && w.file_wd < 0 && dirs_.count(w.dir) && dirs_[w.dir] == ev->wd &&
                           same_name(w.name, ev->name)) {
                    touched[i] = true;
                    rearm = true;
                }
            }
        }
    }
    if (rearm) {
        for (Watched& w : files_) arm(w);
        arm_dirs();
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!touched[i]) continue;
        result.ours = true;
        if (look(files_[i])) result.change = true;
    }
    if (result.change) latched_ = true;
    return result;
}

bool Watcher::holding()
{
    drain();
    for (const Watched& w : files_)
        if (w.seen && w.size > 0) return true;
    return false;
}

bool Watcher::take_change()
{
    bool was = latched_;
    latched_ = false;
    return was;
}

}  // namespace posix

bool PosixHost::watch_files(const std::vector<std::string>& paths)
{
    return posix::watcher().set(paths, posix::notify_enabled());
}

bool PosixHost::notify_reliable()
{
    return posix::watcher().reliable();
}

bool PosixHost::watched_hold_content()
{
    return posix::watcher().holding();
}

bool PosixHost::take_change()
{
    return posix::watcher().take_change();
}

}  // namespace host
