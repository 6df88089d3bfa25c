// Directories made for the chat: every missing level of a path, and the
// levels made by a run that then gave up, removed again.
#include "install/install.h"

MadeDirs make_dirs(const std::string& dir)
{
    host::Host& h = host::sys();
    MadeDirs r;
    auto expanded = h.fullpath(dir);
    if (!expanded) {
        r.failed = dir;
        r.err = expanded.err;
        return r;
    }
    const std::string& full = *expanded;
    // "C:\A\B": a level ends before each backslash after the root's.
    for (std::size_t i = 3; i <= full.size(); ++i) {
        if (i < full.size() && full[i] != '\\') continue;
        if (full[i - 1] == '\\') continue;
        std::string level = full.substr(0, i);
        auto fi = h.stat(level);
        if (fi && fi->is_dir) continue;
        host::Err e = fi ? host::E_NOTDIR : h.mkdir(level);
        if (e == host::OK) {
            r.made.push_back(level);
            continue;
        }
        if (e == host::E_EXIST) continue;
        r.failed = level;
        r.err = e;
        break;
    }
    return r;
}

void remove_dirs(const MadeDirs& dirs)
{
    for (auto it = dirs.made.rbegin(); it != dirs.made.rend(); ++it) host::sys().rmdir(*it);
}
