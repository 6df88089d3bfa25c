// A look at the files an idle pass reads, where no change of them is
// reported (a network or FUSE file system, notification switched off): the
// question "did my queue or my message files change" asked at the least cost
// to the file server, so that the full pass (the locked NODE.DAB record and
// every file's look-up) runs only when the answer is yes.
//
// Each watched file's directory is held open by the look itself.  A file
// that was there at the last look is asked for its own status, by name
// relative to that handle (one request: its identity, size and times); a
// directory whose watched files were all missing is asked for its own
// status through the handle (one request for all of them), and only when
// its identity or times moved are its missing names looked up again.  A
// directory removed under the handle (its status fails, or it has no links
// left) is opened again by its path; so is every directory now and then, in
// case another one was put in its place (a maintenance job's new MSGS).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"
#include "platform/posix_calls.h"

namespace host {

namespace posix {

namespace {

// How often a directory held for the look is checked to be the one at its
// path still (a status call by path, which walks the whole path).
constexpr std::uint64_t RENEW_US = 10000000;

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What a status tells of a change: identity, size and both times.
struct Stamp {
    bool there = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    static Stamp of(const struct stat& st)
    {
        Stamp s;
        s.there = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
        return s;
    }
    bool operator==(const Stamp& o) const
    {
        return there == o.there && dev == o.dev && ino == o.ino && size == o.size && same_time(mtime, o.mtime) &&
            same_time(ctime, o.ctime);
    }
};

struct HeldDir {
    int fd = -1;
    std::uint64_t opened_us = 0;
    Stamp seen;  // the directory's own status at the last look
};

struct Looked {
    std::string dir;  // host directory
    std::string name;  // the name in it (as found, when it existed)
    Stamp seen;  // the file's status at the last look (there = false: missing)
};

class Looker {
public:
    ~Looker() { close_all(); }

    void set(const std::vector<std::string>& dos_paths)
    {
        close_all();
        files_.clear();
        first_ = true;
        for (const std::string& p : dos_paths) {
            Err e = OK;
            const std::string hp = to_host(p, &e);  // finds the name without regard to case
            if (e != OK || hp.empty()) continue;
            const std::size_t cut = hp.find_last_of('/');
            Looked f;
            f.dir = cut == 0 ? "/" : hp.substr(0, cut);
            f.name = hp.substr(cut + 1);
            files_.push_back(f);
        }
    }

    bool changed(std::size_t count)
    {
        bool news = first_;
        first_ = false;
        count = std::min(count, files_.size());
        std::map<std::string, bool> dir_moved;  // each directory's status asked once a look
        for (std::size_t i = 0; i < count; ++i) {
            Looked& f = files_[i];
            HeldDir* d = held(f.dir);
            if (!d) {  // cannot be looked at: the full pass finds out why
                f.seen = Stamp{};
                news = true;
                continue;
            }
            if (!f.seen.there) {
                auto m = dir_moved.find(f.dir);
                if (m == dir_moved.end()) m = dir_moved.emplace(f.dir, dir_changed(*d)).first;
                if (!m->second) continue;  // nothing appeared or went in it
                if (d->fd < 0) {  // removed under the handle: the one at its path now, if any
                    news = true;
                    d = held(f.dir);
                    if (!d) continue;
                    dir_changed(*d);
                }
            }
            struct stat st;
            const Stamp now =
                posix::os.fstatat(d->fd, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? Stamp::of(st) : Stamp{};
            if (!(now == f.seen)) news = true;
            if (!now.there && f.seen.there) {
                // Its status from now on stands for the name; the names still
                // missing there are looked up in this look all the same, since
                // the directory has just moved for them too.
                dir_changed(*d);
                dir_moved[f.dir] = true;
            }
            f.seen = now;
        }
        return news;
    }

private:
    // The held handle of a directory, opened anew when it was removed or
    // is due to be checked and another directory has its path now.
    HeldDir* held(const std::string& dir)
    {
        HeldDir& d = dirs_[dir];
        if (d.fd >= 0 && mono_us() - d.opened_us >= RENEW_US) {
            struct stat by_path, held_st;
            if (posix::os.stat(dir.c_str(), &by_path) != 0 || posix::os.fstat(d.fd, &held_st) != 0 ||
                by_path.st_dev != held_st.st_dev || by_path.st_ino != held_st.st_ino)
                drop(d);
            else
                d.opened_us = mono_us();
        }
        if (d.fd < 0) {
            d.fd = posix::os.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
            if (d.fd < 0) return nullptr;
            d.opened_us = mono_us();
            d.seen = Stamp{};
        }
        return &d;
    }

    // Whether the directory's identity or times moved since the last look
    // (or it was removed: then it is opened again at the next look).
    bool dir_changed(HeldDir& d)
    {
        struct stat st;
        if (posix::os.fstat(d.fd, &st) != 0 || st.st_nlink == 0) {
            drop(d);
            return true;
        }
        const Stamp now = Stamp::of(st);
        const bool moved = !(now == d.seen);
        d.seen = now;
        return moved;
    }

    void drop(HeldDir& d)
    {
        if (d.fd >= 0) posix::os.close(d.fd);
        d.fd = -1;
        d.seen = Stamp{};
    }

    void close_all()
    {
        for (auto& d : dirs_) drop(d.second);
        dirs_.clear();
    }

    std::vector<Looked> files_;
    std::map<std::string, HeldDir> dirs_;
    bool first_ = true;
};

Looker& looker()
{
    static Looker l;
    return l;
}

}  // namespace

void look_at(const std::vector<std::string>& dos_paths)
{
    looker().set(dos_paths);
}

}  // namespace posix

bool PosixHost::watched_changed(std::size_t count)
{
    return posix::looker().changed(count);
}

}  // namespace host
