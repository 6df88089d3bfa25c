// The console form of the kit: attributes set on the console, Ctrl-A codes
// without escape sequences, the console line editor, pause, yes/no and the
// Ctrl-C abort flag.
#include <string>
#include <vector>

#include "bbs/bbs.h"
#include "sdk/common/internal.h"
#include "tests/install/console_fixture.h"
#include "tests/support/exit_code.h"

namespace {

// Spells out repeated erasures: a prompt of 12 characters is removed by 12 times "\b \b".
std::string times(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// `before` is put in curatr ahead of the call; `after` is expected in curatr and, if anything was
// set, in console_attr_now as well.
struct AttrCase {
    const char* name;
    std::uint8_t misc;
    std::uint8_t before;
    int a;
    std::string set;  // the attributes set on the console, as {XX}
    std::uint8_t after;
};

// Dropping high intensity or blink passes through {07} first: 0x8F to 0x0F sets {07}{0F}, while
// 0x03 to 0x0B only adds and sets {0B}. Going to normal sets {07} twice. Without UM_COLOR, 0x1F
// becomes 0x78 and cyan becomes 0x07; without UM_ANSI nothing is set and curatr keeps its old
// value.
TEST_F(Console, AttrSetsTheConsoleEvenWhenNothingChanges)
{
    const std::vector<AttrCase> cases = {
        {"normal from black", UM_ANSI | UM_COLOR, 0x00, 0x07, "{07}{07}", 0x07},
        {"normal from high white", UM_ANSI | UM_COLOR, 0x0F, 0x07, "{07}{07}", 0x07},
        {"high intensity dropped", UM_ANSI | UM_COLOR, 0x0F, 0x03, "{07}{03}", 0x03},
        {"blink dropped", UM_ANSI | UM_COLOR, 0x8F, 0x0F, "{07}{0F}", 0x0F},
        {"high intensity added", UM_ANSI | UM_COLOR, 0x03, 0x0B, "{0B}", 0x0B},
        {"equal to curatr", UM_ANSI | UM_COLOR, 0x0B, 0x0B, "{0B}", 0x0B},
        {"background and blink", UM_ANSI | UM_COLOR, 0x07, 0x9E, "{9E}", 0x9E},
        {"monochrome, coloured on blue", UM_ANSI, 0x07, 0x1F, "{78}", 0x78},
        {"monochrome, cyan", UM_ANSI, 0x07, 0x03, "{07}{07}", 0x07},
        {"no ANSI", UM_COLOR, 0x0B, 0x0E, "", 0x0B},
    };
    for (const AttrCase& c : cases) {
        clear_screen();
        console_reset();
        user_misc = c.misc;
        curatr = c.before;
        attr(c.a);
        EXPECT_EQ(screen(), c.set) << c.name;
        EXPECT_EQ(curatr, c.after) << c.name;
        // With nothing set, the console is still at its normal attribute although curatr holds
        // 0x0B, so the two are checked separately.
        EXPECT_EQ(console_attr_now, c.set.empty() ? CONSOLE_NORMAL_ATTR : c.after) << c.name;
    }
}

struct CodesCase {
    const char* name;
    std::string text;
    std::string shown;
};

TEST_F(Console, CtrlACodesColourTheConsoleWithoutEscapeSequences)
{
    // An octal escape takes at most three digits, so "\0014" is 0x01 followed by '4'. A hex escape
    // has no such limit, which is why literals are split before a following "b".
    const std::vector<CodesCase> cases = {
        {"colours", "\1h\1cHi\1n!", "{08}{0B}Hi{07}{07}!"},
        {"background", "\1w\0014x", "{07}{07}{17}x"},
        {"clear to end of line", "ab\1>", "ab" + std::string(77, ' ') + std::string(77, '\b')},
        {"cursor right",
         "a\x01\x85"
         "b",
         "a      b"},
        {"line controls", "a\1<\1[\1]\1A", "a\b\r\n\x01"},
        {"end code", "ab\1Zcd", "ab"},
        {"lower-case end code", "ab\1zcd", "abcd"},
        {"trailing 0x01", "ab\1", "ab"},
        {"node sync does nothing", "a\1Sb", "ab"},
    };
    for (const CodesCase& c : cases) {
        clear_screen();
        curatr = 0;
        // Clearing to the end of the line counts from this column: after "ab" the cursor is at 3,
        // and 77 blanks fill columns 3 to 79 before 77 backspaces return.
        cursor_col = 1;
        bputs(c.text.c_str());
        EXPECT_EQ(screen(), c.shown) << c.name;
    }
}

TEST_F(Console, BprintfFormatsIntoTheConsole)
{
    // The result counts the formatted bytes, codes included: 2 for "\1h", 4 for "node", 1 for the
    // space, 1 for "7" and 2 for the line end make 10.
    EXPECT_EQ(bprintf("\1h%s %d\r\n", "node", 7), 10);
    EXPECT_EQ(screen(), "{08}node 7\r\n");
    EXPECT_EQ(lncntr, 0) << "bputs counts no lines";
}

TEST_F(Console, CenterPadsThroughOutcharAndWritesTheTextRaw)
{
    center("\1hab");
    // The code has no width: two visible characters on 80 columns give (80 - 2) / 2 = 39 blanks,
    // where counting all four bytes would give 38.
    EXPECT_EQ(fake.console, std::string(39, ' ') + "\1hab");
    EXPECT_TRUE(fake.console_attrs.empty());
    EXPECT_EQ(lbuflen, 39) << "only the padding went through outchar";
}

TEST_F(Console, ClsWritesAFormFeedAfterAPauseThenClears)
{
    lncntr = 3;
    // The pause inside cls needs this key; with the fixture's closed input, a missing key would
    // end the program.
    fake.type("k");
    cls();
    EXPECT_EQ(screen(), "\f\r\n{02}[Hit a key] " + times("\b \b", 12) + "{00}{07}\x1b[2J\x1b[H");
    EXPECT_EQ(tos, 1);
    EXPECT_EQ(lncntr, 0);
}

TEST_F(Console, PauseErasesItsPromptAndEndsInLightGrey)
{
    attr(0x0B);
    clear_screen();
    lncntr = 5;
    fake.type("k");
    quaykit::pause();
    // The old colour {0B} is restored first, then the console alone is set to {07}: curatr stays
    // 0x0B, so after a pause the two differ on purpose.
    EXPECT_EQ(screen(), "{02}[Hit a key] " + times("\b \b", 12) + "{0B}{07}");
    EXPECT_EQ(curatr, 0x0B);
    EXPECT_EQ(lncntr, 0);
}

TEST_F(Console, CtrlCAtPauseLeavesTheColourToTheFinalGrey)
{
    attr(0x0B);
    clear_screen();
    fake.type("\x03");
    quaykit::pause();
    // Compared with an ordinary key, only the {0B} is missing; the prompt is still erased and the
    // last {07} still set.
    EXPECT_EQ(screen(), "{02}[Hit a key] " + times("\b \b", 12) + "{07}");
}

// The result is 1 when the answer agrees with the function's default: Yes for yesno, No for noyes.
// Ctrl-C answers No to both, hence 0 from one and 1 from the other.
struct AskCase {
    bool yes_default;
    std::string keys;
    int result;
    std::string shown;
};

TEST_F(Console, YesNoQuestionsInRedAnsweredInCyan)
{
    const std::vector<AskCase> cases = {
        {true, "\r", 1, "{04}Go? [Yes] : {0B}Yes\r\n"},  {true, "y", 1, "{04}Go? [Yes] : {0B}Yes\r\n"},
        {true, "n", 0, "{04}Go? [Yes] : {0B}No\r\n"},    {true, "\x03", 0, "{04}Go? [Yes] : {0B}No\r\n"},
        {true, "q7 N", 0, "{04}Go? [Yes] : {0B}No\r\n"}, {false, "\r", 1, "{04}Go? [No] : {0B}No\r\n"},
        {false, "Y", 0, "{04}Go? [No] : {0B}Yes\r\n"},   {false, "\x03", 1, "{04}Go? [No] : {0B}No\r\n"},
    };
    // Nothing is reset between the rows, so the ones after a Ctrl-C also show that it does not
    // silence the next question.
    for (const AskCase& c : cases) {
        clear_screen();
        fake.type(c.keys);
        int r = c.yes_default ? yesno("Go") : noyes("Go");
        EXPECT_EQ(r, c.result) << c.keys;
        EXPECT_EQ(screen(), c.shown) << c.keys;
    }
}

// Ctrl-C raises `aborted`, output and attr do nothing while it is up, and the next getkey lowers
// it. The closing {08} shows that the suppressed calls left curatr alone: had 0x0E been stored,
// "\1h" would have set {0E}.
TEST_F(Console, CtrlCStopsOutputAndAttributesUntilTheNextKeyWait)
{
    char buf[10] = "keep";
    fake.type("ab\x03");
    EXPECT_EQ(getstr(buf, 9, KM_YIELD), 0);
    EXPECT_STREQ(buf, "keep") << "Ctrl-C leaves the caller's buffer alone";
    EXPECT_EQ(aborted, 1);
    clear_screen();
    bprintf(":\1h\1w");
    attr(0x0E);
    EXPECT_EQ(screen(), "");
    fake.type("k");
    EXPECT_EQ(getkey(0), 'k');
    EXPECT_EQ(aborted, 0);
    bprintf(":\1h");
    EXPECT_EQ(screen(), ":{08}");
}

// The second inkey answers from the flag and leaves z queued; getkey clears the flag and then
// reads it. The control keys after it come back as plain codes and write nothing to the console.
TEST_F(Console, InkeyReturnsCtrlCWhileAbortedAndHasNoHotKeys)
{
    std::snprintf(ctrl_dir, sizeof ctrl_dir, "/nonexistent/ctrl/");
    fake.type("\x03z\x10\x1e\x15");
    EXPECT_EQ(inkey(0), 0x03);
    EXPECT_EQ(inkey(0), 0x03) << "z is not read while aborted";
    EXPECT_EQ(getkey(0), 'z');
    EXPECT_EQ(inkey(0), 0x10);
    EXPECT_EQ(inkey(0), 0x1E);
    EXPECT_EQ(inkey(0), 0x15);
    EXPECT_EQ(fake.console, "");
}

TEST_F(Console, TerminalKeySequencesBecomeThePcKeyCodes)
{
    // Several sequences share one code, such as "\x1b[H" and "\x1b[1~" for 0x02, and Ctrl-Right
    // gives the same 0x06 as Right. Cursor down gives 0x0D, the code of Enter, which is why it
    // ends a line in getstr.
    const std::vector<std::pair<std::string, char>> cases = {
        {"\x1b[A", 0x1E},  {"\x1b[B", 0x0D}, {"\x1b[C", 0x06},    {"\x1b[D", 0x1D},  {"\x1b[H", 0x02},
        {"\x1b[F", 0x05},  {"\x1bOB", 0x0D}, {"\x1b[2~", 0x1F},   {"\x1b[3~", 0x7F}, {"\x1b[1~", 0x02},
        {"\x1b[4~", 0x05}, {"\x7f", 0x7F},   {"\x1b[1;5C", 0x06}, {"\x1b", 0x1B},
    };
    for (const auto& [keys, code] : cases) {
        fake.type(keys);
        EXPECT_EQ(getkey(0), code) << bbs::visible(keys);
    }
    fake.type("\x1b[15~\x1b[Zq\x1bx");
    EXPECT_EQ(getkey(0), 'q') << "function keys and other sequences give no key";
    EXPECT_EQ(getkey(0), 0x1B);
    EXPECT_EQ(getkey(0), 'x') << "a key after a lone Escape stays a key";
}

TEST_F(Console, GetkeyFiltersAndUpperCases)
{
    // With KM_DIGITS the 'a' is read and thrown away, not kept for the next call, so the second
    // getkey starts at the line feed.
    fake.type("a1\n\r");
    EXPECT_EQ(getkey(KM_DIGITS), '1');
    EXPECT_EQ(getkey(KM_TOUPPER), '\r') << "line feeds are ignored";
    fake.type("1b");
    EXPECT_EQ(getkey(KM_LETTERS | KM_TOUPPER), 'B');
}

// The key is due at 3000 ms on the fake clock and must be returned at exactly that time. Fewer
// than 1000 polls means at least 3 ms between them on average. The Enter typed at poll 100000 only
// lets a spinning wait fail instead of hanging the test.
TEST_F(Console, TheLineEditorsFastPollWaitsForTheNextKeyWithoutSpinning)
{
    fake.closed = false;
    int polls = 0;
    fake.on_poll = [&] {
        if (++polls == 100000) fake.type("\r");  // a spinning poll: end the wait
    };
    fake.type_at(3000, "k");
    EXPECT_EQ(getkey(KM_LINEEDIT), 'k');
    EXPECT_EQ(fake.ms, 3000u);
    EXPECT_LT(polls, 1000);
}

TEST_F(Console, ClosedInputEndsTheProgram)
{
    EXPECT_EQ(mxtest::exit_code([&] { getkey(0); }), 1);
    // The message goes to fake.out, not to the console bytes the other tests compare.
    EXPECT_EQ(fake.out, "\r\nNo more keys can be typed: standard input is closed.\r\n");
}

// `shown` is compared with the raw console bytes, so attributes play no part in this table.
struct EditCase {
    const char* name;
    std::string keys;
    int maxlen;
    int mode;
    std::string result;
    int length;
    std::string shown;
};

// Ctrl-V centres within maxlen and ends the line without Enter: "hello" in 20 gets (20 - 5) / 2 =
// 7 blanks, length 12. Tab adds blanks but never beyond maxlen. KM_TOUPPER spares an answer that
// begins with a slash. The Delete key and DEL both reach getkey's callers as 0x7F, yet here only
// DEL erases at the end of the line.
TEST_F(Console, GetstrAppendsAndRemovesAtTheEndOfTheLine)
{
    const std::vector<EditCase> cases = {
        {"Enter", "abc\r", 70, KM_YIELD, "abc", 3, "abc\r\n"},
        {"cursor down ends like Enter", "ab\x1b[B", 70, KM_YIELD, "ab", 2, "ab\r\n"},
        {"cursor-down code", "ab\x0d", 70, KM_YIELD, "ab", 2, "ab\r\n"},
        {"Enter alone", "\r", 70, KM_YIELD, "", 0, "\r\n"},
        {"Backspace", "abc\b\bd\r", 70, KM_YIELD, "ad", 2, "abc\b \b\b \bd\r\n"},
        {"Backspace on an empty line", "\bx\r", 70, KM_YIELD, "x", 1, "x\r\n"},
        {"terminal Backspace", "ab\x7f\r", 70, KM_YIELD, "a", 1, "ab\b \b\r\n"},
        {"Ctrl-X",
         "abc\x18"
         "d\r",
         70, KM_YIELD, "d", 1, "abc\b \b\b \b\b \bd\r\n"},
        {"Tab to the next stop", "abcde\t\r", 70, KM_YIELD, "abcde   ", 8, "abcde   \r\n"},
        {"Tab from a stop", "abcd\t\r", 70, KM_YIELD, "abcd    ", 8, "abcd    \r\n"},
        {"Tab stops at the maximum", "abcde\t\r", 6, KM_YIELD, "abcde ", 6, "abcde \r\n"},
        {"Ctrl-R", "ab\x12\r", 70, KM_YIELD, "ab", 2, "ab\b\bab\r\n"},
        {"Ctrl-V centres and ends", "hello\x16", 20, KM_YIELD, "       hello", 12, "hello\b\b\b\b\b       hello\r\n"},
        {"beyond the maximum", "abcdef\r", 3, KM_YIELD, "abc", 3, "abc\r\n"},
        {"cursor and editing keys",
         "a\x1b[D\x1b[C\x1b[A\x1b[H\x1b[2~\x02\x05\x1d\x06\x1e\x1f\x1b"
         "b\r",
         70, KM_YIELD, "ab", 2, "ab\r\n"},
        {"Ctrl-A and bell need KM_CODES",
         "a\x01r\x07"
         "b\r",
         70, KM_YIELD, "arb", 3, "arb\r\n"},
        {"upper case", "c:\\chat\r", 70, KM_YIELD | KM_TOUPPER, "C:\\CHAT", 7, "C:\\CHAT\r\n"},
        {"a host path keeps its case", "/srv/Bbs\r", 70, KM_YIELD | KM_TOUPPER, "/srv/Bbs", 8, "/srv/Bbs\r\n"},
        {"a slash later is no host path", "c:/srv\r", 70, KM_YIELD | KM_TOUPPER, "C:/SRV", 6, "C:/SRV\r\n"},
        {"high bytes; DEL erases at the end, the Delete key has nothing there", "\xe9xy\x1b[3~\x7f\r", 70, KM_YIELD,
         "\xe9x", 2, "\xe9xy\b \b\r\n"},
        {"no line end", "ab\r", 70, KM_NOCRLF, "ab", 2, "ab"},
    };
    for (const EditCase& c : cases) {
        clear_screen();
        char buf[300] = "";
        fake.type(c.keys);
        EXPECT_EQ(getstr(buf, c.maxlen, c.mode), c.length) << c.name;
        EXPECT_EQ(std::string(buf), c.result) << c.name;
        EXPECT_EQ(fake.console, c.shown) << c.name;
        // A marker key: if getstr had left part of its input unread, getkey would return that
        // instead of '!'.
        fake.type("!");
        EXPECT_EQ(getkey(0), '!') << c.name << ": keys left over";
    }
}

TEST_F(Console, GetstrCodesAreKeptOrStrippedAndShownInEffect)
{
    char buf[80] = "";
    fake.type("\x01r"
              "a\x01.b\r");
    // Six bytes were typed, and six is returned, although the buffer holds four once the "\1."
    // pair is stripped.
    EXPECT_EQ(getstr(buf, 70, KM_CODES), 6);
    EXPECT_STREQ(buf,
                 "\x01r"
                 "ab");
    // The typed bytes are echoed raw, 0x01 included. At Enter six backspaces go back over them and
    // the line is written again with its codes in effect: {04}, then "ab".
    EXPECT_EQ(screen(),
              "\x01r"
              "a\x01.b" +
                  std::string(6, '\b') + "{04}ab\r\n");
}

TEST_F(Console, GetstrEditsAGivenLine)
{
    char buf[80] = "old";
    fake.type("\x18new\r");
    // KM_EDIT writes the buffer's text first and edits from its end, so Ctrl-X has three
    // characters to erase.
    EXPECT_EQ(getstr(buf, 50, KM_EDIT), 3);
    EXPECT_STREQ(buf, "new");
    EXPECT_EQ(fake.console, "old\b \b\b \b\b \bnew\r\n");
}

TEST_F(Console, GetstrTakesTheLongestAnswer)
{
    // Room for 256 characters and the terminating zero. The four surplus keys are dropped without
    // an echo, and Enter still ends the line.
    char buf[258] = "";
    fake.type(std::string(260, 'a') + "\r");
    EXPECT_EQ(getstr(buf, 256, KM_YIELD), 256);
    EXPECT_EQ(std::string(buf), std::string(256, 'a'));
    EXPECT_EQ(fake.console, std::string(256, 'a') + "\r\n");
}

TEST_F(Console, EveryLineFeedReachesTheScreenAfterACarriageReturn)
{
    // A raw terminal moves down only on LF: each line must start at column 1.
    bputs("one\ntwo\r\nthree\n");
    // The CR closes one call and the LF opens the next, so the kit has to remember the last byte
    // between calls; otherwise "four" would be followed by "\r\r\n".
    bputs("\nfour\r");
    bputs("\n");
    console_puts("five\n");
    outchar('\n');
    EXPECT_EQ(fake.console, "one\r\ntwo\r\nthree\r\n\r\nfour\r\nfive\r\n\r\n") << "a CR at the end of one write counts";
}

TEST_F(Console, KitResetForgetsTheLastCarriageReturn)
{
    console_puts("one\r");
    // The reset clears this pointer too, so a program that wants the question must set it after
    // quaykit_reset.
    abort_question = "Abort";
    quaykit_reset();
    console_puts("\ntwo");
    EXPECT_EQ(fake.console, "one\r\r\ntwo") << "a LF at the start of a fresh console is a bare one";
    EXPECT_EQ(abort_question, nullptr);
}

TEST_F(Console, CtrlDAsksTheAbortQuestionAtAnyKeyWait)
{
    abort_question = "Abort the installation";
    const std::string question = "\r\n{04}Abort the installation? [No] : ";

    // No: the answer typed so far is written again and the line goes on.
    char buf[80] = "";
    // Here 'n' answers the question and 'c' continues the line: the text returns as two backspaces
    // and "ab", the same redraw as Ctrl-R.
    fake.type("ab\x04n"
              "c\r");
    EXPECT_EQ(getstr(buf, 70, KM_YIELD), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(screen(), "ab" + question + "{0B}No\r\n{07}\b\bab" + "c\r\n");

    // At a yes/no question No asks it again; at a pause the wait goes on.
    clear_screen();
    // Enter takes the question's default, No, so the yes/no prompt is written again in full before
    // the 'y' is read.
    fake.type("\x04\r"
              "y");
    EXPECT_EQ(yesno("Go on"), 1);
    EXPECT_EQ(screen(), "{04}Go on? [Yes] : " + question + "{0B}No\r\n{04}Go on? [Yes] : {0B}Yes\r\n");

    // Yes ends the program with status 1; a Ctrl-D at the question itself
    // is only a key there.
    clear_screen();
    // The second Ctrl-D falls on the question and is ignored, so no second question is nested in
    // it; the 'y' then ends the program.
    fake.type("x\x04\x04y");
    EXPECT_EQ(mxtest::exit_code([&] { getstr(buf, 70, KM_YIELD); }), 1);
    EXPECT_EQ(screen(), "x" + question + "{0B}Yes\r\n");

    // Without a question Ctrl-D is an ordinary control key, ignored.
    abort_question = nullptr;
    clear_screen();
    fake.type("a\x04"
              "b\r");
    EXPECT_EQ(getstr(buf, 70, KM_YIELD), 2);
    EXPECT_EQ(fake.console, "ab\r\n");
}

}  // namespace
