// The caller's terminal: attribute sequences, Ctrl-A codes, line counting
// and the automatic pause, screen clearing, menus, and how the bytes are
// handed to the caller.
#include <string>
#include <vector>

#include "sdk/common/internal.h"
#include "tests/sdk/output_fixture.h"

namespace {

using Output = KitTerminal;

// The start of an escape sequence; a case adds the rest, so ESC + "0m" is the reset that puts a
// terminal back to its normal colours.
const std::string ESC = "\x1b[";
// The pause as a caller without ANSI sees it: twelve columns of prompt, counting the space at its
// end, then twelve erasures that leave the line empty.
const std::string PLAIN_PAUSE = "[Hit a key] " + erase(12);

// One change of attribute. In the attribute byte the low three bits are the foreground, 0x08 is
// bright, 0x70 the background and 0x80 blink. Colours are in PC order, where 1 is blue and 4 is
// red, while ANSI has them the other way round, so foreground 4 is sent as 31 and background 1 as
// 44.
struct AttrCase {
    std::uint8_t misc;
    std::uint8_t from;
    int to;
    std::string bytes;
    std::uint8_t after;
};

// ANSI cannot switch off bright or blink alone here, so losing either costs a reset, and whatever
// the reset wiped is sent again. Going from 0x0E to 0x06 drops bright: first 0m, then 33m, because
// the reset also took the yellow away. From 0x9F to 0x1F blink goes, bright and the blue
// background are rebuilt, and white needs no code because the reset already gives it.
TEST_F(Output, AttrSendsOnlyTheSequencesThatChangeSomething)
{
    const std::uint8_t colour = UM_ANSI | UM_COLOR, mono = UM_ANSI;
    // A mono caller gets black on white for a background other than black, so 0x1F is stored as
    // 0x78; with a black background the foreground becomes white, so 0x02 is stored as 0x07 and
    // sends nothing. Without UM_ANSI nothing is sent and curatr keeps its old value, even when
    // UM_COLOR is set.
    const std::vector<AttrCase> cases = {
        {colour, 0x0F, 0x07, ESC + "0m", 0x07},
        {colour, 0x0F, 0x0E, ESC + "33m", 0x0E},
        {colour, 0x0E, 0x06, ESC + "0m" + ESC + "33m", 0x06},
        {colour, 0x07, 0x9C, ESC + "5m" + ESC + "1m" + ESC + "31m" + ESC + "44m", 0x9C},
        {colour, 0x9F, 0x1F, ESC + "0m" + ESC + "1m" + ESC + "44m", 0x1F},
        {colour, 0x1E, 0x1E, "", 0x1E},
        {colour, 0x00, 0x07, ESC + "0m", 0x07},
        {colour, 0x47, 0x07, ESC + "0m", 0x07},
        {mono, 0x07, 0x1F, ESC + "1m" + ESC + "30m" + ESC + "47m", 0x78},
        {mono, 0x07, 0x02, "", 0x07},
        {mono, 0x07, 0x0A, ESC + "1m", 0x0F},
        {mono, 0x07, 0x40, ESC + "30m" + ESC + "47m", 0x70},
        {0, 0x07, 0x1F, "", 0x07},
        {UM_COLOR, 0x07, 0x0E, "", 0x07},
    };
    for (const auto& c : cases) {
        user_misc = c.misc;
        curatr = c.from;
        attr(c.to);
        EXPECT_EQ(fake.take_out(), c.bytes) << std::hex << int(c.from) << " -> " << c.to;
        EXPECT_EQ(curatr, c.after) << std::hex << int(c.from) << " -> " << c.to;
    }
}

// The line buffer holds the escape sequences as well as the text, while latr keeps the attribute
// from before them. The two together are enough to draw the line again: start from 0x07, then
// replay the bytes.
TEST_F(Output, AttrSequencesAreKeptInTheLineBuffer)
{
    ansi_colour();
    attr(0x1F);
    EXPECT_EQ(std::string(lbuf, lbuflen), ESC + "1m" + ESC + "44m");
    EXPECT_EQ(latr, 0x07);
}

// One code letter, given without its Ctrl-A, and the curatr values before and after it.
struct CodeCase {
    char code;
    std::uint8_t from;
    std::string bytes;
    std::uint8_t after;
};

// A foreground code replaces only the low three bits, so 'W' turns 0x0A into 0x0F and bright
// survives; a background code replaces only 0x70, so '0' turns 0x4F into 0x0F.
TEST_F(Output, CtrlACodesForAnAnsiColourCaller)
{
    // '-' resets 0x0F, which is bright, but leaves plain 0x03 alone; '_' resets 0x17 for its
    // background but leaves 0x0F alone. Codes from 0x80 up move the cursor right by the code less
    // 0x7F: 0x85 gives 6 columns and 0xFF gives 128, while 0x7F itself does nothing. Unknown codes
    // are swallowed.
    const std::vector<CodeCase> cases = {
        {'K', 0x07, ESC + "30m", 0x00},
        {'R', 0x07, ESC + "31m", 0x04},
        {'G', 0x07, ESC + "32m", 0x02},
        {'Y', 0x07, ESC + "33m", 0x06},
        {'B', 0x07, ESC + "34m", 0x01},
        {'M', 0x07, ESC + "35m", 0x05},
        {'C', 0x07, ESC + "36m", 0x03},
        {'W', 0x0A, ESC + "37m", 0x0F},
        {'0', 0x4F, ESC + "40m", 0x0F},
        {'1', 0x07, ESC + "41m", 0x47},
        {'2', 0x07, ESC + "42m", 0x27},
        {'3', 0x07, ESC + "43m", 0x67},
        {'4', 0x07, ESC + "44m", 0x17},
        {'5', 0x07, ESC + "45m", 0x57},
        {'6', 0x07, ESC + "46m", 0x37},
        {'7', 0x07, ESC + "47m", 0x77},
        {'H', 0x07, ESC + "1m", 0x0F},
        {'I', 0x07, ESC + "5m", 0x87},
        {'N', 0x1F, ESC + "0m", 0x07},
        {'-', 0x0F, ESC + "0m", 0x07},
        {'-', 0x03, "", 0x03},
        {'_', 0x0F, "", 0x0F},
        {'_', 0x17, ESC + "0m", 0x07},
        {'r', 0x0F, ESC + "31m", 0x0C},
        {'h', 0x04, ESC + "1m", 0x0C},
        {'L', 0x07, ESC + "2J", 0x07},
        {'<', 0x07, "\b", 0x07},
        {'[', 0x07, "\r", 0x07},
        {']', 0x07, "\n", 0x07},
        {'>', 0x07, ESC + "K", 0x07},
        {'A', 0x07, "\001", 0x07},
        {'a', 0x07, "\001", 0x07},
        {'\x85', 0x07, ESC + "6C", 0x07},
        {'\xFF', 0x07, ESC + "128C", 0x07},
        {'\x7F', 0x07, "", 0x07},
        {'Z', 0x07, "", 0x07},
        {'?', 0x07, "", 0x07},
        {'\x1b', 0x07, "", 0x07},
    };
    for (const auto& c : cases) {
        ansi_colour();
        curatr = c.from;
        ctrl_a(c.code);
        // char may be signed, so without the cast to unsigned char a code such as 0x85 would be
        // reported as a negative number.
        EXPECT_EQ(fake.take_out(), c.bytes) << "code " << int(static_cast<unsigned char>(c.code));
        EXPECT_EQ(curatr, c.after) << "code " << int(static_cast<unsigned char>(c.code));
    }
}

// Colour codes send nothing to this caller and leave curatr at 0. The cursor codes still work, but
// with plain characters: a form feed clears the screen, and spaces stand in for moving right.
TEST_F(Output, CtrlACodesForAPlainCallerSendNoEscapes)
{
    const std::string all_colours = "KRGYBMCW01234567HIN-_";
    for (char code : all_colours) {
        ctrl_a(code);
        EXPECT_EQ(fake.take_out(), "") << code;
    }
    EXPECT_EQ(curatr, 0);
    const std::vector<std::pair<char, std::string>> cases = {
        {'L', "\f"},   {'\x85', std::string(6, ' ')},
        {'\x80', " "}, {'<', "\b"},
        {'[', "\r"},   {']', "\n"},
        {'A', "\001"}, {'>', std::string(79, ' ') + std::string(79, '\b')},
    };
    for (const auto& [code, bytes] : cases) {
        // What '>' sends depends on the column, so the cursor is put back to the first one: from
        // there it takes 79 spaces and 79 backspaces.
        cursor_col = 1;
        ctrl_a(code);
        EXPECT_EQ(fake.take_out(), bytes) << "code " << int(static_cast<unsigned char>(code));
    }
}

struct ColumnCase {
    std::string before;  // text shown first
    std::string shown;  // its bytes
    int n;  // spaces (and backspaces) that clear the rest of the line
};

// Clearing sends 80 less cursor_col spaces and as many backspaces, which leaves column 80
// unwritten. After "abc" the column is 4, so 76 are sent. Backspaces stop at column 1, a line feed
// alone also counts as a return to column 1, and text past the edge gives 0 rather than a negative
// count or a wrapped column.
TEST_F(Output, ClearToEndOfLineWithoutAnsiFollowsTheCursor)
{
    const std::vector<ColumnCase> cases = {
        {"abc", "abc", 76},
        {"abc\r", "abc\r", 79},
        {"ab\b", "ab\b", 78},
        {"\b\b", "\b\b", 79},
        {"abc\n", "abc\n", 79},
        {"\001"
         "\x84"
         "x",
         "     x", 73},
        {std::string(78, 'x'), std::string(78, 'x'), 1},
        {std::string(79, 'x'), std::string(79, 'x'), 0},
        {std::string(120, 'x'), std::string(120, 'x'), 0},
    };
    for (const auto& c : cases) {
        cursor_col = 1;
        bputs((c.before + "\001>").c_str());
        EXPECT_EQ(fake.take_out(), c.shown + std::string(c.n, ' ') + std::string(c.n, '\b')) << c.before;
    }
}

TEST_F(Output, CodeQRestartsTheLineCount)
{
    lncntr = 5;
    bputs("\001Q");
    EXPECT_EQ(lncntr, 0);
}

// The byte after a Ctrl-A is always consumed, so a second Ctrl-A is taken as an unknown code and
// only the x is shown. A Ctrl-A at the very end has no code to read and is dropped. The case of
// the letter matters for Z, unlike for the colour codes.
TEST_F(Output, TextEndsAtUpperCaseZOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab\001Zcd", "ab"}, {"ab\001zcd", "abcd"}, {"ab\001", "ab"}, {"\001Aab", "\001ab"}, {"\001\001x", "x"},
    };
    for (const auto& [text, bytes] : cases) {
        bputs(text.c_str());
        EXPECT_EQ(fake.take_out(), bytes) << text;
    }
}

