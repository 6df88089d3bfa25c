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
#include "platform/posix_calls.h"

namespace host {

namespace posix {

namespace {

constexpr std::uint32_t FILE_EVENTS = IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// A directory is watched for its own removal or move, and, while a watched
// file in it is absent, for names that appear in it.  Writes to the other
// files there (other nodes' queues) are none of this node's business.
constexpr std::uint32_t DIR_SELF_EVENTS = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t DIR_NAME_EVENTS = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t GONE_EVENTS = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

// File systems on which every change, from any machine, is reported: local
// ones.  Network and FUSE file systems report only this machine's changes.
bool local_file_system(const std::string& dir)
{
    struct statfs fs;
    if (posix::os.statfs(dir.c_str(), &fs) != 0) return false;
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
    if (fd_ >= 0) posix::os.close(fd_);
}

bool Watcher::set(const std::vector<std::string>& dos_paths, bool enabled)
{
    for (Watched& w : files_)
        if (w.file_wd >= 0) posix::os.inotify_rm_watch(fd_, w.file_wd);
    for (auto& d : dirs_) posix::os.inotify_rm_watch(fd_, d.second.wd);
    files_.clear();
    dirs_.clear();
    latched_ = false;
    usable_ = armed_ = false;
    if (!enabled || dos_paths.empty()) {
        if (fd_ >= 0) posix::os.close(fd_);
        fd_ = -1;
        return false;
    }
    if (fd_ < 0) fd_ = posix::os.inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    usable_ = true;
    for (const std::string& p : dos_paths) {
        Watched w;
        w.dos = p;
        Err e = OK;
        std::string hp = to_host(p, &e);
        if (e != OK || hp.empty()) {
            usable_ = false;
            continue;
        }
        w.dir = dir_of(hp);
        w.name = name_of(hp);
        if (!local_file_system(w.dir)) usable_ = false;
        files_.push_back(w);
    }
    arm_all();
    for (Watched& w : files_) look(w);  // what is there now is not news
    return reliable();
}

// Watches a directory for its own removal or move and, with `names`, for
// names appearing in it (the watch's events are replaced, not added to).
bool Watcher::watch_dir(const std::string& dir, bool names)
{
    auto it = dirs_.find(dir);
    if (it != dirs_.end() && it->second.names == names) return true;
    int wd = posix::os.inotify_add_watch(fd_, dir.c_str(), DIR_SELF_EVENTS | (names ? DIR_NAME_EVENTS : 0));
    if (wd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) usable_ = false;  // out of watches, or not allowed
        return false;
    }
    if (it != dirs_.end() && it->second.wd != wd)
        posix::os.inotify_rm_watch(fd_, it->second.wd);  // a directory made anew
    dirs_[dir] = DirWatch{wd, names};
    return true;
}

// A directory removed or moved away: its watch, and those of its files
// (which may now watch files elsewhere), go; arm_all puts them back.
void Watcher::forget_dir(const std::string& dir, bool gone)
{
    auto it = dirs_.find(dir);
    if (it != dirs_.end()) {
        if (!gone) posix::os.inotify_rm_watch(fd_, it->second.wd);
        dirs_.erase(it);
    }
    for (Watched& w : files_) {
        if (w.dir != dir || w.file_wd < 0) continue;
        posix::os.inotify_rm_watch(fd_, w.file_wd);
        w.file_wd = -1;
    }
}

std::vector<std::size_t> Watcher::arm_all()
{
    std::vector<std::size_t> armed;
    armed_ = true;
    // First the directories of the files without a watch of their own, for
    // names appearing; then the files.
    for (const Watched& w : files_)
        if (w.file_wd < 0 && !watch_dir(w.dir, true)) armed_ = false;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].file_wd >= 0) continue;
        arm(files_[i]);
        if (files_[i].file_wd >= 0) armed.push_back(i);
    }
    // A directory whose files all have their own watch is watched for its
    // own removal or move only; one no file lies in any more, not at all.
    std::map<std::string, bool> absent;
    for (const Watched& w : files_) absent[w.dir] = absent[w.dir] || w.file_wd < 0;
    for (auto it = dirs_.begin(); it != dirs_.end();) {
        if (!absent.count(it->first)) {
            posix::os.inotify_rm_watch(fd_, it->second.wd);
            it = dirs_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& d : absent)
        if (!watch_dir(d.first, d.second)) armed_ = false;
    return armed;
}

// Puts a watch on the file when it exists; its directory is watched for it
// otherwise.
void Watcher::arm(Watched& w)
{
    Err e = OK;
    std::string hp = to_host(w.dos, &e);  // finds the name without regard to case
    if (e != OK || hp.empty()) return;
    int wd = posix::os.inotify_add_watch(fd_, hp.c_str(), FILE_EVENTS);
    if (wd >= 0) {
        w.file_wd = wd;
        w.host = hp;
        w.name = name_of(hp);
        return;
    }
    if (errno != ENOENT && errno != ENOTDIR) usable_ = false;  // out of watches, or not allowed
}

// Takes the file's state; true when it holds something it did not hold
// when last looked at.
bool Watcher::look(Watched& w)
{
    struct stat st;
    const std::string& hp = w.file_wd >= 0 ? w.host : w.dir + "/" + w.name;
    if (posix::os.stat(hp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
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
    bool rearm = !armed_;  // something could not be watched last time: try again
    for (;;) {
        ssize_t n = posix::os.read(fd_, buf, sizeof buf);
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
            for (auto d = dirs_.begin(); d != dirs_.end(); ++d) {
                if (d->second.wd != ev->wd || !(ev->mask & GONE_EVENTS)) continue;
                const std::string dir = d->first;
                for (std::size_t i = 0; i < files_.size(); ++i)
                    if (files_[i].dir == dir) touched[i] = true;
                forget_dir(dir, (ev->mask & IN_IGNORED) != 0);
                rearm = true;
                break;
            }
            for (std::size_t i = 0; i < files_.size(); ++i) {
                Watched& w = files_[i];
                if (w.file_wd >= 0 && ev->wd == w.file_wd) {
                    touched[i] = true;
                    if (ev->mask & GONE_EVENTS) {
                        if (!(ev->mask & IN_IGNORED)) posix::os.inotify_rm_watch(fd_, w.file_wd);
                        w.file_wd = -1;
                        rearm = true;
                    }
                } else if (ev->len > 0 && w.file_wd < 0) {
                    auto d = dirs_.find(w.dir);
                    if (d != dirs_.end() && d->second.wd == ev->wd && same_dos_name(w.name, ev->name)) {
                        touched[i] = true;
                        rearm = true;
                    }
                }
            }
        }
    }
    if (rearm)
        for (std::size_t i : arm_all()) touched[i] = true;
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
    // Every file is looked at, not only those reported: whatever a report
    // might have missed is found before a long sleep.
    bool held = false;
    for (Watched& w : files_) {
        if (look(w)) latched_ = true;
        if (w.seen && w.size > 0) held = true;
    }
    return held;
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
    posix::look_at(paths);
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
