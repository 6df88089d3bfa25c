// DOS paths on a POSIX file system: the drive map (DOSDRIVE_X), host paths
// that stand for DOS paths by their longest drive prefix, names looked up
// without regard to case, and the current drive and directory of each drive.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"
#include "platform/posix_calls.h"

namespace host {

namespace posix {

namespace {

// A name found in no case in a directory is not looked for there again while
// the directory keeps its identity and times, once its last change is this
// many nanoseconds old.
constexpr std::int64_t ABSENT_SETTLED_NS = 2000000000;

constexpr int DRIVE_C = 2;
constexpr int DRIVE_Z = 25;

bool is_sep(char c)
{
    return c == '\\' || c == '/';
}

// Splits at both separators, dropping empty components, and resolves "."
// and ".." lexically onto comps.
void add_components(const std::string& s, std::size_t from, std::vector<std::string>* comps)
{
    std::size_t i = from;
    while (i < s.size()) {
        while (i < s.size() && is_sep(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !is_sep(s[j])) ++j;
        if (j > i) {
            std::string c = s.substr(i, j - i);
            if (c == "..") {
                if (!comps->empty()) comps->pop_back();
            } else if (c != ".") {
                comps->push_back(c);
            }
        }
        i = j;
    }
}

std::string process_cwd()
{
    std::string buf(256, '\0');
    for (;;) {
        if (posix::os.getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
}

const std::string& start_cwd()
{
    static const std::string cwd = process_cwd();
    return cwd;
}

std::vector<std::string> host_components(const std::string& hostpath)
{
    std::vector<std::string> comps;
    add_components(hostpath, 0, &comps);
    return comps;
}

bool is_prefix(const std::vector<std::string>& pre, const std::vector<std::string>& v)
{
    if (pre.size() > v.size()) return false;
    for (std::size_t i = 0; i < pre.size(); ++i)
        if (pre[i] != v[i]) return false;
    return true;
}

// The drive whose host root is the longest prefix of an absolute host path
// (ties: the earlier letter), and the components below that root.
bool host_to_dos(const std::string& hostpath, int* drive, std::vector<std::string>* rest)
{
    std::vector<std::string> comps = host_components(hostpath);
    int best = -1;
    std::size_t best_len = 0;
    for (int d = 0; d < DRIVES; ++d) {
        std::string root = drive_root(d);
        if (root.empty()) continue;
        std::vector<std::string> rc = host_components(root);
        if (!is_prefix(rc, comps)) continue;
        if (best < 0 || rc.size() > best_len) {
            best = d;
            best_len = rc.size();
        }
    }
    if (best < 0) return false;
    *drive = best;
    rest->assign(comps.begin() + static_cast<long>(best_len), comps.end());
    return true;
}

struct CurrentDirs {
    bool ready = false;
    int drive = DRIVE_C;
    std::vector<std::string> dir[DRIVES];
};

CurrentDirs& cur()
{
    static CurrentDirs c;
    if (!c.ready) {
        c.ready = true;
        for (auto& d : c.dir) d.clear();
        int drive = DRIVE_C;
        std::vector<std::string> rest;
        if (host_to_dos(process_cwd(), &drive, &rest)) {
            c.drive = drive;
            c.dir[drive] = rest;
        } else {
            c.drive = DRIVE_C;
            for (int d = 0; d < DRIVES; ++d)
                if (!drive_root(d).empty()) {
                    c.drive = d;
                    break;
                }
        }
    }
    return c;
}

std::string join_host(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Names that a scan found in no case in a directory, kept while the
// directory is unchanged: the same directory (device and inode) with the same
// modification and change times has the same entries.  A scan is kept only
// when the directory's last change lies well before it, because a change in
// the same clock tick as the scan, or one stamped by another machine whose
// clock is a little behind, can carry the very times the scan saw.
struct AbsentNames {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{}, ctime{};
    std::vector<std::string> names;
};

constexpr std::size_t ABSENT_DIRS = 32;  // directories remembered
constexpr std::size_t ABSENT_PER_DIR = 16;  // absent names per directory

std::mutex absent_mutex;
std::vector<AbsentNames> absent_dirs;

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool unchanged(const AbsentNames& a, const struct stat& st)
{
    return a.dev == st.st_dev && a.ino == st.st_ino && same_time(a.mtime, st.st_mtim) && same_time(a.ctime, st.st_ctim);
}

bool settled(const struct stat& st)
{
    timespec now{};
    posix::os.clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    const std::int64_t last = std::max(ns(st.st_mtim), ns(st.st_ctim));
    return ns(now) - last >= ABSENT_SETTLED_NS;
}

bool known_absent(const struct stat& dir, const std::string& name)
{
    std::lock_guard<std::mutex> g(absent_mutex);
    for (const AbsentNames& a : absent_dirs) {
        if (a.dev != dir.st_dev || a.ino != dir.st_ino) continue;
        if (!unchanged(a, dir)) return false;
        for (const std::string& n : a.names)
            if (same_dos_name(n, name)) return true;
        return false;
    }
    return false;
}

void remember_absent(const struct stat& dir, const std::string& name)
{
    if (!settled(dir)) return;
    std::lock_guard<std::mutex> g(absent_mutex);
    auto it = std::find_if(absent_dirs.begin(), absent_dirs.end(),
                           [&](const AbsentNames& a) { return a.dev == dir.st_dev && a.ino == dir.st_ino; });
    if (it != absent_dirs.end() && !unchanged(*it, dir)) {
        absent_dirs.erase(it);
        it = absent_dirs.end();
    }
    if (it == absent_dirs.end()) {
        if (absent_dirs.size() >= ABSENT_DIRS) absent_dirs.erase(absent_dirs.begin());
        AbsentNames a;
        a.dev = dir.st_dev;
        a.ino = dir.st_ino;
        a.mtime = dir.st_mtim;
        a.ctime = dir.st_ctim;
        absent_dirs.push_back(std::move(a));
        it = absent_dirs.end() - 1;
    }
    if (it->names.size() >= ABSENT_PER_DIR) it->names.erase(it->names.begin());
    it->names.push_back(name);
}

// The real name of an entry of dir that matches name without regard to case.
// dir_st, when given, is the directory's status taken just before.
bool find_nocase(const std::string& dir, const std::string& name, std::string* real,
                 const struct stat* dir_st = nullptr)
{
    struct stat st;
    if (!dir_st) {
        if (posix::os.stat(dir.c_str(), &st) != 0) return false;
        dir_st = &st;
    }
    if (known_absent(*dir_st, name)) return false;
    DIR* d = posix::os.opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = posix::os.readdir(d)) {
        if (same_dos_name(e->d_name, name)) {
            *real = e->d_name;
            found = true;
            break;
        }
    }
    posix::os.closedir(d);
    if (!found) remember_absent(*dir_st, name);
    return found;
}

bool exists(const std::string& p)
{
    struct stat st;
    return posix::os.lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string drive_root(int drive)
{
    if (drive < 0 || drive >= DRIVES) return std::string();
    char name[] = "DOSDRIVE_X";
    name[9] = static_cast<char>('A' + drive);
    const char* v = std::getenv(name);
    if (v && *v) {
        std::string root = v;
        if (root[0] != '/') root = join_host(start_cwd(), root);
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        return root;
    }
    if (drive == DRIVE_C || drive == DRIVE_Z) return "/";
    return std::string();
}

Err parse(const std::string& path, DosPath* out)
{
    CurrentDirs& c = cur();
    out->comps.clear();
    out->trailing = !path.empty() && is_sep(path.back());
    std::size_t from = 0;
    if (!path.empty() && path[0] == '/') {
        if (!host_to_dos(path, &out->drive, &out->comps)) return E_NODRIVE;
        if (out->comps.empty()) out->trailing = false;
        return OK;
    }
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        out->drive = dos_fold(path[0]) - 'A';
        from = 2;
    } else {
        out->drive = c.drive;
    }
    if (drive_root(out->drive).empty()) return E_NODRIVE;
    if (from >= path.size() || !is_sep(path[from])) out->comps = c.dir[out->drive];
    add_components(path, from, &out->comps);
    if (out->comps.empty()) out->trailing = false;
    return OK;
}

Resolved resolve(const DosPath& p)
{
    Resolved r;
    r.host = drive_root(p.drive);
    // Most paths are on disk exactly as written: one look-up of the whole
    // path, or of its directory, stands for one per component.
    std::string parent = r.host;
    for (std::size_t i = 0; i + 1 < p.comps.size(); ++i) parent = join_host(parent, p.comps[i]);
    const std::string whole = p.comps.empty() ? parent : join_host(parent, p.comps.back());
    // The name is looked up in its directory, held open, rather than by
    // the whole path; the directory's status, for a name not there, through
    // the same handle.  A directory removed under it is looked up by its
    // path again.
    struct stat parent_st;
    bool parent_found = false;
    const DirRef dir = p.comps.empty() ? nullptr : lookup_dir(parent);
    if (dir) {
        struct stat st;
        if (posix::os.fstatat(dir->fd, p.comps.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            r.host = whole;
            r.names = p.comps;
            r.complete = true;
            r.have_status = !S_ISLNK(st.st_mode);
            r.status = st;
            return r;
        }
        parent_found = posix::os.fstat(dir->fd, &parent_st) == 0 && parent_st.st_nlink > 0;
        if (!parent_found) forget_lookup_dir(parent);
    }
    if (!parent_found) {
        if (exists(whole)) {
            r.host = whole;
            r.names = p.comps;
            r.complete = true;
            return r;
        }
        parent_found = !p.comps.empty() && posix::os.stat(parent.c_str(), &parent_st) == 0;
    }
    const std::size_t exact = parent_found ? p.comps.size() - 1 : 0;
    bool on_disk = true;
    for (std::size_t i = 0; i < p.comps.size(); ++i) {
        const std::string& comp = p.comps[i];
        std::string name = comp;
        if (on_disk && i >= exact) {
            std::string real;
            const std::string as_given = join_host(r.host, comp);
            if (as_given != whole && exists(as_given)) {  // (the whole path is known not to be)
                name = comp;
            } else if (find_nocase(r.host, comp, &real, parent_found && i == exact ? &parent_st : nullptr)) {
                name = real;
            } else {
                on_disk = false;
            }
        }
        r.host = join_host(r.host, name);
        r.names.push_back(name);
    }
    r.complete = on_disk;
    return r;
}

// DOS forms that fullpath made of host paths or of paths relative to the
// current directory (itself a host directory): the sysop never wrote them,
// so a path below one is shown as the host spells it.
std::mutex made_mutex;
std::vector<std::string> made_dos_forms;
constexpr std::size_t MADE_DOS_FORMS = 32;

void note_made_dos_form(const std::string& dos)
{
    if (dos.size() <= 3) return;  // a drive's root stands for everything on it
    std::lock_guard<std::mutex> g(made_mutex);
    for (const std::string& d : made_dos_forms)
        if (d == dos) return;
    if (made_dos_forms.size() == MADE_DOS_FORMS) made_dos_forms.erase(made_dos_forms.begin());
    made_dos_forms.push_back(dos);
}

bool below_made_dos_form(const std::string& path)
{
    std::lock_guard<std::mutex> g(made_mutex);
    for (const std::string& d : made_dos_forms) {
        if (path.compare(0, d.size(), d) != 0) continue;
        if (path.size() == d.size() || is_sep(d.back()) || is_sep(path[d.size()])) return true;
    }
    return false;
}

// Named as the host spells it: a host path or one relative to the current
// directory, not a DOS path with its drive or from a drive's root.
bool named_by_host(const std::string& path)
{
    if (path.empty() || path[0] == '/') return true;
    if (path[0] == '\\') return false;
    return !(path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

std::string to_host(const std::string& path, Err* err)
{
    DosPath p;
    Err e = parse(path, &p);
    if (err) *err = e;
    if (e != OK) return std::string();
    return resolve(p).host;
}

void reset_current_dirs()
{
    cur().ready = false;
}

}  // namespace posix

using posix::DosPath;

namespace {

Result<std::string> expand(const std::string& path)
{
    DosPath p;
    if (Err e = posix::parse(path, &p); e != OK) return e;
    std::string s(1, static_cast<char>('A' + p.drive));
    s += ":\\";
    for (std::size_t i = 0; i < p.comps.size(); ++i) {
        if (i) s += '\\';
        s += p.comps[i];
    }
    if (p.trailing) s += '\\';
    return s;
}

}  // namespace

Result<std::string> PosixHost::fullpath(const std::string& path)
{
    Result<std::string> full = expand(path);
    if (full && (posix::named_by_host(path) || posix::below_made_dos_form(path))) posix::note_made_dos_form(*full);
    return full;
}

std::string PosixHost::display_path(const std::string& path)
{
    Err e = OK;
    const std::string h = posix::to_host(path, &e);
    if (e != OK || h.empty()) return path;
    std::string shown = h;
    if (posix::is_sep(path.back()) && shown.back() != '/') shown += '/';  // a directory keeps its mark
    if (posix::named_by_host(path) || posix::below_made_dos_form(path)) return shown;
    return shown == path ? path : path + " (" + shown + ")";
}

Result<std::string> PosixHost::host_path(const std::string& path)
{
    Err e = OK;
    std::string h = posix::to_host(path, &e);
    if (e != OK) return e;
    return h;
}

Result<std::string> PosixHost::dos_path(const std::string& hostpath)
{
    std::string abs = hostpath;
    if (abs.empty() || abs[0] != '/') abs = posix::process_cwd() + "/" + abs;
    return expand(abs);
}

int PosixHost::getdrive()
{
    return posix::cur().drive;
}

Err PosixHost::setdrive(int drive)
{
    posix::CurrentDirs& c = posix::cur();
    if (posix::drive_root(drive).empty()) return E_NODRIVE;
    DosPath p;
    p.drive = drive;
    p.comps = c.dir[drive];
    if (posix::os.chdir(posix::resolve(p).host.c_str()) != 0) {
        // The drive's directory is gone: DOS would find the drive at its root.
        c.dir[drive].clear();
        if (posix::os.chdir(posix::drive_root(drive).c_str()) != 0) return posix::from_errno(errno);
    }
    c.drive = drive;
    return OK;
}

Result<std::string> PosixHost::getcurdir(int drive)
{
    posix::CurrentDirs& c = posix::cur();
    int d = drive == 0 ? c.drive : drive - 1;
    if (d < 0 || d >= posix::DRIVES) return E_INVAL;
    std::string s;
    for (std::size_t i = 0; i < c.dir[d].size(); ++i) {
        if (i) s += '\\';
        s += c.dir[d][i];
    }
    return s;
}

Err PosixHost::chdir(const std::string& path)
{
    DosPath p;
    if (Err e = posix::parse(path, &p); e != OK) return e;
    posix::Resolved r = posix::resolve(p);
    struct stat st;
    if (posix::os.stat(r.host.c_str(), &st) != 0) return posix::from_errno(errno);
    if (!S_ISDIR(st.st_mode)) return E_NOTDIR;
    posix::CurrentDirs& c = posix::cur();
    if (p.drive == c.drive && posix::os.chdir(r.host.c_str()) != 0) return posix::from_errno(errno);
    c.dir[p.drive] = r.names;
    return OK;
}

}  // namespace host
