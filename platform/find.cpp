// Find first/next: the names in a directory that match a DOS wildcard.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"

namespace host {

namespace posix {

namespace {

bool same_char(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool glob(const char* p, const char* n)
{
    const char* star = nullptr;
    const char* retry = nullptr;
    while (*n) {
        if (*p == '*') {
            star = ++p;
            retry = n;
        } else if (*p == '?' || (*p && same_char(*p, *n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star;
            n = ++retry;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

}  // namespace

// "*.*" matches every name, "ON.*" also the bare "ON", and "NAME." the name
// without an extension, as the DOS directory search does.
bool wild_match(const std::string& pattern, const std::string& name)
{
    if (glob(pattern.c_str(), name.c_str())) return true;
    const std::size_t n = pattern.size();
    if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0) return glob(pattern.substr(0, n - 2).c_str(), name.c_str());
    if (n >= 1 && pattern[n - 1] == '.' && name.find('.') == std::string::npos)
        return glob(pattern.substr(0, n - 1).c_str(), name.c_str());
    return false;
}

}  // namespace posix

namespace {

enum class Kinds { Files, FilesAndDirectories, AllButDirectories };

// The names in a pattern's directory that match it and are of the kinds
// asked for.
Result<std::vector<std::string>> search(const std::string& pattern, Kinds kinds)
{
    const bool dirs_too = kinds == Kinds::FilesAndDirectories;
    std::vector<std::string> names;
    posix::DosPath p;
    if (Err e = posix::parse(pattern, &p); e != OK) return e;
    if (p.comps.empty() || p.trailing) return E_NOENT;
    const std::string wild = p.comps.back();
    p.comps.pop_back();
    const std::string dir = posix::resolve(p).host;
    const bool guarded = !posix::guard_of(dir + "/x").empty();
    DIR* d = nullptr;
    if (guarded) {
        // Through the held directory: a directory that is a link is not entered.
        posix::DirRef held = posix::held_dir(dir);
        const int fd = held ? ::openat(held->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        d = fd >= 0 ? fdopendir(fd) : nullptr;
        if (fd >= 0 && !d) ::close(fd);
    } else {
        d = opendir(dir.c_str());
    }
    if (!d) return E_NOENT;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.' || !posix::wild_match(wild, name)) continue;
        // The directory entry says what it is, unless it is a link (followed,
        // as stat does) or the file system does not tell.
        if (e->d_type == DT_REG || (e->d_type == DT_DIR && dirs_too)) {
            names.push_back(name);
            continue;
        }
        if (kinds == Kinds::AllButDirectories && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) {
            names.push_back(name);
            continue;
        }
        if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        struct stat st;
        const int follow = guarded || kinds == Kinds::AllButDirectories ? AT_SYMLINK_NOFOLLOW : 0;
        if (fstatat(dirfd(d), name.c_str(), &st, follow) != 0) continue;
        if (S_ISREG(st.st_mode) || (dirs_too && S_ISDIR(st.st_mode)) ||
            (kinds == Kinds::AllButDirectories && !S_ISDIR(st.st_mode)))
            names.push_back(name);
    }
    closedir(d);
    if (names.empty()) return E_NOENT;
    return names;
}

}  // namespace

Result<std::vector<std::string>> PosixHost::find(const std::string& pattern, bool dirs_too)
{
    return search(pattern, dirs_too ? Kinds::FilesAndDirectories : Kinds::Files);
}

Result<std::vector<std::string>> PosixHost::find_entries(const std::string& pattern)
{
    return search(pattern, Kinds::AllButDirectories);
}

}  // namespace host
