// Copies of a whisper for the sysops in the channel.
#include <cstdlib>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

constexpr int SYSOP_LEVEL = 90;
constexpr int NAME_CAP = 30;   // line 1: at most 29 characters
constexpr int LEVEL_CAP = 7;   // line 2: at most 6 characters

struct presence_s {
    char name[NAME_CAP];
    char level[LEVEL_CAP];
};

bool read_presence(int node, presence_s* p)
{
    int h = nopen(on_path(node).c_str(), host::RD);
    if (h == -1) return false;
    p->name[0] = p->level[0] = '\0';
    Stream in(h);
    in.gets(p->name, sizeof p->name);
    in.gets(p->level, sizeof p->level);
    in.close();
    truncsp(p->name);
    truncsp(p->level);
    return true;
}

}  // namespace

void print_to_ops(const char* text, const char* name)
{
    for (int node = 1; node <= sys_nodes; ++node) {
        if (node == node_num || !in_telecon(node)) continue;
        presence_s p;
        if (!read_presence(node, &p)) continue;
        if (eq_nocase(p.name, name)) continue;
        if (std::strtol(p.level, nullptr, 10) >= SYSOP_LEVEL) scputnmsg(node, text);
    }
}
