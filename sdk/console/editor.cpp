// The console line editor: the cursor stays at the end of the line, keys
// only append and remove there.
#include <cstring>

#include "sdk/common/internal.h"
#include "sdk/console/console.h"

namespace {

constexpr int LINE_MAX = 256;  // the longest answer the console asks for
constexpr int TAB_STOP = 4;

enum Key : unsigned char {
    K_CTRL_A = 0x01,
    K_CTRL_C = 0x03,
    K_BELL = 0x07,
    K_BS = 0x08,
    K_TAB = 0x09,
    K_ENTER = 0x0D,
    K_REDRAW = 0x12,
    K_CENTER = 0x16,
    K_CTRL_X = 0x18,
    K_DEL = 0x7F,
};

struct Line {
    char s[LINE_MAX + 1];
    int l = 0;
    int maxlen = 0;
    int mode = 0;
};

void repeat(const char* text, int n)
{
    for (; n > 0; --n)
        for (const char* p = text; *p; ++p) outchar(*p);
}

void show(const char* p, int n)
{
    for (int k = 0; k < n; ++k) outchar(p[k]);
}

void append(Line& e, char ch)
{
    e.s[e.l++] = ch;
    outchar(ch);
}

void tab(Line& e)
{
    if (e.l % TAB_STOP == 0 && e.l < e.maxlen) append(e, ' ');
    while (e.l < e.maxlen && e.l % TAB_STOP != 0) append(e, ' ');
}

void crlf(const Line& e)
{
    if (!(e.mode & KM_NOCRLF)) {
        outchar('\r');
        outchar('\n');
    }
}

void copy_out(char* str, const char* from, int n)
{
    std::memcpy(str, from, static_cast<std::size_t>(n));
    str[n] = 0;
}

// Ctrl-V: the line centred in the field (the padding shrinks where codes
// would push it past the maximum), shown again, and the input ends.
int center_line(Line& e, char* str)
{
    e.s[e.l] = 0;
    int n = centre_line_into(str, e.s, e.maxlen);
    repeat("\b", e.l);
    bputs(str);
    outchar('\r');
    outchar('\n');
    return n;
}

int finish(Line& e, char* str)
{
    copy_out(str, e.s, e.l);
    if (stripattr(str)) {
        repeat("\b", e.l);
        bputs(str);
    }
    crlf(e);
    return e.l;
}

}  // namespace

int getstr(char* str, int maxlen, int mode)
{
    Line e;
    e.maxlen = maxlen < 0 ? 0 : maxlen > LINE_MAX ? LINE_MAX : maxlen;
    e.mode = mode;
    if (mode & KM_EDIT) {
        e.l = static_cast<int>(strnlen(str, static_cast<std::size_t>(e.maxlen)));
        std::memcpy(e.s, str, static_cast<std::size_t>(e.l));
        show(e.s, e.l);
    }
    for (;;) {
        // An answer that starts as a host path ("/srv/bbs") keeps its case.
        int keys = e.l > 0 && e.s[0] == '/' ? mode & ~KM_TOUPPER : mode;
        const int whole = getkey_whole(keys | KM_LINEEDIT);
        if (whole == KEY_DELETE) continue;  // nothing is right of the cursor
        auto key = static_cast<unsigned char>(whole);
        switch (key) {
        case K_ENTER: return finish(e, str);
        case K_CTRL_C: crlf(e); return 0;
        case K_BS:
        case K_DEL:  // a DEL: the cursor is always at the end, where it is Backspace
            if (e.l > 0) {
                --e.l;
                repeat("\b \b", 1);
            }
            break;
        case K_CTRL_X:
            repeat("\b \b", e.l);
            e.l = 0;
            break;
        case K_TAB: tab(e); break;
        case K_REDRAW:
            repeat("\b", e.l);
            show(e.s, e.l);
            break;
        case K_CENTER: return center_line(e, str);
        case K_CTRL_A:
            if ((mode & KM_CODES) && e.l <= e.maxlen - 3) append(e, static_cast<char>(key));
            break;
        case K_BELL:
            if ((mode & KM_CODES) && e.l < e.maxlen) append(e, static_cast<char>(key));
            break;
        default:
            if (key >= 0x20 && e.l < e.maxlen) append(e, static_cast<char>(key));
        }
    }
}
