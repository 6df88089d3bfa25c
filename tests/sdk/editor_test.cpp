// The line editor's keys: typing, cursor movement, deletion, Tab stops,
// insert mode, ANSI escape sequences, and what a caller without ANSI gets.
#include <vector>

#include "tests/sdk/editor_fixture.h"

namespace editor_test {
namespace {

// One scripted run of the editor and the exact outcome expected from it.
struct KeyCase {
    const char* what;
    std::string keys;
    // What the buffer holds up to its terminator; len is checked separately against the value
    // getstr returned.
    std::string text;
    int len;
    // Every byte sent to the caller, echo and cursor movement included, up to the line end that
    // Enter sends.
    std::string screen;
    // These two come last and have defaults so that a row can leave them out; 20 is too short for
    // the longer texts, which must set their own.
    int maxlen = 20;
    int mode = 0;
};

// The base fixture starts each test on an ANSI terminal; a test for the other kind has to call
// plain() before its first check().
class Keys : public LineEditor {
protected:
    // Plays the keys through edit(), which resets the kit first, so rows of a table do not depend
    // on each other. An empty left_over shows that the editor consumed the whole script. The
    // expectations do not abort, so one run reports every mismatch of a row.
    void check(const KeyCase& c)
    {
        // All rows fail at the same source lines; the trace tells which row it was.
        SCOPED_TRACE(c.what);
        Edited r = edit(c.keys, c.maxlen, c.mode);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.len, c.len);
        EXPECT_EQ(r.screen, c.screen);
        EXPECT_EQ(r.left_over, "");
    }
};

TEST_F(Keys, DeletionInTheMiddleAndAtTheEnd)
{
    // In the middle of the line a deletion rewrites the tail, adds blanks over the columns that
    // became free, and moves back to the cursor. Ctrl-D on "two " at column 4 blanks 4 columns,
    // goes back 4, writes "three" plus 4 blanks and goes back 9. Ctrl-X with the cursor at column
    // 5 of 7 first writes 2 blanks to reach the end, then erases 7. At the end of the line "\b \b"
    // per character is enough.
    const KeyCase cases[] = {
        {"typing", "hi\r", "hi", 2, "hi" + CRLF},
        {"backspace at the end", "abc" + k(BS) + "\r", "ab", 2, "abc" + erase(1) + CRLF},
        {"backspace in the middle", "abc" + k(LEFT, 2) + k(BS) + "\r", "bc", 2,
         "abc" + ON_LEFT + ON_LEFT + "\b" + "bc " + csi(3, 'D') + CRLF},
        {"backspace at the start", "ab" + k(HOME) + k(BS) + "\r", "ab", 2, "ab" + csi(2, 'D') + CRLF},
        {"delete in the middle", "abc" + k(HOME) + k(DEL) + "\r", "bc", 2,
         "abc" + csi(3, 'D') + "bc " + csi(3, 'D') + CRLF},
        {"delete at the end erases as backspace does", "helo" + k(DEL, 2) + "lo there\r", "helo there", 10,
         "helo" + erase(2) + "lo there" + CRLF},
        {"ctrl-d: word and its blanks", "one two three" + k(HOME) + k(WORD_RIGHT) + k(CTRL_D) + "\r", "one three", 9,
         "one two three" + csi(13, 'D') + csi(4, 'C') + "    " + csi(4, 'D') + "three    " + csi(9, 'D') + CRLF},
        {"ctrl-d: last word", "one two" + k(LEFT, 3) + k(CTRL_D) + "\r", "one ", 4,
         "one two" + ON_LEFT + ON_LEFT + ON_LEFT + "   " + csi(3, 'D') + "   " + csi(3, 'D') + CRLF},
        {"ctrl-d at the end", "one" + k(CTRL_D) + "\r", "one", 3, "one" + CRLF},
        {"ctrl-w at the end", "one two" + k(CTRL_W) + "\r", "one ", 4, "one two" + erase(3) + CRLF},
        {"ctrl-w at the end after blanks", "one two  " + k(CTRL_W) + "\r", "one ", 4, "one two  " + erase(5) + CRLF},
        {"ctrl-w in the middle", "one two three" + k(WORD_LEFT) + k(CTRL_W) + "\r", "one three", 9,
         "one two three" + csi(5, 'D') + "\b\b\b\b" + "three" + "    " + csi(9, 'D') + CRLF},
        {"ctrl-x in the middle", "abc def" + k(LEFT, 2) + k(CTRL_X) + "x\r", "x", 1,
         "abc def" + ON_LEFT + ON_LEFT + "  " + erase(7) + "x" + CRLF},
        {"ctrl-x at the end", "abc" + k(CTRL_X) + "z\r", "z", 1, "abc" + erase(3) + "z" + CRLF},
        {"ctrl-y in the middle", "abcdef" + k(HOME) + k(RIGHT, 2) + k(CTRL_Y) + "\r", "ab", 2,
         "abcdef" + csi(6, 'D') + ON_RIGHT + ON_RIGHT + "\x1b[s\x1b[K\x1b[u" + CRLF},
        {"ctrl-y at the end", "ab" + k(CTRL_Y) + "\r", "ab", 2, "ab\x1b[s\x1b[K\x1b[u" + CRLF},
    };
    for (const KeyCase& c : cases) check(c);
}

TEST_F(Keys, CursorMovesAndRedraw)
{
    // Moves send one sequence for the whole distance: in "ab cd" word left goes 5 to 3, then 3 to
    // 0, and word right returns to 3, where X replaces the c. A move that cannot go further sends
    // nothing, and neither does a refused key, such as the letter in the digits row. Ctrl-R at
    // column 2 backs up 2, rewrites the line, clears to its end and steps back 1. The capitalised
    // name has 25 characters and therefore needs the maxlen of 30.
    const KeyCase cases[] = {
        {"home, end, word left twice, word right", "ab cd" + k(HOME) + k(END) + k(WORD_LEFT, 2) + k(WORD_RIGHT) + "X\r",
         "ab Xd", 5, "ab cd" + csi(5, 'D') + csi(5, 'C') + csi(2, 'D') + csi(3, 'D') + csi(3, 'C') + "X" + CRLF},
        {"typing over, right stops at the end", "ab" + k(LEFT, 2) + "X" + k(RIGHT, 2) + "\r", "Xb", 2,
         "ab" + ON_LEFT + ON_LEFT + "X" + ON_RIGHT + CRLF},
        {"left and home stop at the start", "a" + k(LEFT, 2) + k(HOME) + k(WORD_LEFT) + "\r", "a", 1,
         "a" + ON_LEFT + CRLF},
        {"ctrl-r", "abc" + k(LEFT) + k(REDRAW) + "\r", "abc", 3,
         "abc" + ON_LEFT + "\b\babc\x1b[K" + csi(1, 'D') + CRLF},
        {"a key beyond maxlen is ignored", "abcd\r", "abc", 3, "abc" + CRLF, 3},
        {"digits only", "1a2\r", "12", 2, "12" + CRLF, 3, KM_DIGITS},
        {"capitalised words", "joHN smith-jONES o.neil_x\r", "John Smith-Jones O.Neil_X", 25,
         "John Smith-Jones O.Neil_X" + CRLF, 30, KM_CAPWORDS},
    };
    for (const KeyCase& c : cases) check(c);
}

TEST_F(Keys, TabStopsOfFour)
{
    // Tab fills with blanks to the next multiple of 4, so column 5 takes 3 blanks while column 8,
    // already a stop, takes 4. The limit comes first: with maxlen 6 the first Tab from column 5
    // adds a single blank and the second adds none.
    const KeyCase cases[] = {
        {"from 5 to 8", "abcde" + k(TAB) + "X\r", "abcde   X", 9, "abcde   X" + CRLF},
        {"from 8 to 12", "abcdefgh" + k(TAB) + "X\r", "abcdefgh    X", 13, "abcdefgh    X" + CRLF},
        {"from 0 to 4", k(TAB) + "X\r", "    X", 5, "    X" + CRLF},
        {"stops at maxlen", "abcde" + k(TAB, 2) + "\r", "abcde ", 6, "abcde " + CRLF, 6},
        {"nothing on a full line", "abcdefgh" + k(TAB) + "\r", "abcdefgh", 8, "abcdefgh" + CRLF, 8},
    };
    for (const KeyCase& c : cases) check(c);
}

// The terminal's sequences come as the PC keys they stand for; a sequence
// of no such key is dropped whole, and the key after it is handled.
TEST_F(Keys, EscapeSequences)
{
    const std::string xterm_home[] = {"\x1b[1~", "\x1b[7~", "\x1b[H", "\x1bOH"};
    const std::string xterm_end[] = {"\x1b[4~", "\x1b[8~", "\x1b[F", "\x1bOF"};
    // The sequence ending in " !!" carries three more bytes after its M; they have to be swallowed
    // with it, or they would turn up as typed text.
    const std::string dropped[] = {"\x1b[5~", "\x1b[6~", "\x1bOP",        "\x1b[15~",  "\x1b[1;2P", "\x1b[[A",
                                   "\x1b[I",  "\x1b[O",  "\x1b[<0;10;5M", "\x1b[M !!", "\x1b[Z"};
    // A vector, since the loops below add a row for each spelling of a key. The Delete key's
    // sequence does nothing at the end of the line, unlike the DEL character, which erases there
    // as backspace does.
    std::vector<KeyCase> cases = {
        {"cursor up dropped, next key handled", "\x1b[Ax\r", "x", 1, "x" + CRLF},
        {"cursor left", "ab\x1b[DX\r", "aX", 2, "ab" + ON_LEFT + "X" + CRLF},
        {"cursor left then right", "ab\x1b[D\x1bOC\r", "ab", 2, "ab" + ON_LEFT + ON_RIGHT + CRLF},
        {"ctrl and shift do not matter", "ab\x1b[1;5D\x1b[1;2DX\r", "Xb", 2, "ab" + ON_LEFT + ON_LEFT + "X" + CRLF},
        {"delete in the middle", "abc\x1b[1~\x1b[3~\r", "bc", 2, "abc" + csi(3, 'D') + "bc " + csi(3, 'D') + CRLF},
        {"the Delete key at the end deletes nothing", "abc\x1b[3;5~\r", "abc", 3, "abc" + CRLF},
        {"insert", "abc\x1b[D\x1b[2~X\r", "abXc", 4,
         "abc" + ON_LEFT + indicator(2) + "cc" + csi(2, 'D') + "X" + "\b\b\babXc\x1b[K" + csi(1, 'D') + CRLF},
        {"escape and a key: the key is handled", k(ESC) + "q\r", "q", 1, "q" + CRLF},
    };
    for (const std::string& seq : xterm_home)
        cases.push_back({"home", "abc" + seq + "X\r", "Xbc", 3, "abc" + csi(3, 'D') + "X" + CRLF});
    // Each row goes home first, so that End has 3 columns to cross; without that the cursor would
    // already be at the end and the key would leave no trace.
    for (const std::string& seq : xterm_end)
        cases.push_back({"end", "abc\x1b[H" + seq + "X\r", "abcX", 4, "abc" + csi(3, 'D') + csi(3, 'C') + "X" + CRLF});
    // The a and b around the sequence show that no byte of it leaks into the text and that the key
    // after it is not lost.
    for (const std::string& seq : dropped) cases.push_back({"dropped whole", "a" + seq + "b\r", "ab", 2, "ab" + CRLF});
    for (const KeyCase& c : cases) check(c);
}

// An Escape typed on its own is the Escape key: the editor reads what comes
// after it, a key at a time, as a sequence of its own.
TEST_F(Keys, EscapeTypedAloneStartsTheEditorsOwnSequence)
{
    // Both must be queued before edit(), which does not return until the line is finished. The
    // fixture moves the clock 10 ms with every poll, so the Escape stands alone for about a second
    // before "[D" arrives and moves the cursor left onto the b, which X then replaces.
    fake.type_at(fake.ms + 1000, "[D");
    fake.type_at(fake.ms + 2000, "X\r");
    Edited r = edit("ab" + k(ESC), 20, 0);
    EXPECT_EQ(r.text, "aX");
    EXPECT_EQ(r.screen, "ab" + ON_LEFT + "X" + CRLF);
}

TEST_F(Keys, InsertMode)
{
    // The insert key itself draws just the indicator; the slot is opened by the next typed
    // character, which is why switching off again shows no shifted tail. For X at column 1 of
    // "abc" the tail is written one column on as "bbc", the cursor goes back 3 and X fills the
    // slot; Enter then redraws the line. With maxlen 4, X gives "abXc", Y at column 3 replaces the
    // c and ends the mode, and Z no longer fits. Tab redraws at once, so its row shows the redraw
    // twice.
    const KeyCase cases[] = {
        {"insert in the middle, redrawn at the end", "abc" + k(LEFT, 2) + k(INSERT) + "X\r", "aXbc", 4,
         "abc" + ON_LEFT + ON_LEFT + indicator(1) + "bbc" + csi(3, 'D') + "X" + "\b\baXbc\x1b[K" + csi(2, 'D') + CRLF},
        {"cannot start at the end", "abc" + k(INSERT) + "d\r", "abcd", 4, "abcd" + CRLF},
        {"switched off again", "abc" + k(LEFT) + k(INSERT) + k(INSERT) + "X\r", "abX", 3,
         "abc" + ON_LEFT + indicator(2) + "\b\babc\x1b[K" + csi(1, 'D') + "X" + CRLF},
        {"typing at maxlen - 1 ends it and pushes out the last", "abc" + k(LEFT) + k(INSERT) + "XYZ\r", "abXY", 4,
         "abc" + ON_LEFT + indicator(2) + "cc" + csi(2, 'D') + "X" + "c" + csi(1, 'D') + "  \b\b" + "Y" + CRLF, 4},
        {"still on at the end: a blank opens the slot", "abc" + k(LEFT) + k(INSERT) + k(END) + "d\r", "abcd", 4,
         "abc" + ON_LEFT + indicator(2) + csi(1, 'C') + " " + csi(1, 'D') + "d" + "\b\b\b\babcd\x1b[K" + CRLF},
        {"tab inserts and redraws", "abcd" + k(HOME) + k(INSERT) + k(TAB) + "\r", "    abcd", 8,
         "abcd" + csi(4, 'D') + indicator(0) + "    " + "\b\b\b\b    abcd\x1b[K" + csi(4, 'D') +
             "\b\b\b\b    abcd\x1b[K" + csi(4, 'D') + CRLF},
    };
    for (const KeyCase& c : cases) check(c);
}

TEST_F(Keys, CallerWithoutAnsi)
{
    // Once is enough for the whole table: the kit reset before each run carries user_misc over.
    plain();
    // The cursor cannot leave the end of the line here, so DEL erases backwards and Ctrl-D finds
    // nothing to delete. Ctrl-R has no clear-to-end sequence to use: after the 3 characters it
    // writes 76 blanks, reaching column 79, and backs up 76. Escape sequences are still
    // recognised, otherwise their "[D" or "[3~" would land in the text.
    const KeyCase cases[] = {
        {"cursor keys, home, end, word moves, ctrl-y, escape, insert do nothing",
         "abc" + k(LEFT) + k(RIGHT) + k(HOME) + k(END) + k(WORD_RIGHT) + k(WORD_LEFT) + k(CTRL_Y) + k(INSERT) + k(ESC) +
             "d\r",
         "abcd", 4, "abcd" + CRLF},
        {"the sequences of the cursor keys are read whole and do nothing",
         "ab" + k(ESC) + "[D" + k(ESC) + "[3~" + k(ESC) + "OA" + k(ESC) + "[1;5C\r", "ab", 2, "ab" + CRLF},
        {"backspace", "abc" + k(BS) + "\r", "ab", 2, "abc" + erase(1) + CRLF},
        {"ctrl-w", "one two" + k(CTRL_W) + "\r", "one ", 4, "one two" + erase(3) + CRLF},
        {"ctrl-x", "abc" + k(CTRL_X) + "z\r", "z", 1, "abc" + erase(3) + "z" + CRLF},
        {"tab", "ab" + k(TAB) + "c\r", "ab  c", 5, "ab  c" + CRLF},
        {"ctrl-r pads to column 79", "abc" + k(REDRAW) + "\r", "abc", 3,
         "abc\b\b\babc" + k(' ', 76) + k('\b', 76) + CRLF},
        {"ctrl-d does nothing at the end, delete erases", "abc" + k(CTRL_D) + k(DEL) + "\r", "ab", 2,
         "abc" + erase(1) + CRLF},
    };
    for (const KeyCase& c : cases) check(c);
}

TEST_F(Keys, MaxlenAbove81IsClipped)
{
    // Of the 90 keys the last 9 are dropped without an echo. edit() applies the same limit to its
    // guard, so a write beyond 81 characters and the terminator would fail the test too.
    Edited r = edit(std::string(90, 'a') + "\r", 200, 0);
    EXPECT_EQ(r.text, std::string(81, 'a'));
    EXPECT_EQ(r.len, 81);
    EXPECT_EQ(r.screen, std::string(81, 'a') + CRLF);
}

}  // namespace
}  // namespace editor_test