// A Ctrl-A and its code count as nothing, even a code that moves the cursor, and the count runs on
// past a Z where bputs would stop. Tab and bell count as one column each, while form feed, return
// and line feed count as none.
TEST_F(Output, BstrlenCountsColumns)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"\001h\001cHello\r\n", 5},
        {"\001\x85", 0},
        {"a\tb\a", 4},
        {"\f\r\n", 0},
        {"x\001", 1},
        {"\001Zabc", 3},
        {"\xB0\xB1", 2},
        {"", 0},
    };
    for (const auto& [text, len] : cases) EXPECT_EQ(bstrlen(text.c_str()), len) << text;
}

// The padding is 80 less the visible length, halved and rounded down: 3 columns give 77 / 2 = 38.
// A text of 79 or more gets none.
TEST_F(Output, CenterPadsHalfTheFreeColumns)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"0123456789", 35},        {"\001h\001c0123456789", 35}, {"abc", 38},
        {std::string(78, 'x'), 1}, {std::string(79, 'x'), 0},    {std::string(90, 'x'), 0},
    };
    for (const auto& [text, spaces] : cases) {
        center(text.c_str());
        // The coded text opens with two codes of two bytes each, which this plain caller does not
        // receive.
        std::string visible = text[0] == '\001' ? text.substr(4) : text;
        EXPECT_EQ(fake.take_out(), std::string(spaces, ' ') + visible) << text;
    }
}

