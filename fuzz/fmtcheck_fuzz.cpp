// The format checker: a text it lets through is used as a printf format
// with the arguments of its slot, so each of its conversions must take the
// next of those arguments (a text may leave out the last ones).
// Each text it accepts is formatted here with them; the address and
// undefined-behaviour checkers catch a conversion that reads anything else.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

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

const char* const signatures[] = {"", "s", "ss", "sss", "i", "is", "si", "ii"};

void format(const char* fmt, const std::string& sig)
{
    char out[512];
    const char* a = "Ann";
    const char* b = "hello";
    const char* c = "Bob";
    if (sig == "")
        apply(out, sizeof out, fmt);
    else if (sig == "s")
        apply(out, sizeof out, fmt, a);
    else if (sig == "ss")
        apply(out, sizeof out, fmt, a, b);
    else if (sig == "sss")
        apply(out, sizeof out, fmt, a, b, c);
    else if (sig == "i")
        apply(out, sizeof out, fmt, -7);
    else if (sig == "is")
        apply(out, sizeof out, fmt, 12, a);
    else if (sig == "si")
        apply(out, sizeof out, fmt, a, 12);
    else if (sig == "ii")
        apply(out, sizeof out, fmt, 1, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string sig = signatures[in.ConsumeIntegralInRange<std::size_t>(0, std::size(signatures) - 1)];
    std::string fmt = in.ConsumeRemainingBytesAsString();
    fmt.erase(std::find(fmt.begin(), fmt.end(), '\0'), fmt.end());
    if (!format_fits(fmt.c_str(), sig.c_str())) return 0;
    // Counting the conversions the checker let through: each one takes an
    // argument, so there are no more than the signature has.
    std::size_t conversions = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') continue;
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            ++i;
            continue;
        }
        ++conversions;
    }
    fuzz::check(conversions <= sig.size());
    format(fmt.c_str(), sig);
    return 0;
}
