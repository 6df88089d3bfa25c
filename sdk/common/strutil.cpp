// String routines of the kit: trimming, path backslashes, numbers.
#include <cstring>

#include "sdk/common/internal.h"

// Cuts the text at its first TAB, then drops trailing blanks and control
// bytes (everything of value 0x20 or below).
void truncsp(char* str)
{
    char* tab = std::strchr(str, '\t');
    if (tab) *tab = 0;
    std::size_t len = std::strlen(str);
    while (len && static_cast<unsigned char>(str[len - 1]) <= ' ') --len;
    str[len] = 0;
}

// Appends a backslash to a non-empty path that does not end in one.  The
// buffer must have room for one more byte.
void backslash(char* str)
{
    std::size_t len = std::strlen(str);
    if (len && str[len - 1] != '\\') {
        str[len] = '\\';
        str[len + 1] = 0;
    }
}

// The value in decimal with a comma between groups of three digits
// ("1,000,001").  str needs room for 14 bytes.
char* ultoac(std::uint32_t l, char* str)
{
    char digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + l % 10);
        l /= 10;
    } while (l);
    int out = 0;
    for (int i = n - 1; i >= 0; --i) {
        str[out++] = digits[i];
        if (i && i % 3 == 0) str[out++] = ',';
    }
    str[out] = 0;
    return str;
}

static int hexdigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the hexadecimal digits at the start of the text; the first
// byte that is no hexadecimal digit (the terminator, a space) ends it.
std::uint32_t ahtoul(const char* str)
{
    std::uint32_t val = 0;
    for (int d; (d = hexdigit(*str)) >= 0; ++str) val = val * 16 + static_cast<std::uint32_t>(d);
    return val;
}
