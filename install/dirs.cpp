// Directories made for the chat: every missing level of a path, the levels
// made by a run that then gave up, removed again, and the shared directory.
#include <string>

#include "install/install.h"
#include "sdk/console/console.h"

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
    for (auto it = dirs.made.rbegin(); it != dirs.made.rend(); ++it)
        (void)host::sys().rmdir(*it);  // one the sysop filled meanwhile stays
}

bool is_host_path(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

namespace {

// The directory in a shell command: quoted, for the blanks of a path.
std::string quoted(std::string dir)
{
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return "'" + dir + "'";
}

// What keeps the door from using an existing directory as its shared one
// (the door's own start-up check), or nullptr.
const char* refusal(const host::FileInfo& fi)
{
    const long me = host::sys().user_id();
    if (!fi.is_dir) return "it is not a directory";
    if (fi.owner != me && fi.owner != 0) return "it belongs to another account";
    if (fi.mode & 0002) return "every account may write to it";
    return nullptr;
}

}  // namespace

void make_shared_dir(const std::string& dir)
{
    if (!is_host_path(dir)) return;
    host::Host& h = host::sys();
    const std::string shown = h.display_path(dir);
    std::string bare = dir;
    while (bare.size() > 1 && (bare.back() == '\\' || bare.back() == '/')) bare.pop_back();
    if (auto fi = h.stat(bare)) {
        if (const char* why = refusal(*fi)) {
            say(RED,
                ("\r\nThe shared directory " + shown + " is there, but Murmurex will refuse it: " + why +
                 ".\r\nMake it this account's, mode 2770: chown " + std::to_string(h.user_id()) + " " + quoted(shown) +
                 " && chmod 2770 " + quoted(shown) + "\r\n")
                    .c_str());
        }
        return;
    }
    MadeDirs made = make_dirs(bare);
    host::Err e = made.err;
    if (e == host::OK) e = h.set_mode(bare, SHARED_DIR_MODE);
    if (e != host::OK) {
        say(RED,
            ("\r\nCannot create the shared directory " + shown + ": " + host::strerr(e) +
             ".\r\nCreate it before the first caller: mkdir -p -m 2770 " + quoted(shown) + "\r\n")
                .c_str());
        return;
    }
    say(CYAN,
        ("\r\nCreated the shared directory " + shown + ",\r\nmode 2770 (rwxrws---), owned by this account (uid " +
         std::to_string(h.user_id()) + ").\r\n")
            .c_str());
}
