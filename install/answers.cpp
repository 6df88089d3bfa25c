// The installer's questions that repeat until they get an answer.
#include <cstring>

#include "install/install.h"
#include "sdk/console/console.h"

void say(int colour, const char* text)
{
    console_color(colour);
    console_puts(text);
}

void prompt(const char* text)
{
    console_crlf();
    say(YELLOW, text);
    console_color(GREEN);
    bprintf(":\1h\1w");
}

void ask_name(const char* text, char* buf)
{
    do {
        prompt(text);
    } while (getstr(buf, NAME_MAX, KM_YIELD) == 0);
}

bool temp_dir_too_long(const char* dir)
{
    std::size_t len = std::strlen(dir);
    bool needs_backslash = len == 0 || dir[len - 1] != '\\';
    return len + (needs_backslash ? 1 : 0) > static_cast<std::size_t>(CFG_LINE_MAX);
}

void refuse_long_dir()
{
    say(RED, "That directory is too long: MURMUREX.CFG holds at most 255 characters,\r\n"
             "the final backslash included.\r\n");
}

void ask_temp_dir(char* buf)
{
    for (;;) {
        prompt("Enter temporary directory\r\n(Ex: E:\\TMP)\r\n");
        if (getstr(buf, TEMP_DIR_MAX, KM_YIELD | KM_TOUPPER) == 0) continue;
        if (!temp_dir_too_long(buf)) break;
        refuse_long_dir();
    }
    backslash(buf);
}
