// Counting what the caller sees: the printed width of a text with Ctrl-A
// codes, and the line bookkeeping of outchar (line counter, current line,
// top of screen, the automatic pause).
#include "sdk/common/internal.h"

int bstrlen(const char* str)
{
    int len = 0;
    for (; *str; ++str) {
        if (*str == '\1') {
            if (!*++str) break;
            continue;
        }
        if (*str != '\r' && *str != '\n' && *str != '\f') ++len;
    }
    return len;
}

namespace {

void keep_in_line(char ch)
{
    if (lbuflen <= 0) {
        lbuflen = 0;
        latr = curatr;
    }
    if (lbuflen >= LBUF_SIZE) lbuflen = 0;
    lbuf[lbuflen++] = ch;
}

}  // namespace

void count_line(char ch)
{
    switch (ch) {
    case '\n':
        ++lncntr;
        lbuflen = 0;
        tos = 0;
        break;
    case '\f':
        if (lncntr > 1) {
            lncntr = 0;
            outchar('\r');
            outchar('\n');
            pause();
        }
        lncntr = 0;
        lbuflen = 0;
        tos = 1;
        break;
    case '\b':
        if (lbuflen > 0) --lbuflen;
        break;
    default: keep_in_line(ch);
    }
    // A screen of fewer than two rows has no room for the pause prompt
    // (it would pause again inside its own prompt).
    if (user_rows > 1 && lncntr == user_rows - 1) {
        lncntr = 0;
        pause();
    }
}
