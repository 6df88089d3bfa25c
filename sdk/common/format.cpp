// Formatted and raw output, column counting, menus with hot keys, plain
// texts on standard output, and the collection of one text's bytes for the
// caller into a single write.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

constexpr int PRINTF_CAP = 1024;  // bprintf and rprintf format into this much

}  // namespace

char outbuf_held[OUTBUF_CAP];
std::size_t outbuf_len = 0;
int outbuf_depth = 0;

void outbuf_flush()
{
    if (outbuf_len == 0) return;
    std::size_t n = outbuf_len;
    outbuf_len = 0;
    host::sys().caller_write(outbuf_held, n);
}

OutHold::OutHold()
{
    ++outbuf_depth;
}

OutHold::~OutHold()
{
    if (--outbuf_depth == 0) outbuf_flush();
}

void rputs(const char* str)
{
    OutHold hold;
    for (; *str; ++str) outchar(*str);
}

// Formats into the fixed buffer; the length of what fits, or -1.
static int format_line(char (&buf)[PRINTF_CAP], const char* fmt, va_list ap)
{
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return -1;
    return n < PRINTF_CAP ? n : PRINTF_CAP - 1;
}

int vbprintf(const char* fmt, va_list ap)
{
    char buf[PRINTF_CAP];
    int n = format_line(buf, fmt, ap);
    if (n > 0) bputs(buf);
    return n;
}

int bprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vbprintf(fmt, ap);
    va_end(ap);
    return n;
}

int rprintf(const char* fmt, ...)
{
    char buf[PRINTF_CAP];
    va_list ap;
    va_start(ap, fmt);
    int n = format_line(buf, fmt, ap);
    va_end(ap);
    if (n > 0) rputs(buf);
    return n;
}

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

void mnemonics(const char* str)
{
    OutHold hold;
    bool ansi = user_misc & UM_ANSI;
    attr(mnelow);
    for (; *str; ++str) {
        if (*str == '~' && str[1]) {
            ++str;
            if (!ansi) outchar('(');
            attr(mnehigh);
            outchar(*str);
            if (!ansi) outchar(')');
            attr(mnelow);
            continue;
        }
        outchar(*str);
    }
    attr(7);
}

int sprint(const char* fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), fmt, again);
        host::sys().stdout_write(text.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return n;
}

std::uint8_t attr_monochrome(std::uint8_t a)
{
    if (a & 0x07) a |= 0x07;
    if (a & 0x70) a |= 0x70;
    if ((a & 0x77) == 0x77) a &= ~0x07;
    return a;
}

namespace {

void foreground(int colour)
{
    attr((curatr & ~0x07) | colour);
}

void background(int colour)
{
    attr((curatr & ~0x70) | (colour << 4));
}

}  // namespace

bool ctrl_a_colour(unsigned char c)
{
    switch (c) {
    case 'K': foreground(0); break;
    case 'R': foreground(4); break;
    case 'G': foreground(2); break;
    case 'Y': foreground(6); break;
    case 'B': foreground(1); break;
    case 'M': foreground(5); break;
    case 'C': foreground(3); break;
    case 'W': foreground(7); break;
    case '0': background(0); break;
    case '1': background(4); break;
    case '2': background(2); break;
    case '3': background(6); break;
    case '4': background(1); break;
    case '5': background(5); break;
    case '6': background(3); break;
    case '7': background(7); break;
    case 'H': attr(curatr | 0x08); break;
    case 'I': attr(curatr | 0x80); break;
    case 'N': attr(7); break;
    case '-':
        if (curatr & 0xF8) attr(7);
        break;
    case '_':
        if (curatr & 0xF0) attr(7);
        break;
    default: return false;
    }
    return true;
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
    default:
        keep_in_line(ch);
    }
    // A screen of fewer than two rows has no room for the pause prompt
    // (it would pause again inside its own prompt).
    if (user_rows > 1 && lncntr == user_rows - 1) {
        lncntr = 0;
        pause();
    }
}