// A backspace takes the last byte out of the buffer, so "ab\bc" is kept as "ac". A colour change
// in mid-line is appended but leaves latr at the attribute the line began with; the line feed then
// empties the buffer. The form feed comes after only one counted line, so it needs no key, and tos
// stays set until the next line feed.
TEST_F(Output, LineBufferHoldsTheBytesSinceTheLastLineFeed)
{
    ansi_colour();
    curatr = 0x0E;
    bputs("ab\bc");
    EXPECT_EQ(std::string(lbuf, lbuflen), "ac");
    EXPECT_EQ(latr, 0x0E);
    bputs("\001n");
    EXPECT_EQ(std::string(lbuf, lbuflen), "ac" + ESC + "0m");
    EXPECT_EQ(latr, 0x0E);
    bputs("\r\n");
    EXPECT_EQ(lbuflen, 0);
    EXPECT_EQ(lncntr, 1);
    bputs("\f");
    EXPECT_EQ(tos, 1);
    EXPECT_EQ(lncntr, 0);
    bputs("\n");
    EXPECT_EQ(tos, 0);
}

// Byte 512 goes back to the start of the buffer, so 600 bytes leave lbuflen at 88. The first 88
// places hold the newest bytes, and the rest still hold bytes 88 to 511 of the first round.
TEST_F(Output, LineBufferStartsAgainAfter512Bytes)
{
    std::string line;
    // 26 does not divide 512, so byte 512 is 'S' where byte 0 was 'A', and the overwriting can be
    // seen.
    for (int i = 0; i < 600; ++i) line += static_cast<char>('A' + i % 26);
    rputs(line.c_str());
    // This has to be an ASSERT, because the lines below use lbuflen as a length and an offset.
    ASSERT_EQ(lbuflen, 600 - LBUF_SIZE);
    EXPECT_EQ(std::string(lbuf, lbuflen), line.substr(LBUF_SIZE));
    EXPECT_EQ(std::string(lbuf + lbuflen, LBUF_SIZE - lbuflen), line.substr(lbuflen, LBUF_SIZE - lbuflen));
}

