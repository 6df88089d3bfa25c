// Formatted and raw output for the caller, and plain formatted texts on
// standard output.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

constexpr int PRINTF_CAP = 1024;  // bprintf and rprintf format into this much

}  // namespace

void rputs(const char* str)
{
    OutHold hold;
    for (; *str; ++str) outchar(*str);
}

// Formats into the fixed buffer; the length of what fits, or -1.
static int format_line(char (&buf)[PRINTF_CAP], const char* fmt, va_list ap)
{
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return -1;
    return n < PRINTF_CAP ? n : PRINTF_CAP - 1;
}

int vbprintf(const char* fmt, va_list ap)
{
    char buf[PRINTF_CAP];
    int n = format_line(buf, fmt, ap);
    if (n > 0) bputs(buf);
    return n;
}

int bprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vbprintf(fmt, ap);
    va_end(ap);
    return n;
}

int rprintf(const char* fmt, ...)
{
    char buf[PRINTF_CAP];
    va_list ap;
    va_start(ap, fmt);
    int n = format_line(buf, fmt, ap);
    va_end(ap);
    if (n > 0) rputs(buf);
    return n;
}

int sprint(const char* fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), fmt, again);
        host::sys().stdout_write(text.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return n;
}
