// Console output: bytes to the PC screen in the console's text attribute,
// Ctrl-A codes performed on the console (no escape sequences), the line
// bookkeeping of outchar, and the console's own prompts.
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "sdk/common/internal.h"
#include "sdk/console/console.h"

namespace {

constexpr int SCREEN_COLS = 80;
constexpr int PRINTF_CAP = 1024;
constexpr unsigned char PAUSE_COLOUR = 2;
constexpr unsigned char AFTER_PAUSE = 7;
const char pause_prompt[] = "[Hit a key] ";

void repeat(char ch, int n)
{
    for (; n > 0; --n) outchar(ch);
}

// The console's normal attribute with foreground 7.
void restore_normal()
{
    console_setattr(static_cast<unsigned char>((CONSOLE_NORMAL_ATTR & 0xF8) | 7));
}

void clear_to_eol()
{
    int n = SCREEN_COLS - cursor_col;
    repeat(' ', n);
    repeat('\b', n);
}

}  // namespace

unsigned char console_attr_now = CONSOLE_NORMAL_ATTR;

namespace {

bool after_cr = false;  // the last byte written was a CR

}  // namespace

// The console form's part of quaykit_reset.
void form_reset()
{
    after_cr = false;
    console_reset();
}

// The console is a terminal in raw mode, where a line feed only moves down:
// a LF that does not follow a CR is written as CR LF, so that every line
// starts at column 1.
void console_putn(const char* text, int n)
{
    if (n <= 0) return;
    int from = 0;
    for (int i = 0; i < n; ++i) {
        bool bare_lf = text[i] == '\n' && !(i > 0 ? text[i - 1] == '\r' : after_cr);
        if (bare_lf) {
            host::sys().console_write(text + from, static_cast<std::size_t>(i - from));
            host::sys().console_write("\r", 1);
            track_column('\r');
            from = i;
        }
        track_column(static_cast<unsigned char>(text[i]));
    }
    host::sys().console_write(text + from, static_cast<std::size_t>(n - from));
    after_cr = text[n - 1] == '\r';
}

void console_puts(const char* text)
{
    console_putn(text, static_cast<int>(std::char_traits<char>::length(text)));
}

int console_printf(const char* fmt, ...)
{
    char buf[PRINTF_CAP];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    if (n >= PRINTF_CAP) n = PRINTF_CAP - 1;
    console_putn(buf, n);
    return n;
}

void console_error(const char* text)
{
    std::string bytes = text;
    if (host::sys().terminal_raw()) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) bytes.insert(i++, 1, '\r');
    }
    host::sys().caller_write(bytes.data(), bytes.size());
}

void choose_console_charset()
{
    const host::CharsetChoice c = host::sys().choose_charset(true, true);
    if (c.unknown.empty()) return;
    console_error(("DOSCHARSET=" + c.unknown + " is none of cp437, utf8, auto; taken as auto\n").c_str());
}

void console_perror(host::Err e)
{
    console_error((std::string("Error: ") + host::strerr(e) + "\n").c_str());
}

void console_setattr(unsigned char a)
{
    console_attr_now = a;
    host::sys().console_attr(a);
}

void console_color(int colour)
{
    console_setattr(static_cast<unsigned char>((console_attr_now & 0x70) | (colour & 0x8F)));
}

void console_crlf()
{
    console_putn("\r\n", 2);
}

void console_clear()
{
    host::sys().console_clear();
    cursor_col = 1;
}

void outchar(char ch)
{
    console_putn(&ch, 1);
    count_line(ch);
}

// Ordinary bytes go straight to the screen, in runs, not through outchar.
void bputs(const char* str)
{
    while (*str && !aborted) {
        const char* run = str;
        while (*str && *str != '\1') ++str;
        console_putn(run, static_cast<int>(str - run));
        if (!*str || aborted) break;
        char code = *++str;
        if (!code || code == 'Z') break;
        ctrl_a(code);
        ++str;
    }
}

void center(const char* str)
{
    int len = bstrlen(str);
    repeat(' ', len < SCREEN_COLS ? (SCREEN_COLS - len) / 2 : 0);
    console_puts(str);
}

void attr(int atr)
{
    if (!(user_misc & UM_ANSI) || aborted) return;
    auto a = static_cast<std::uint8_t>(atr);
    if (!(user_misc & UM_COLOR)) a = attr_monochrome(a);
    if (((curatr & 0x08) && !(a & 0x08)) || ((curatr & 0x80) && !(a & 0x80)) || a == 7) {
        restore_normal();
        curatr = 7;
    }
    if (a == 7)
        restore_normal();
    else
        console_setattr(a);
    curatr = a;
}

void ctrl_a(char code)
{
    auto c = static_cast<unsigned char>(code);
    if (c >= 0x7F) {
        repeat(' ', c - 127);
        return;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (ctrl_a_colour(c)) return;
    switch (c) {
    case 'L': cls(); break;
    case 'P': pause(); break;
    case 'Q': lncntr = 0; break;
    case ',': mswait(100); break;
    case ';': mswait(500); break;
    case '.': mswait(2000); break;
    case '<': outchar('\b'); break;
    case '[': outchar('\r'); break;
    case ']': outchar('\n'); break;
    case '>': clear_to_eol(); break;
    case 'A': outchar('\1'); break;
    default: break;  // "S" needs a node file, which the console has not
    }
}

void cls()
{
    outchar('\f');
    console_clear();
    tos = 1;
    lncntr = 0;
}

void pause()
{
    std::uint8_t saved = curatr;
    console_color(PAUSE_COLOUR);
    console_puts(pause_prompt);
    lncntr = 0;
    getkey(0);
    for (int i = bstrlen(pause_prompt); i > 0; --i) console_puts("\b \b");
    attr(saved);
    console_color(AFTER_PAUSE);
}
