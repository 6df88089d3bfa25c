// MURMUREX.CFG: the shared directory on its fourth line.
#include <cstring>
#include <string>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

const char* const CONFIG_FILE = "MURMUREX.CFG";
constexpr int CONFIG_LINES = 4;

// The texts of read_config's refusals, all shown to the caller too.
#define MSG_NOT_FOUND "MURMUREX.CFG not found, use MCONFIG to create...\r\n"
#define MSG_NO_DIR "MURMUREX.CFG names no shared directory on its fourth line, use MCONFIG to create...\r\n"
#define MSG_DIGIT                                                                                                      \
    "The shared directory %s in MURMUREX.CFG ends in a digit, which marks a private channel; choose another with "     \
    "MCONFIG\r\n"
#define MSG_TOO_LONG                                                                                                   \
    "The shared directory %s in MURMUREX.CFG is too long (at most %d characters with its final backslash); choose a "  \
    "shorter one with MCONFIG\r\n"

// A shared directory without its drive or root ("SHARED\\", "..\\CHAT") is
// taken from the chat's home directory, the current one at start-up, and
// kept as that full path: games change the directory, and the ON file must
// still be found from theirs.
void expand_relative(char* dir)
{
    bool rooted = dir[0] == '\\' || dir[0] == '/';
    bool drive = dir[0] && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
    if (rooted || drive) return;
    auto full = host::sys().fullpath(dir);
    if (!full || full->empty() || full->size() >= static_cast<std::size_t>(PATH_CAP)) return;
    std::strcpy(dir, full->c_str());
}

// The sysop's line about the shared directory of line 4.
void shared_dir_refused(const char* dir, const std::string& reason, const char* fix)
{
    sysop_say({"the shared directory", dir, "named on line 4 of MURMUREX.CFG", reason, fix});
}

// The sysop's line about the file itself.
void config_refused(const std::string& reason)
{
    sysop_say({"the configuration file", CONFIG_FILE, "", reason,
               "give the chat's shared directory there, or save the file anew with MCONFIG.EXE (SYSOP.DOC 3, 4)"});
}

}  // namespace

void read_config()
{
    auto h = nopen_result(CONFIG_FILE, host::RD);
    if (!h) {
        bprintf(MSG_NOT_FOUND);
        SysopLine l{"the configuration file", CONFIG_FILE, "", "", ""};
        explain_open_failure(&l, h.err,
                             "start the door in the chat's directory, the one that holds MURMUREX.CFG, or make the "
                             "file there with MCONFIG.EXE (SYSOP.DOC 4, 10.1)");
        if (h.err == host::E_ACCES) l.fix = "let that account read it (SYSOP.DOC 10.5)";
        sysop_say(l);
        kit_exit(1);
    }
    char dir[PATH_CAP] = "";
    int lines = 0;
    {
        Stream in(*h, true);
        for (int i = 0; i < CONFIG_LINES; ++i) lines += in.gets(dir, PATH_CAP) ? 1 : 0;
    }
    truncsp(dir);

    // A file of fewer lines would make the last one it has (the reserved
    // "0", a name) the shared directory.
    if (lines < CONFIG_LINES) {
        bprintf(MSG_NO_DIR);
        config_refused("it has " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                       ", and the shared directory belongs on line 4");
        kit_exit(1);
    }
    std::size_t len = std::strlen(dir);
    if (len == 0) {
        bprintf(MSG_NO_DIR);
        config_refused("line 4, the shared directory, is empty");
        kit_exit(1);
    }
    if (dir[len - 1] == '/') dir[len - 1] = '\\';  // one separator, not two
    expand_relative(dir);
    len = std::strlen(dir);
    bool add_backslash = dir[len - 1] != '\\';
    if (len + add_backslash > static_cast<std::size_t>(SHARED_DIR_MAX)) {
        bprintf(MSG_TOO_LONG, dir, SHARED_DIR_MAX);
        const std::string reason = "it is " + std::to_string(len + add_backslash) +
            " characters long with its final backslash, more than the " + std::to_string(SHARED_DIR_MAX) +
            " that the chat's file names below it leave room for";
        shared_dir_refused(dir, reason,
                           "choose a shorter one with MCONFIG.EXE, or give it a drive of its own (DOSDRIVE_X) "
                           "(SYSOP.DOC 3, 7)");
        kit_exit(1);
    }
    if (add_backslash) {
        dir[len++] = '\\';
        dir[len] = '\0';
    }
    if (marks_private_channel(dir)) {
        bprintf(MSG_DIGIT, dir);
        shared_dir_refused(dir, "its last name ends in a digit, the mark of a private channel",
                           "choose another with MCONFIG.EXE (SYSOP.DOC 3)");
        kit_exit(1);
    }
    std::strcpy(mrx_root, dir);
    start_in(main_channel());
}
