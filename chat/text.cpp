// Text for the screen: long lines broken at blanks, runs of blanks, line
// ends, and names lowered for a search by a piece of them.
#include <cstring>

#include "chat/murmurex.h"
#include "platform/host.h"

std::string lowered(const std::string& s)
{
    std::string out = s;
    for (char& c : out) c = to_lower(c);
    return out;
}

namespace {

constexpr int SCREEN_COLUMNS = 79;
constexpr int MAX_BREAKS = 3;

// Position of the last blank before `cut`, or -1.
long last_blank_before(const char* str, std::size_t len, std::size_t cut)
{
    for (std::size_t i = cut < len ? cut : len; i > 0; --i)
        if (str[i - 1] == ' ') return static_cast<long>(i - 1);
    return -1;
}

}  // namespace

char* rollover(char* str, std::size_t cap)
{
    int extra = 0;
    for (int round = 1; round <= MAX_BREAKS; ++round) {
        const int limit = SCREEN_COLUMNS * round;
        if (bstrlen(str) < limit) break;
        std::size_t len = std::strlen(str);
        for (std::size_t i = static_cast<std::size_t>(limit - SCREEN_COLUMNS); i < len; ++i) {
            if (str[i] != '\1') continue;
            extra += 2;
            ++i;  // the code byte
        }
        long blank = last_blank_before(str, len, static_cast<std::size_t>(limit + extra));
        if (blank < 0 || len + 2 > cap) break;
        std::memmove(str + blank + 2, str + blank + 1, len - blank);  // with the terminator
        str[blank] = '\r';
        str[blank + 1] = '\n';
    }
    return str;
}

void space(int n)
{
    for (int i = 0; i < n; ++i) bputs(" ");
}

void crlf()
{
    outchar('\r');
    outchar('\n');
}