// The pause comes once the count reaches user_rows less one, so with 24 rows 22 line feeds pass
// and the 23rd stops. The prompt is drawn in green, which first needs a reset to drop bright from
// 0x0E, and after the erasure the caller's bright yellow is sent again.
TEST_F(Output, AutomaticPauseAfterAScreenOfLines)
{
    ansi_colour();
    curatr = 0x0E;
    user_rows = 24;
    fake.type("x");
    rputs(std::string(22, '\n').c_str());
    EXPECT_EQ(fake.take_out(), std::string(22, '\n'));
    EXPECT_EQ(lncntr, 22);
    rputs("\n");
    EXPECT_EQ(fake.take_out(), "\n" + ESC + "0m" + ESC + "32m[Hit a key] " + erase(12) + ESC + "1m" + ESC + "33m");
    EXPECT_EQ(curatr, 0x0E);
    EXPECT_EQ(lncntr, 0);
    EXPECT_EQ(inkey(0), 0);  // the key went to the pause
}

// With 0 or 1 rows, one less than the rows is no usable screen length. No key is scripted, and 300
// line feeds must pass through without a prompt.
TEST_F(Output, NoAutomaticPauseOnAScreenTooSmallForIt)
{
    for (int rows : {0, 1}) {
        user_rows = static_cast<std::int8_t>(rows);
        rputs(std::string(300, '\n').c_str());
        EXPECT_EQ(fake.take_out(), std::string(300, '\n')) << rows;
    }
}

