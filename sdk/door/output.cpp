// The caller's terminal: every byte through outchar (line counting, the
// automatic pause, the current line kept for the hot keys), the Ctrl-A
// codes, and the ANSI form of the attribute byte.
#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

constexpr int SCREEN_COLS = 80;
// The attribute byte has blue as bit 0 and red as bit 2, ANSI the reverse: colour 1 becomes '4'
// and 4 becomes '1', while 0, 2, 5 and 7 stay the same.
const char ansi_digit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
const char pause_prompt[] = "\1_\1n\1g[Hit a key] ";

}  // namespace

void outchar(char ch)
{
    outbuf_put(ch);
    track_column(static_cast<unsigned char>(ch));
    count_line(ch);
}

void bputs(const char* str)
{
    OutHold hold;
    for (; *str; ++str) {
        if (*str != '\1') {
            outchar(*str);
            continue;
        }
        char code = *++str;
        // A lone Ctrl-A at the end must stop here, or the loop's step would run past the
        // terminator.
        if (!code || code == 'Z') break;
        ctrl_a(code);
    }
}

void center(const char* str)
{
    OutHold hold;
    int len = bstrlen(str);
    for (int i = len < SCREEN_COLS ? (SCREEN_COLS - len) / 2 : 0; i > 0; --i) outchar(' ');
    bputs(str);
}

void attr(int atr)
{
    if (!(user_misc & UM_ANSI)) return;
    auto a = static_cast<std::uint8_t>(atr);
    if (!(user_misc & UM_COLOR)) a = attr_monochrome(a);
    if (a == curatr) return;
    // Brightness and blinking are dropped only by a full reset, after which the rest is built up
    // again from 7. Going from 0x8c to 0x0a sends reset, bold, then green.
    if (((curatr & 0x08) && !(a & 0x08)) || ((curatr & 0x80) && !(a & 0x80)) || a == 7) {
        bprintf("\x1b[0m");
        curatr = 7;
    }
    if (a == 7) return;
    if ((a & 0x80) && !(curatr & 0x80)) bprintf("\x1b[5m");
    if ((a & 0x08) && !(curatr & 0x08)) bprintf("\x1b[1m");
    if ((a & 0x07) != (curatr & 0x07)) bprintf("\x1b[3%cm", ansi_digit[a & 0x07]);
    if ((a & 0x70) != (curatr & 0x70)) bprintf("\x1b[4%cm", ansi_digit[(a >> 4) & 0x07]);
    curatr = a;
}

static void repeat(char ch, int n)
{
    for (; n > 0; --n) outchar(ch);
}

static void move_right(unsigned n)
{
    if (n == 0) return;  // "\e[0C" would move one column
    if (user_misc & UM_ANSI)
        bprintf("\x1b[%uC", n);
    else
        repeat(' ', static_cast<int>(n));
}

static void clear_to_eol()
{
    if (user_misc & UM_ANSI) {
        bprintf("\x1b[K");
        return;
    }
    // Taken once beforehand, as the spaces themselves move the cursor: from column 70, ten spaces
    // and ten backspaces.
    int n = SCREEN_COLS - cursor_col;
    repeat(' ', n);
    repeat('\b', n);
}

static void wait_ms(unsigned ms)
{
    // Text still in the buffer must reach the caller before the delay, or the timing would be
    // lost.
    outbuf_flush();
    mswait(ms);
}

void ctrl_a(char code)
{
    auto c = static_cast<unsigned char>(code);
    if (c >= 0x7F) {
        // 0x7F moves by nothing, 0x84 by five columns.
        move_right(c - 127u);
        return;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (ctrl_a_colour(c)) return;
    switch (c) {
    case 'L': cls(); break;
    case 'P': pause(); break;
    case 'Q': lncntr = 0; break;
    case 'S':
        outbuf_flush();
        nodesync();
        break;
    case ',': wait_ms(100); break;
    case ';': wait_ms(500); break;
    case '.': wait_ms(2000); break;
    case '<': outchar('\b'); break;
    case '[': outchar('\r'); break;
    case ']': outchar('\n'); break;
    case '>': clear_to_eol(); break;
    case 'A': outchar('\1'); break;
    default: break;
    }
}

void cls()
{
    OutHold hold;
    // Lines not yet paused for would vanish with the clear, so the caller gets a pause first. A
    // screen just cleared has tos set and is not paused for again.
    if (lncntr > 1 && !tos) {
        lncntr = 0;
        outchar('\r');
        outchar('\n');
        pause();
    }
    if (user_misc & UM_ANSI)
        bprintf("\x1b[2J");
    else
        outchar('\f');  // the BBS machine's own screen is not ours to clear here
    tos = 1;
    lncntr = 0;
}

void pause()
{
    if (kit_ending()) {  // nobody is left to press the key
        lncntr = 0;
        return;
    }
    // The prompt brings its own colours; the attribute in force before it is put back once the
    // prompt is erased.
    std::uint8_t saved = curatr;
    // Zeroed before the prompt goes out, so that the prompt does not set off another automatic
    // pause.
    lncntr = 0;
    bputs(pause_prompt);
    outbuf_flush();
    getkey(0);
    {
        OutHold hold;
        for (int i = bstrlen(pause_prompt); i > 0; --i) rputs("\b \b");
        attr(saved);
    }
}
