// Internal services shared by the POSIX implementation of the host layer.
// Nothing outside platform/ (and its tests) includes this header.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

namespace host::posix {

constexpr int DRIVES = 26;

// The error code of an errno value.
Err from_errno(int e);

// What a file's status says, in the layer's terms.
FileInfo file_info(const struct stat& st);

// Milliseconds and microseconds of the monotonic clock.
std::uint64_t mono_us();

// ---- drives and paths ------------------------------------------------------
// The host directory a drive (0 = A) stands for; empty when unmapped.
std::string drive_root(int drive);

// A DOS path taken apart: drive, components ("." and ".." resolved) and
// whether it ended in a separator.
struct DosPath {
    int drive = 0;
    std::vector<std::string> comps;
    bool trailing = false;
};

// Splits a DOS or host path against the current drive and directory.
Err parse(const std::string& path, DosPath* out);

// A host path found on disk: each existing component under its real name
// (looked up exactly, then without regard to case), the rest as given.
struct Resolved {
    std::string host;
    std::vector<std::string> names;  // the components as found or given
    bool complete = false;  // every component exists
    // The last component's status, where the look-up took it and it is what
    // a status call of the path gives (not a link): a call need not ask again.
    bool have_status = false;
    struct stat status {};
};
Resolved resolve(const DosPath& p);

// Maps a DOS path to its host path; empty with *err set when the drive is
// missing.
std::string to_host(const std::string& path, Err* err);

// Forgets the current drive and directories so that they are taken again
// from the process's working directory (tests change the drive map).
void reset_current_dirs();

// DOS wildcard match ("*", "?", "*.*", "ON.*"), without regard to case.
bool wild_match(const std::string& pattern, const std::string& name);

// ---- the door's own directories --------------------------------------------
// The guarded directory a host path lies below (not the directory itself),
// or empty.
std::string guard_of(const std::string& hp);

// ---- the door's own directories held open (dirs.cpp) ------------------------
struct DirHandle {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t checked_us = 0;  // when it was last found at its name
    bool remote = false;  // on a network file system (network_fs)
    ~DirHandle();
};
using DirRef = std::shared_ptr<DirHandle>;
// The held handle of a directory at or below a guarded directory, checked
// to be the one at that name still (or opened anew); none, with errno set,
// when it cannot be: EACCES when a link or a file stands where a directory
// belongs (never followed), ENOENT when a directory is missing.
DirRef held_dir(const std::string& dir);
// Where a host path is: below a guarded directory, its directory's held
// handle and its last name; elsewhere the path itself (relative to the
// working directory, links followed as ever).  Every call on a name goes
// through one, so that below the guarded directories none follows a link.
struct At {
    DirRef dir;
    std::string name;
    bool guarded = false;
    int fd() const { return dir ? dir->fd : AT_FDCWD; }
    // fstatat: below a guarded directory the name itself, a link not followed.
    int stat(struct stat* st) const;
    // open(2): below a guarded directory no link is followed and nothing but
    // a regular file is opened (errno EACCES otherwise); its status into
    // *st when given.  -2 when the file was gone by the time its status was
    // asked, or a creating open met it being made or removed (on a network
    // file system): the name is to be opened again.
    int open(int flags, mode_t mode, struct stat* st = nullptr) const;
};
// false, with errno set, when the directory of a guarded path cannot be held.
bool locate(const std::string& hp, At* at);
// On a network file system, a handle of a directory to look names up in,
// relative to it (one request to the file server instead of one for each
// directory of the path): below a guarded directory its held handle
// (held_dir); elsewhere one held for the look-ups, checked against the
// directory at its path at most every second.  None on a local file system
// (a look-up by path costs no server there, and sees a directory moved at
// once) and when the directory cannot be opened.
DirRef lookup_dir(const std::string& dir);
// Forgets a handle of lookup_dir (its directory was removed).
void forget_lookup_dir(const std::string& dir);
// Forgets every held directory.
void forget_held_dirs();
// What the door creates below its own directories gives nothing to other
// accounts, whatever the umask: files FILE_MODE, directories DIR_MODE (the
// group keeps its access, for a BBS whose nodes run under several accounts
// of one group, and a directory keeps the set-group-ID bit it inherited).
constexpr mode_t FILE_MODE = 0660;
constexpr mode_t DIR_MODE = 0770;
// Gives a file of the door's own just opened (fd) below a guarded directory
// its mode: FILE_MODE when the open created it, else its mode without the
// other accounts' bits.
void keep_to_group(int fd, const struct stat& st, bool created);

// Whether the file that fd holds (st its status) lies on a network file
// system (FUSE, NFS, SMB, Ceph, 9P), asked once per device.
bool network_fs(int fd, const struct stat& st);

// ---- locks -------------------------------------------------------------------
// Forgets what the layer knows of a handle's locks (the handle is closed).
void forget_handle(int h);
// ---- change notification -----------------------------------------------------
// False when the sysop switched notification off (DOSNOTIFY=off, 0 or no).
bool notify_enabled();

// The watches on the files an idle pass reads (inotify).
//
// No creation or write can fall between the watches: the directory of a file
// that is not watched itself is watched for names appearing before the file
// is tried, and the file's state is taken only once its own watch is in
// place; so a file created after its try is reported by its directory, and
// one created before is looked at with its watch already there.  A directory
// whose files are all watched is still watched for its own removal or move
// (a maintenance job making MSGS anew), which re-arms everything in it; a
// directory that is missing for the moment leaves the watches unreliable,
// so that the idle passes keep the cadence, and is tried again on each.
class Watcher {
public:
    ~Watcher();
    // Watches these files (DOS paths) instead of those before; true when
    // every change of them will be reported.
    bool set(const std::vector<std::string>& dos_paths, bool enabled);
    struct Drain {
        bool events = false;  // something was reported
        bool change = false;  // a watched file holds something new
        bool ours = false;  // a report named a watched file (created empty, say)
    };
    // Reads what was reported so far, without waiting.
    Drain drain();
    int fd() const { return fd_; }
    // Every change of the watched files is reported now.
    bool reliable() const { return usable_ && armed_; }
    // True once after a change was seen.
    bool take_change();
    // Reads what was reported and looks at every watched file; true when
    // one holds something (a delivery that failed leaves it so).
    bool holding();

private:
    struct Watched {
        std::string dos;  // the path as the program names it
        std::string dir;  // host directory
        std::string name;  // name in it (as found, when it exists)
        std::string host;  // host path of the file while it is watched
        int file_wd = -1;
        bool seen = false;  // the state below is known
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
    };
    struct DirWatch {
        int wd = -1;
        bool names = false;  // watched for names appearing too
    };
    // Arms whatever is not armed (directories first, then files); returns
    // the files whose own watch was put in place.
    std::vector<std::size_t> arm_all();
    void arm(Watched& w);
    bool watch_dir(const std::string& dir, bool names);
    void forget_dir(const std::string& dir, bool gone);
    bool look(Watched& w);
    int fd_ = -1;
    bool usable_ = false;  // enabled, local file systems, watches to be had
    bool armed_ = false;  // every file or its directory is watched now
    bool latched_ = false;
    std::vector<Watched> files_;
    std::map<std::string, DirWatch> dirs_;  // host directory -> watch
};
// The process's watches.
Watcher& watcher();
// The files that watched_changed looks at (looks.cpp), instead of those
// before.
void look_at(const std::vector<std::string>& dos_paths);

// ---- the terminal -----------------------------------------------------------
// Puts a terminal in raw mode back into its original mode while a child
// runs, and back into raw mode afterwards.
void terminal_suspend();
void terminal_resume();
void terminal_restore();

}  // namespace host::posix
