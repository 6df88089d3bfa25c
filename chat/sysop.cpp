// Copies of a whisper for the sysops in the channel.
#include <cstdlib>

#include "chat/murmurex.h"

void print_to_ops(const char* text, const char* name)
{
    for (int node = 1; node <= sys_nodes; ++node) {
        if (node == node_num || !in_telecon(node)) continue;
        std::optional<Presence> p = read_presence(node);
        if (!p) continue;
        if (eq_nocase(p->name.c_str(), name)) continue;
        // The kit's sysop test, on the level the other node wrote.  The ON
        // file holds the level as a signed byte, so a level of 128 to 255
        // comes back as -128 to -1 and stands for its byte.
        long level = std::strtol(p->level.c_str(), nullptr, 10);
        if (level < 0 && level >= -128) level += 256;
        if (level >= sysop_level) scputnmsg(node, text);
    }
}
