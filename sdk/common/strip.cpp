// Removal of the Ctrl-A codes that a caller may not type into a line.
#include <cstring>
#include "sdk/common/internal.h"

namespace {

constexpr char CTRL_A = '\1';
constexpr unsigned COUNT_MAX = 255;  // the count is one byte; it stops there

// Colours, attributes, clear screen, pause and line-counter reset.  Waits,
// cursor and line controls, a literal 0x01, node sync, end of text and the
// cursor-right bytes are not for callers.
bool typable_code(unsigned char code)
{
    if (code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 'a' + 'A');
    if (code >= '0' && code <= '7') return true;
    switch (code) {
    case '-':
    case '_':
    case 'B':
    case 'C':
    case 'G':
    case 'H':
    case 'I':
    case 'K':
    case 'L':
    case 'M':
    case 'N':
    case 'P':
    case 'Q':
    case 'R':
    case 'W':
    case 'Y': return true;
    default: return false;
    }
}

}  // namespace

std::uint8_t stripattr(char* strin)
{
    unsigned found = 0;
    char* out = strin;
    for (const char* in = strin; *in; ++in) {
        if (*in != CTRL_A) {
            *out++ = *in;
            continue;
        }
        if (found < COUNT_MAX) ++found;
        char code = in[1];
        if (!code) break;  // a 0x01 at the very end is dropped
        if (typable_code(static_cast<unsigned char>(code))) {
            *out++ = CTRL_A;
            *out++ = code;
        }
        ++in;
    }
    *out = 0;
    return static_cast<std::uint8_t>(found);
}

int centre_line_into(char* str, char* line, int maxlen)
{
    stripattr(line);
    int len = static_cast<int>(std::strlen(line));
    int pad = (maxlen - bstrlen(line)) / 2;
    if (pad > maxlen - len) pad = maxlen - len;
    if (pad < 0) pad = 0;
    std::memset(str, ' ', static_cast<std::size_t>(pad));
    std::memcpy(str + pad, line, static_cast<std::size_t>(len));
    str[pad + len] = 0;
    return pad + len;
}

void strip_screen_codes(char* text)
{
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (*in != CTRL_A || !in[1]) {
            *out++ = *in;
            continue;
        }
        const char code = *++in;  // a pair: the 0x01 and its code
        if (code == 'P' || code == 'p' || code == 'L' || code == 'l') continue;
        *out++ = CTRL_A;
        *out++ = code;
    }
    *out = 0;
}
