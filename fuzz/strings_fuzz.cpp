// STRINGS.DAT as a sysop might write it: every slot within its buffer, and
// every slot used as a format takes exactly the arguments of its slot; each
// is formatted here as the chat formats it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "chat/murmurex.h"
#include "fuzz/fuzz_env.h"

namespace {

// As the chat formats a checked text: through a va_list.
void apply(char* out, std::size_t n, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out, n, fmt, ap);
    va_end(ap);
}

void format_as_the_chat_does(const char* fmt, const char* sig)
{
    char out[1024];
    const char* a = "Ann";
    const char* b = "Bob";
    const char* c = "hello there";
    if (!std::strcmp(sig, ""))
        apply(out, sizeof out, fmt);
    else if (!std::strcmp(sig, "s"))
        apply(out, sizeof out, fmt, a);
    else if (!std::strcmp(sig, "ss"))
        apply(out, sizeof out, fmt, a, c);
    else if (!std::strcmp(sig, "sss"))
        apply(out, sizeof out, fmt, a, b, c);
    else if (!std::strcmp(sig, "i"))
        apply(out, sizeof out, fmt, 7);
    else if (!std::strcmp(sig, "is"))
        apply(out, sizeof out, fmt, 7, a);
    else
        fuzz::check(false);  // a signature this target does not know
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Scratch& s = fuzz::scratch();
    fuzz::begin();
    fuzz::write_file(s.home + "/STRINGS.DAT", data, size);
    get_strings();
    for (int n = 1; n <= NUM_STRINGS; ++n) {
        fuzz::check(l[n] != nullptr && strnlen(l[n], STRING_CAP) < STRING_CAP);
        const char* sig = string_signature(n);
        if (!sig) continue;
        fuzz::check(format_fits(l[n], sig));
        format_as_the_chat_does(l[n], sig);
    }
    fuzz::check(yesno_prompt == l[56] && noyes_prompt == l[57]);
    free_strings();
    fuzz::end();
    return 0;
}
