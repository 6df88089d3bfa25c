// Menu texts with hot keys: ~X marks X as the key to press (in the high
// mnemonic colour, or in parentheses for a caller without ANSI).
#include "sdk/common/internal.h"

void mnemonics(const char* str)
{
    OutHold hold;
    bool ansi = user_misc & UM_ANSI;
    attr(mnelow);
    for (; *str; ++str) {
        if (*str == '~' && str[1]) {
            ++str;
            if (!ansi) outchar('(');
            attr(mnehigh);
            outchar(*str);
            if (!ansi) outchar(')');
            attr(mnelow);
            continue;
        }
        outchar(*str);
    }
    attr(7);
}
