// A DOOR32.SYS, DOOR.SYS or DORINFO1.DEF as a BBS program might leave it (the
// first byte chooses which), read by initdata from the door's command line.
// Whatever the lines hold, the program either ends (a drop file that is not
// right) or has a caller whose name, level, node and texts are within their
// bounds.
#include <cstdio>
#include <cstring>

#include "fuzz/fuzz_env.h"
#include "sdk/quaykit.h"

namespace {

bool fits(const char* s, std::size_t cap, std::size_t longest)
{
    std::size_t n = strnlen(s, cap);
    return n < cap && n <= longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static const char* const names[] = {"door32.sys", "DOOR.SYS", "DORINFO1.DEF"};
    const fuzz::Scratch& s = fuzz::scratch();
    fuzz::begin();
    std::string path = s.node + "/" + names[data[0] % 3];
    fuzz::write_file(path, data + 1, size - 1);
    std::string prog = "murmurex";
    char* argv[] = {prog.data(), path.data()};
    bool ended = false;
    try {
        door_command_line(2, argv);
        initdata();
    } catch (const host::ExitEvent&) {
        ended = true;
    }
    if (!ended) {
        fuzz::check(user_name[0] != '\0');
        fuzz::check(node_num >= 1 && node_num <= sys_nodes);
        fuzz::check(user_level <= 127);
        fuzz::check(nodefile < 0);  // the node data comes later, with its directory
    }
    fuzz::check(fits(user_name, sizeof user_name, MAX_NAME));
    fuzz::check(fits(user_realname, sizeof user_realname, 25));
    for (const char* t : {sys_name, sys_op}) fuzz::check(fits(t, 41, 40));
    fuzz::check(fits(user_phone, sizeof user_phone, 12));
    fuzz::check(fits(user_location, sizeof user_location, 30));
    fuzz::check(fits(node_dir, sizeof node_dir, DIR_CAP - 1));
    std::remove(path.c_str());
    fuzz::end();
    return 0;
}
