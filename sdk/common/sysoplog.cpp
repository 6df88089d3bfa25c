// Lines for the sysop on standard output, all in one form: what failed,
// where (the path as the host spells it, or the DOS form it was named in
// and its host path), where it was named, why, and what to do.  The
// caller's own failure texts stay as they are; these lines go beside them,
// into the BBS's log or the sysop's terminal.
#include <cctype>
#include <string>

#include "platform/host.h"
#include "sdk/common/internal.h"

const char* sysop_log_name = "murmurex";

std::string sysop_path(const std::string& path)
{
    return host::sys().display_path(path);
}

void sysop_say(const SysopLine& l)
{
    std::string line = std::string(sysop_log_name) + ": " + l.thing;
    if (!l.path.empty()) line += ' ' + sysop_path(l.path);
    if (!l.where.empty()) line += ", " + l.where;
    if (!l.reason.empty()) line += ": " + l.reason;
    if (!l.fix.empty()) line += "; " + l.fix;
    line += "\r\n";
    host::sys().stdout_write(line.data(), line.size());
}

void sysop_note(const char* what, const std::string& path, int err)
{
    sysop_say({what, path, "", err != host::OK ? host::strerr(static_cast<host::Err>(err)) : "", ""});
}

namespace {

bool is_sep(char c)
{
    return c == '\\' || c == '/';
}

// The directory part of a path ("C:\BBS\CTRL\NODE.DAB" -> "C:\BBS\CTRL\"),
// empty for a bare name.
std::string directory_of(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && is_sep(path[end - 1])) --end;  // a directory's own mark
    while (end > 0 && !is_sep(path[end - 1])) --end;
    return path.substr(0, end);
}

}  // namespace

void explain_open_failure(SysopLine* line, int err, const std::string& fix_missing)
{
    host::Host& h = host::sys();
    const std::string& path = line->path;
    switch (err) {
    case host::E_NODRIVE: {
        if (path.size() < 2 || path[1] != ':') {  // on the current drive, itself without a directory
            line->reason = host::strerr(host::E_NODRIVE);
            return;
        }
        const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        line->reason = std::string("drive ") + d + ": stands for no directory, DOSDRIVE_" + d + " is not set";
        line->fix = std::string("set DOSDRIVE_") + d + " to the host directory of drive " + d +
            ": for the BBS and every copy of the door (SYSOP.DOC 7)";
        return;
    }
    case host::E_NOENT:
    case host::E_NOTDIR: {
        const std::string dir = directory_of(path);
        auto fi = dir.empty() ? host::Result<host::FileInfo>(host::E_NOENT) : h.stat(dir);
        if (!dir.empty() && (!fi || !fi->is_dir)) {
            line->reason = "its directory " + h.display_path(dir) + (fi ? " is not a directory" : " does not exist");
        } else {
            line->reason = err == host::E_NOTDIR ? "is not a directory" : "does not exist";
        }
        line->fix = fix_missing;
        return;
    }
    case host::E_ACCES:
        line->reason = "the door's account (uid " + std::to_string(h.user_id()) + ") may not open it";
        line->fix = "let that account read and write it (SYSOP.DOC 10.5)";
        return;
    default: line->reason = host::strerr(static_cast<host::Err>(err)); return;
    }
}