// The form feed byte leaves first, then a line break and the pause; the count ends at 0 and tos at
// 1.
TEST_F(Output, FormFeedAfterSeveralLinesPausesFirst)
{
    fake.type("x");
    lncntr = 3;
    outchar('\f');
    EXPECT_EQ(fake.take_out(), "\f\r\n" + PLAIN_PAUSE);
    EXPECT_EQ(lncntr, 0);
    EXPECT_EQ(tos, 1);
}

struct ClsCase {
    std::uint8_t misc;
    std::int8_t lines;
    char top;
    std::string bytes;
};

// cls pauses only when more than one line was counted and tos is clear, and it sends the pause
// before the clearing bytes. One line, or any count with tos set, clears at once.
TEST_F(Output, ClsClearsTheScreenAfterLettingTheCallerRead)
{
    const std::vector<ClsCase> cases = {
        {UM_ANSI | UM_COLOR, 0, 0, ESC + "2J"},
        {UM_ANSI | UM_COLOR, 5, 0, "\r\n" + ESC + "32m[Hit a key] " + erase(12) + ESC + "0m" + ESC + "2J"},
        {UM_ANSI | UM_COLOR, 5, 1, ESC + "2J"},
        {0, 0, 0, "\f"},
        {0, 1, 0, "\f"},
        {0, 3, 0, "\r\n" + PLAIN_PAUSE + "\f"},
    };
    for (const auto& c : cases) {
        user_misc = c.misc;
        curatr = 7;
        lncntr = c.lines;
        tos = c.top;
        fake.type("x");
        cls();
        EXPECT_EQ(fake.take_out(), c.bytes) << int(c.misc) << "/" << int(c.lines) << "/" << int(c.top);
        EXPECT_EQ(tos, 1);
        EXPECT_EQ(lncntr, 0);
        // Cases without a pause leave their scripted key unread; it is drained so that it cannot
        // answer a later case.
        while (inkey(0)) {}
    }
}

// A tilde marks the next character: a plain caller sees it in parentheses, an ANSI colour caller
// sees it bright white within green text. A tilde with nothing after it is shown as it stands. The
// attribute from before the call is restored at the end, hence the last 0m.
TEST_F(Output, MnemonicsHighlightTheHotKeys)
{
    mnemonics("~Yes ~No");
    EXPECT_EQ(fake.take_out(), "(Y)es (N)o");
    mnemonics("a~");
    EXPECT_EQ(fake.take_out(), "a~");

    ansi_colour();
    mnemonics("~Yes ~No");
    const std::string high = ESC + "1m" + ESC + "37m", low = ESC + "0m" + ESC + "32m";
    EXPECT_EQ(fake.take_out(), ESC + "32m" + high + "Y" + low + "es " + high + "N" + low + "o" + ESC + "0m");
    EXPECT_EQ(curatr, 7);
}

TEST_F(Output, RawOutputLeavesCodesAlone)
{
    rputs("\001Hx");
    EXPECT_EQ(fake.take_out(), "\001Hx");
    EXPECT_EQ(rprintf("%d\001N", 5), 3);
    EXPECT_EQ(fake.take_out(), "5\001N");
    // The result is the formatted length before codes are interpreted: "a=42" and the two bytes of
    // the code make 6, though only 4 reach the caller.
    EXPECT_EQ(bprintf("%s=%d\001N", "a", 42), 6);
    EXPECT_EQ(fake.take_out(), "a=42");
}

// The result is the clipped length, not the 2000 that snprintf would report.
TEST_F(Output, FormattedOutputStopsAt1023Bytes)
{
    std::string big(2000, 'x');
    EXPECT_EQ(bprintf("%s", big.c_str()), 1023);
    EXPECT_EQ(fake.take_out(), std::string(1023, 'x'));
    EXPECT_EQ(rprintf("%s", big.c_str()), 1023);
    EXPECT_EQ(fake.take_out(), std::string(1023, 'x'));
}

