// ACTIONS.LST as a sysop might write it: at most 164 actions, every text
// within its buffer, and every text that is used as a format takes exactly
// the names it is given (the others are marked to be shown literally).
#include <cstdio>
#include <cstring>

#include "chat/murmurex.h"
#include "fuzz/fuzz_env.h"

namespace {

template <std::size_t N> bool fits(const char (&s)[N])
{
    return strnlen(s, N) < N;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Scratch& s = fuzz::scratch();
    fuzz::begin();
    fuzz::write_file(s.home + "/ACTIONS.LST", data, size);
    get_actions();
    fuzz::check(num_of_actions >= 0 && num_of_actions < MAX_ACTIONS);
    char out[1024];
    for (int i = 0; i < MAX_ACTIONS; ++i) {
        const actions* a = action[i];
        if (i >= num_of_actions) {
            fuzz::check(a == nullptr);
            continue;
        }
        fuzz::check(fits(a->action_word) && fits(a->response) && fits(a->all) && fits(a->others) && fits(a->reciever));
        // The uses the chat makes of the texts that are formats.
        if (!a->all_literal) std::snprintf(out, sizeof out, a->all, "Ann");
        if (!a->others_literal) std::snprintf(out, sizeof out, a->others, "Ann", "Bob");
        if (!a->reciever_literal) std::snprintf(out, sizeof out, a->reciever, "Ann");
    }
    free_actions();
    fuzz::check(num_of_actions == 0 && action[0] == nullptr);
    fuzz::end();
    return 0;
}
