// CHANNELS.DAT as a sysop might write it: at most 99 entries, each name a
// trimmed string within its buffer, entry 0 in the shared directory and
// entry i in <shared>\iCHAN.
#include <cstdio>
#include <cstring>

#include "chat/murmurex.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Scratch& s = fuzz::scratch();
    fuzz::begin();
    fuzz::write_file(s.home + "/CHANNELS.DAT", data, size);
    std::string root = fuzz::dos(s.shared, true);
    std::snprintf(mrx_root, sizeof mrx_root, "%s", root.c_str());
    start_in(main_channel());
    load_channels();
    fuzz::check(num_of_rooms >= 1 && num_of_rooms <= MAX_CHANNELS);
    for (int i = 0; i < MAX_CHANNELS; ++i) {
        if (i >= num_of_rooms) {
            fuzz::check(channel[i] == nullptr);
            continue;
        }
        const channel_s* c = channel[i];
        fuzz::check(c != nullptr);
        std::size_t n = strnlen(c->name, sizeof c->name);
        fuzz::check(n < sizeof c->name);
        fuzz::check(n == 0 || (static_cast<unsigned char>(c->name[n - 1]) > ' ' && !std::strchr(c->name, '\t')));
        char want[PATH_CAP];
        if (i == 0)
            std::snprintf(want, sizeof want, "%s", mrx_root);
        else
            std::snprintf(want, sizeof want, "%s%dCHAN", mrx_root, i);
        fuzz::check(std::strcmp(c->dir, want) == 0);
    }
    free_channels();
    fuzz::end();
    return 0;
}
