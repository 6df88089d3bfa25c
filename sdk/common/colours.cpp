// The attribute codes both forms perform the same way: the Ctrl-A colour
// codes and the monochrome mapping of an attribute.
#include <cstdint>

#include "sdk/common/internal.h"

std::uint8_t attr_monochrome(std::uint8_t a)
{
    if (a & 0x07) a |= 0x07;
    if (a & 0x70) a |= 0x70;
    // Both fields full would be white on white, so the foreground goes black; bits 0x08 and 0x80
    // survive: 0x1E becomes 0x1F, 0x7F, then 0x78.
    if ((a & 0x77) == 0x77) a &= ~0x07;
    return a;
}

namespace {

void foreground(int colour)
{
    // Only the three foreground bits change, so high intensity, background and blink set by
    // earlier codes stay.
    attr((curatr & ~0x07) | colour);
}

void background(int colour)
{
    attr((curatr & ~0x70) | (colour << 4));
}

}  // namespace

bool ctrl_a_colour(unsigned char c)
{
    switch (c) {
    case 'K': foreground(0); break;
    case 'R': foreground(4); break;
    case 'G': foreground(2); break;
    case 'Y': foreground(6); break;
    case 'B': foreground(1); break;
    case 'M': foreground(5); break;
    case 'C': foreground(3); break;
    case 'W': foreground(7); break;
    case '0': background(0); break;
    // Digits follow the ANSI colour order, where 1 is red, but red is 4 in the attribute, so 1 and
    // 4 trade places, as do 3 and 6.
    case '1': background(4); break;
    case '2': background(2); break;
    case '3': background(6); break;
    case '4': background(1); break;
    case '5': background(5); break;
    case '6': background(3); break;
    case '7': background(7); break;
    case 'H': attr(curatr | 0x08); break;
    case 'I': attr(curatr | 0x80); break;
    case 'N': attr(7); break;
    case '-':
        // A plain foreground such as 0x04 is kept; intensity, background or blink resets
        // everything to 7.
        if (curatr & 0xF8) attr(7);
        break;
    case '_':
        // Unlike '-', intensity alone does not reset: 0x0C stays, 0x1C becomes 7.
        if (curatr & 0xF0) attr(7);
        break;
    default: return false;
    }
    return true;
}
