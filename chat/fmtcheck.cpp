// Checks that a text from a sysop's file may be used as a printf format with
// the arguments its slot receives: every conversion must take exactly the
// next argument of the signature, and nothing may read or write anything else.
// A text may leave out the last values (a translation without the name):
// printf ignores the arguments that no conversion takes.
#include "chat/murmurex.h"
#include "sdk/ascii.h"

namespace {

// A width or precision above this would make one slot's output cost more
// than the text can show (and seconds of processor time per line).
constexpr long FIELD_MAX = 255;

// Skips the digits of a width or precision; false when their value is
// above FIELD_MAX.
bool field(const char*& p)
{
    long v = 0;
    for (; is_digit(*p); ++p)
        if ((v = v * 10 + (*p - '0')) > FIELD_MAX) return false;
    return true;
}

// Flags that are defined for the conversion: a text takes only '-', a
// number also '+', ' ' and '0' ('#' with %s or %d is undefined).
bool flag_allowed(char flag, char conv)
{
    if (flag == '-') return true;
    return conv == 'i' && (flag == '+' || flag == ' ' || flag == '0');
}

// Parses one conversion after its '%'; returns the signature letter it
// takes ('s' or 'i'), or 0 when it fits no argument.  *p is moved past it.
char conversion(const char*& p)
{
    const char* flags = p;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '0' || *p == '#') ++p;
    const char* flags_end = p;
    if (!field(p)) return 0;
    if (*p == '.') {
        ++p;
        if (!field(p)) return 0;
    }
    // '*' (an int taken from the arguments), length modifiers, %n, %p and
    // every other conversion fit no slot.
    char conv = 0;
    if (*p == 's')
        conv = 's';
    else if (*p == 'd' || *p == 'i')
        conv = 'i';
    if (conv == 0) return 0;
    ++p;
    for (const char* f = flags; f < flags_end; ++f)
        if (!flag_allowed(*f, conv)) return 0;
    return conv;
}

}  // namespace

bool format_fits(const char* fmt, const char* sig)
{
    if (fmt == nullptr || sig == nullptr) return false;
    const char* p = fmt;
    const char* next = sig;
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        char got = conversion(p);
        if (got == 0 || *next != got) return false;
        ++next;
    }
    return true;
}
