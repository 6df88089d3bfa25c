// MURMUREX.CFG: the shared directory on its fourth line.
#include <cstring>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

const char* const CONFIG_FILE = "MURMUREX.CFG";
constexpr int CONFIG_LINES = 4;

// The longest name a channel adds under the shared directory, with this
// node's ON file in it: a private channel (a user number) or a public one.
constexpr int LONGEST_CHANNEL_TAIL = sizeof("nnnnnCHAN\\ON.255") - 1;
constexpr int MAX_SHARED_DIR = ONFILE_CAP - 1 - LONGEST_CHANNEL_TAIL;

// The texts of read_config's refusals, all shown to the caller too.
#define MSG_NOT_FOUND "MURMUREX.CFG not found, use MCONFIG to create...\r\n"
#define MSG_NO_DIR "MURMUREX.CFG names no shared directory on its fourth line, use MCONFIG to create...\r\n"
#define MSG_DIGIT "The shared directory %s in MURMUREX.CFG ends in a digit, which marks a private channel; choose another with MCONFIG\r\n"
#define MSG_TOO_LONG "The shared directory %s in MURMUREX.CFG is too long (at most %d characters with its final backslash); choose a shorter one with MCONFIG\r\n"

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void read_config()
{
    int h = nopen(CONFIG_FILE, host::RD);
    if (h == -1) {
        bprintf(MSG_NOT_FOUND);
        kit_exit(1);
    }
    mrx_dir[0] = '\0';
    {
        Stream in(h, true);
        for (int i = 0; i < CONFIG_LINES; ++i)
            in.gets(mrx_dir, PATH_CAP);
    }
    truncsp(mrx_dir);

    std::size_t len = std::strlen(mrx_dir);
    if (len == 0) {
        bprintf(MSG_NO_DIR);
        kit_exit(1);
    }
    bool add_backslash = mrx_dir[len - 1] != '\\';
    if (len + add_backslash > static_cast<std::size_t>(MAX_SHARED_DIR)) {
        bprintf(MSG_TOO_LONG, mrx_dir, MAX_SHARED_DIR);
        kit_exit(1);
    }
    if (add_backslash) {
        mrx_dir[len++] = '\\';
        mrx_dir[len] = '\0';
    }
    if (len >= 2 && is_digit(mrx_dir[len - 2])) {
        bprintf(MSG_DIGIT, mrx_dir);
        kit_exit(1);
    }
    std::strcpy(mrx_root, mrx_dir);
}
