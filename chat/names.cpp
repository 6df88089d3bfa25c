// Finding a user by a piece of the name, and breaking long lines for the screen.
#include <cstring>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

constexpr int NAME_READ_CAP = 50;  // a ROOMS.LST line: at most 49 characters
constexpr int SCREEN_COLUMNS = 79;
constexpr int MAX_BREAKS = 3;

std::string lowered(const std::string& s)
{
    std::string out = s;
    for (char& c : out) c = to_lower(c);
    return out;
}

// Position of the last blank before `cut`, or -1.
long last_blank_before(const char* str, std::size_t len, std::size_t cut)
{
    for (std::size_t i = cut < len ? cut : len; i > 0; --i)
        if (str[i - 1] == ' ') return static_cast<long>(i - 1);
    return -1;
}

}  // namespace

std::optional<std::string> full_name(char* pattern)
{
    for (char* p = pattern; *p; ++p) *p = to_lower(*p);
    for (int node = 1; node <= sys_nodes; ++node) {
        if (!in_telecon(node)) continue;
        std::optional<std::string> name = who_is_on_node(node);
        if (!name) continue;  // it left between the two looks
        if (lowered(*name).find(pattern) != std::string::npos) return name;
    }
    return std::nullopt;
}

std::optional<std::string> full_name2(const char* pattern)
{
    int h = nopen(rooms_file(), host::RD);
    if (h == -1) return std::nullopt;
    Stream in(h);
    char line[NAME_READ_CAP];
    while (!in.eof()) {
        if (!in.gets(line, sizeof line)) break;
        truncsp(line);
        if (lowered(line).find(pattern) != std::string::npos) return std::string(line);
    }
    return std::nullopt;
}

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