TEST_F(Output, PlainTextsGoToStandardOutputUncounted)
{
    EXPECT_EQ(sprint("Couldn't open %s for append\r\n", "C:\\CHAT\\N001.MRX"), 43);
    EXPECT_EQ(fake.std_out, "Couldn't open C:\\CHAT\\N001.MRX for append\r\n");
    EXPECT_EQ(fake.out, "");
    EXPECT_EQ(lncntr, 0);
    EXPECT_EQ(lbuflen, 0);
}

// The pieces of one text, escape sequences included, are held and sent together, so three texts
// make three writes. A lone outchar has no text around it and is written at once, which brings the
// count to 5.
TEST_F(Output, OneTextGoesToTheCallerInOneWrite)
{
    ansi_colour();
    bputs("\001h\001cHello\001n\r\n");
    EXPECT_EQ(fake.writes, 1);
    EXPECT_EQ(fake.take_out(), ESC + "1m" + ESC + "36mHello" + ESC + "0m\r\n");
    bprintf("%s and %s\r\n", "this", "that");
    rputs("raw\r\n");
    EXPECT_EQ(fake.writes, 3);
    outchar('a');
    outchar('b');
    EXPECT_EQ(fake.writes, 5);
    EXPECT_EQ(fake.take_out(), "this and that\r\nraw\r\nab");
}

// Held bytes must go out before the program sleeps or looks for a key, or the caller would wait
// without seeing why. Each hook records only its first call, since later calls would also see
// output that came after the wait.
TEST_F(Output, HeldBytesReachTheCallerBeforeAnyWait)
{
    std::string at_first_sleep;
    fake.on_sleep = [&](unsigned) {
        if (at_first_sleep.empty()) at_first_sleep = fake.out;
    };
    bputs("wait\001,done");
    EXPECT_EQ(at_first_sleep, "wait");
    EXPECT_EQ(fake.take_out(), "waitdone");

    std::string at_first_poll;
    fake.on_poll = [&] {
        if (at_first_poll.empty()) at_first_poll = fake.out;
    };
    fake.type("x");
    bputs("page\001Pmore");
    EXPECT_EQ(at_first_poll, "page[Hit a key] ");
    EXPECT_EQ(fake.take_out(), "page" + PLAIN_PAUSE + "more");
}

// What one test leaves behind must not reach the next: a text cut off while
// its bytes were held, and the program's own yes/no texts.
TEST_F(Output, KitResetDropsHeldBytesAndRestoresTheBuiltInPrompts)
{
    static const char mine[] = "mine %s";
    yesno_prompt = noyes_prompt = mine;
    ++outbuf_depth;  // as an OutHold that never ended
    outchar('x');
    EXPECT_EQ(fake.writes, 0);

    // The reset must both clear the hold depth and discard the 'x': with only the depth cleared,
    // the next write would carry "xa".
    quaykit_reset();
    outchar('a');
    EXPECT_EQ(fake.take_out(), "a") << "nothing held any more, and the old byte gone";
    EXPECT_STREQ(yesno_prompt, "\1_\1b\1h%s (Y/n) ? \1w");
    EXPECT_STREQ(noyes_prompt, "\1_\1b\1h%s (y/N) ? \1w");
}

// Waits are counted in clock ticks of about 55 ms, so the time may be off by one tick either way:
// 100 ms may take from 45 to 155.
TEST_F(Output, WaitCodesWaitTheirTime)
{
    const std::vector<std::pair<char, std::uint64_t>> cases = {{',', 100}, {';', 500}, {'.', 2000}};
    for (const auto& [code, ms] : cases) {
        std::uint64_t start = fake.ms;
        ctrl_a(code);
        std::uint64_t waited = fake.ms - start;
        EXPECT_GE(waited, ms - 55) << code;
        EXPECT_LE(waited, ms + 55) << code;
    }
}

}  // namespace
