// MURMUREX.CFG: the shared directory on its fourth line.
#include <cstring>
#include <string>

#include "chat/murmurex.h"
#include "platform/host.h"
#include "sdk/ascii.h"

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

}  // namespace

void read_config()
{
    auto h = nopen_result(CONFIG_FILE, host::RD);
    if (!h) {
        bprintf(MSG_NOT_FOUND);
        sysop_note("cannot open", CONFIG_FILE, h.err);
        kit_exit(1);
    }
    mrx_dir[0] = '\0';
    {
        Stream in(*h, true);
        for (int i = 0; i < CONFIG_LINES; ++i) in.gets(mrx_dir, PATH_CAP);
    }
    truncsp(mrx_dir);

    std::size_t len = std::strlen(mrx_dir);
    if (len == 0) {
        bprintf(MSG_NO_DIR);
        sysop_note("no shared directory on line 4 of", CONFIG_FILE, 0);
        kit_exit(1);
    }
    if (mrx_dir[len - 1] == '/') mrx_dir[len - 1] = '\\';  // one separator, not two
    expand_relative(mrx_dir);
    len = std::strlen(mrx_dir);
    bool add_backslash = mrx_dir[len - 1] != '\\';
    if (len + add_backslash > static_cast<std::size_t>(SHARED_DIR_MAX)) {
        bprintf(MSG_TOO_LONG, mrx_dir, SHARED_DIR_MAX);
        sysop_note("shared directory too long in MURMUREX.CFG:", mrx_dir, 0);
        kit_exit(1);
    }
    if (add_backslash) {
        mrx_dir[len++] = '\\';
        mrx_dir[len] = '\0';
    }
    if (len >= 2 && is_digit(mrx_dir[len - 2])) {
        bprintf(MSG_DIGIT, mrx_dir);
        sysop_note("shared directory in MURMUREX.CFG ends in a digit:", mrx_dir, 0);
        kit_exit(1);
    }
    std::strcpy(mrx_root, mrx_dir);
}
