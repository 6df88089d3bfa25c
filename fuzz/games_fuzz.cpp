// GAMES.DAT as the installer or a sysop might write it: at most 25 pairs,
// each text trimmed and within its buffer; the first byte of the input picks
// the node number that replaces the star of a command line.
#include <cstring>

#include "chat/murmurex.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const fuzz::Scratch& s = fuzz::scratch();
    fuzz::begin();
    node_num = data[0];
    fuzz::write_file(s.home + "/GAMES.DAT", data + 1, size - 1);
    load_games();
    for (const games_s& g : games) {
        for (const char* t : {g.exec, g.display}) {
            std::size_t n = strnlen(t, PATH_CAP);
            fuzz::check(n < PATH_CAP);
            fuzz::check(n == 0 || static_cast<unsigned char>(t[n - 1]) > ' ');
        }
    }
    fuzz::end();
    return 0;
}
