// How a line starts (field, initial text, default, word-wrap carry-over) and
// how it ends (Enter with codes, empty line, centring, word wrap), and the
// redraw of the line being edited.
#include "tests/sdk/editor_fixture.h"

namespace editor_test {
namespace {

// One call of the editor and what must come of it. Rows may stop after the screen bytes: the
// defaults then give a 20-character line with no mode flags, no initial text and no carried word.
// Because carry_out defaults to empty, such a row also demands that wordwrap is empty afterwards.
struct LineCase {
    const char* what;
    std::string keys;
    std::string text;
    int len;
    std::string screen;
    int maxlen = 20;
    int mode = 0;
    const char* initial = "";
    const char* carry_in = "";  // wordwrap before the call
    const char* carry_out = "";  // wordwrap afterwards
};

class Lines : public LineEditor {
protected:
    void check(const LineCase& c)
    {
        SCOPED_TRACE(c.what);
        // Has to be set before edit(), which saves wordwrap, resets the kit and puts the saved
        // text back just before the editor starts.
        std::strcpy(wordwrap, c.carry_in);
        Edited r = edit(c.keys, c.maxlen, c.mode, c.initial);
        EXPECT_EQ(r.text, c.text);
        // The returned length is checked apart from the text because the two can differ: typing
        // Ctrl-A, a dot and "hi" leaves "hi" in the buffer but returns 4, the count before the
        // code was taken out.
        EXPECT_EQ(r.len, c.len);
        EXPECT_EQ(r.screen, c.screen);
        EXPECT_EQ(r.left_over, "");
        EXPECT_STREQ(wordwrap, c.carry_out);
    }
};

// Fits only rows with maxlen 5, since both the blanks and the cursor-left count are the width of
// the field.
const std::string FIELD5 = "\x1b[1m\x1b[44m     \x1b[5D";  // 0x1F, five blanks, back
const std::string RED = "\x1b[31m";

TEST_F(Lines, StartModes)
{
    // A carried word counts as typed text: "foxZ" plus "Y" gives length 5, and wordwrap is empty
    // afterwards. With KM_EDIT the carried "xy" goes in front of the caller's "abc". The row
    // without KM_EDIT passes "old" to show that it is neither drawn nor returned.
    const LineCase cases[] = {
        {"field drawn, normal colour at the end", "ab\r", "ab", 2, FIELD5 + "ab\x1b[0m" + CRLF, 5, KM_FIELD},
        {"edit: initial text, rest of the line cleared", "d\r", "abcd", 4, "abc\x1b[Kd" + CRLF, 10, KM_EDIT, "abc"},
        {"edit: initial text cut to maxlen", "\r", "abcde", 5, "abcde\x1b[K" + CRLF, 5, KM_EDIT, "abcdefgh"},
        {"edit in a field: no clearing", "\r", "ab", 2, FIELD5 + "ab\x1b[0m" + CRLF, 5, KM_EDIT | KM_FIELD, "ab"},
        {"carry-over is the content and is emptied", "Y\r", "foxZY", 5, "foxZY" + CRLF, 78, KM_WRAP, "", "foxZ"},
        {"carry-over before the edited text", "\r", "xyabc", 5, "xyabc\x1b[K" + CRLF, 10, KM_EDIT, "abc", "xy"},
        {"without edit the caller's text is not used", "\r", "", 0, CRLF, 10, 0, "old"},
        {"no CR LF", "ab\r", "ab", 2, "ab", 20, KM_NOCRLF},
    };
    for (const LineCase& c : cases) check(c);
}

TEST_F(Lines, FieldAndEditForCallerWithoutAnsi)
{
    // Lasts for both checks, because the reset inside edit() keeps user_misc. The expected screens
    // then hold no field, no colour and no clear to the end of the line.
    plain();
    check({"field", "ab\r", "ab", 2, "ab" + CRLF, 5, KM_FIELD});
    check({"edit", "d\r", "abcd", 4, "abcd" + CRLF, 10, KM_EDIT, "abc"});
}

TEST_F(Lines, DefaultAndItsFirstKey)
{
    const int mode = KM_EDIT | KM_DEFAULT;
    const std::string shown = "\x1b[34m\x1b[47mYES\x1b[0m";  // in 0x71, then back to 7
    // The first key decides what becomes of the default. Enter, Tab or a control key backs up
    // three columns and writes YES again in the normal colour; a letter, a space or Delete rubs it
    // out with three backspace-blank-backspace groups. The space is used up by the clearing and
    // not stored. Backspace does both jobs: YES is kept and redrawn, then its last letter goes,
    // leaving "YE" and length 2.
    const LineCase cases[] = {
        {"enter keeps it", "\r", "YES", 3, shown + "\b\b\bYES" + CRLF, 10, mode, "YES"},
        {"a letter replaces it", "No\r", "No", 2, shown + erase(3) + "No" + CRLF, 10, mode, "YES"},
        {"a space clears it", " \r", "", 0, shown + erase(3) + CRLF, 10, mode, "YES"},
        {"tab keeps it, cursor after it", k(TAB) + "!\r", "YES!", 4, shown + "\b\b\bYES!" + CRLF, 10, mode, "YES"},
        {"delete clears it", k(DEL) + "\r", "", 0, shown + erase(3) + CRLF, 10, mode, "YES"},
        {"a control key keeps it and acts", k(BS) + "\r", "YE", 2, shown + "\b\b\bYES" + erase(1) + CRLF, 10, mode,
         "YES"},
        {"no default when empty", "a\r", "a", 1, "a" + CRLF, 10, mode, ""},
    };
    for (const LineCase& c : cases) check(c);
}

TEST_F(Lines, DefaultForCallerWithoutAnsi)
{
    plain();
    check({"letter", "N\r", "N", 1, "YES" + erase(3) + "N" + CRLF, 10, KM_EDIT | KM_DEFAULT, "YES"});
}

TEST_F(Lines, EndsWhenTheLineBecomesEmpty)
{
    // When deletion empties the line, the editor returns 0 without sending CR LF and leaves the
    // caller's "keep" in the buffer. Enter on an empty line is an ordinary end: it stores an empty
    // string and sends CR LF.
    const LineCase cases[] = {
        {"backspace over the only character", "a" + k(BS), "keep", 0, "a" + erase(1), 20, KM_ENDEMPTY, "keep"},
        {"ctrl-x", "ab" + k(CTRL_X), "keep", 0, "ab" + erase(2), 20, KM_ENDEMPTY, "keep"},
        {"enter on an empty line", "\r", "", 0, CRLF, 20, KM_ENDEMPTY, "keep"},
    };
    for (const LineCase& c : cases) check(c);
}

TEST_F(Lines, EndsAtOnceLeavingLaterKeys)
{
    // Calls edit() directly, since check() insists that no key is left over. The "z" has to stay
    // queued for whatever reads next.
    Edited r = edit('a' + k(BS) + 'z', 20, KM_ENDEMPTY, "keep");
    EXPECT_EQ(r.len, 0);
    EXPECT_EQ(r.left_over, "z");
}

TEST_F(Lines, TypedCodesAndBells)
{
    const int codes = KM_CODES;
    // At Enter a line with codes is redrawn: the cursor backs up over every byte typed, 4 for
    // Ctrl-A plus "rhi", and the text appears in its colour. If codes were removed, blanks cover
    // the old width, so "hi" is followed by two. With maxlen 10 a Ctrl-A is taken after 7
    // characters but refused after 8, where the "r" behind it is stored as a plain letter and the
    // length becomes 9.
    const LineCase cases[] = {
        {"colour kept, line redrawn in it", CA + "rhi\r", "\x01rhi", 4,
         CA + "rhi" + k('\b', 4) + RED + "hi\x1b[K" + CRLF, 20, codes},
        {"wait code removed, redrawn padded", CA + ".hi\r", "hi", 4, CA + ".hi" + k('\b', 4) + "hi  \x1b[K" + CRLF, 20,
         codes},
        {"a code at the very end dropped", "hi" + CA + "\r", "hi", 3, "hi" + CA + k('\b', 3) + "hi \x1b[K" + CRLF, 20,
         codes},
        {"accepted at maxlen - 3", "abcdefg" + CA + "r\r", "abcdefg\x01r", 9,
         "abcdefg" + CA + "r" + k('\b', 9) + "abcdefg" + RED + "\x1b[K" + CRLF, 10, codes},
        {"refused at maxlen - 2", "abcdefgh" + CA + "r\r", "abcdefghr", 9, "abcdefghr" + CRLF, 10, codes},
        {"bell stored", "a" + k(BELL) + "b\r", "a\ab", 3, "a\ab" + CRLF, 20, codes},
        {"bell refused on a full line", "ab" + k(BELL) + "\r", "ab", 2, "ab" + CRLF, 2, codes},
        {"without codes both are ignored", CA + "r" + k(BELL) + "x\r", "rx", 2, "rx" + CRLF, 20, 0},
        {"code typed in insert mode", "abc" + k(HOME) + k(INSERT) + CA + "r\r", "\x01rabc", 5,
         "abc" + csi(3, 'D') + indicator(0) + "aabc" + csi(4, 'D') + CA + "aabc" + csi(4, 'D') + "r" + "\b\b" + RED +
             "abc\x1b[K" + csi(3, 'D') + CRLF,
         20, codes},
    };
    for (const LineCase& c : cases) check(c);
}

TEST_F(Lines, CentringEndsInput)
{
    const std::string pad32(32, ' ');
    // The left margin is half the free width, rounded down: (70 - 5) / 2 = 32 and (5 - 2) / 2 = 1.
    // Codes do not count as width, but they do count as bytes: eight visible letters in ten would
    // want one blank, yet with their code they already fill all 10 bytes, so none is added. In the
    // redrawn rows the last cursor move is the new length less the old cursor position, 37 - 5 =
    // 32 and 6 - 4 = 2.
    const LineCase cases[] = {
        {"hello in 70", "hello" + k(CENTER), pad32 + "hello", 37, "hello" + k('\b', 5) + pad32 + "hello" + CRLF, 70},
        {"CR LF even with no CR LF", "hello" + k(CENTER), pad32 + "hello", 37,
         "hello" + k('\b', 5) + pad32 + "hello" + CRLF, 70, KM_NOCRLF},
        {"with codes: redrawn", "hello" + k(CENTER), pad32 + "hello", 37,
         "hello" + k('\b', 5) + pad32 + "hello\x1b[K" + csi(32, 'D') + CRLF, 70, KM_CODES},
        {"field: normal colour after", "ab" + k(CENTER), " ab", 3, FIELD5 + "ab\b\b ab\x1b[0m" + CRLF, 5, KM_FIELD},
        {"codes never push it past maxlen", CA + "rabcdefgh" + k(CENTER), "\x01rabcdefgh", 10,
         CA + "rabcdefgh" + k('\b', 10) + RED + "abcdefgh\x1b[K" + CRLF, 10, KM_CODES},
        {"codes a caller may not type are removed", CA + ".hi" + k(CENTER), "    hi", 6,
         CA + ".hi" + k('\b', 4) + "    hi\x1b[K" + csi(2, 'D') + CRLF, 10, KM_CODES},
    };
    for (const LineCase& c : cases) check(c);
}

TEST_F(Lines, WordWrapCarriesTheLastWordOver)
{
    const std::string fox = std::string(74, 'a') + " fox";  // fox at 75..77
    const std::string letters(78, 'b');
    const std::string early_blank = "ab " + std::string(75, 'c');
    const std::string coded = CA + "rabcdefghijk klmnop";  // 20 bytes, blank at 13
    // Apart from the last row no Enter is typed: the key that no longer fits ends the line by
    // itself. In the first row the blank at 74 and "fox" are rubbed out, four characters, and the
    // Z joins the word carried over. A blank at position 2 of 78 is too early to break at, so the
    // line stays whole and just the Z is carried. In the coded row 20 - 13 = 7 characters are
    // erased, then the 13 kept bytes are redrawn. Without KM_WRAP the Z is dropped.
    const LineCase cases[] = {
        {"at the last blank", fox + "Z", std::string(74, 'a'), 74, fox + erase(4) + CRLF, 78, KM_WRAP, "", "", "foxZ"},
        {"no blank: whole line, typed key carried", letters + "Z", letters, 78, letters + CRLF, 78, KM_WRAP, "", "",
         "Z"},
        {"blank only in the first half", early_blank + "Z", early_blank, 78, early_blank + CRLF, 78, KM_WRAP, "", "",
         "Z"},
        {"CR LF even with no CR LF", fox + "Z", std::string(74, 'a'), 74, fox + erase(4) + CRLF, 78,
         KM_WRAP | KM_NOCRLF, "", "", "foxZ"},
        {"codes: the kept part redrawn", coded + "Z", "\x01rabcdefghijk", 13,
         coded + erase(7) + k('\b', 13) + RED + "abcdefghijk\x1b[K" + CRLF, 20, KM_WRAP | KM_CODES, "", "", "klmnopZ"},
        {"no wrap without the flag", letters + "Z\r", letters, 78, letters + CRLF, 78, 0},
    };
    for (const LineCase& c : cases) check(c);
}

TEST_F(Lines, NextLineStartsWithTheCarriedWord)
{
    const std::string full = std::string(74, 'a') + " fox";
    Edited first = edit(full + "Z", 78, KM_WRAP);
    EXPECT_EQ(first.len, 74);
    // Works because edit() preserves wordwrap between calls. The carried "foxZ" is shown again on
    // the new line and counted in its length, 4 + 2 = 6.
    Edited next = edit("ed\r", 78, KM_WRAP);
    EXPECT_EQ(next.text, "foxZed");
    EXPECT_EQ(next.len, 6);
    EXPECT_EQ(next.screen, "foxZed" + CRLF);
    EXPECT_STREQ(wordwrap, "");
    // With no blank in the line, the key that did not fit is all that moves on, so the next line
    // starts as "Q".
    edit(std::string(78, 'b') + "Q", 78, KM_WRAP);
    Edited after_no_blank = edit("\r", 78, KM_WRAP);
    EXPECT_EQ(after_no_blank.text, "Q");
    EXPECT_EQ(after_no_blank.screen, "Q" + CRLF);
}

// Here i is the cursor's position on entry and l the length the line is to be drawn with, which
// may be shorter or longer than the text.
struct RedrawCase {
    const char* what;
    bool ansi;
    const char* text;
    int i, l, mode;
    std::string screen;
};

TEST_F(Lines, Redraw)
{
    // Has to outlive the table, because the last row keeps a bare pointer into it.
    const std::string x79(79, 'x');
    // The drawing backs up i columns, writes l characters and returns to i: with i 2 and l 4 that
    // is two back, "abcd", then two left. Text shorter than l is filled with blanks. Without ANSI
    // there is no clear to the end of the line, so blanks fill up to column 79 instead, counted
    // from l: 79 - 4 = 75, and none when l is already 79.
    const RedrawCase cases[] = {
        {"cut, cursor back", true, "abcdef", 2, 4, 0, "\b\babcd\x1b[K" + csi(2, 'D')},
        {"padded", true, "ab", 0, 4, 0, "ab  \x1b[K" + csi(4, 'D')},
        {"codes shown", true, "\x01rab", 4, 4, KM_CODES, k('\b', 4) + RED + "ab\x1b[K"},
        {"codes raw", true, "\x01rab", 4, 4, 0, k('\b', 4) + CA + "rab\x1b[K"},
        {"no ansi: blanks to column 79", false, "\x01rab", 4, 4, KM_CODES,
         k('\b', 4) + "ab" + k(' ', 75) + k('\b', 75)},
        {"no ansi: 79 wide", false, x79.c_str(), 79, 79, 0, k('\b', 79) + x79},
    };
    for (const RedrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every row, since the terminal setting would otherwise carry over from the row
        // before.
        if (c.ansi)
            ansi();
        else
            plain();
        // redrwstr takes a writable pointer while the rows point at constant text, so each row
        // works on its own copy.
        std::string text = c.text;
        redrwstr(text.data(), c.i, c.l, c.mode);
        EXPECT_EQ(fake.take_out(), c.screen);
    }
}

}  // namespace
}  // namespace editor_test
