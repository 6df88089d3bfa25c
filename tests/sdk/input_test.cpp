// The caller's keys: pushed-back keys, the idle yield, the hot keys and the
// interruption of the current line, the key wait with its filters, the
// inactivity warning and time-out, the line checks, and yes/no questions.
#include <string>
#include <vector>

#include "sdk/common/internal.h"
#include "tests/sdk/output_fixture.h"

namespace {

using Input = KitTerminal;

const std::string ESC = "\x1b[";

TEST_F(Input, PushedBackKeysComeBeforeTypedOnes)
{
    fake.type("ab");
    // Pushed back after the typing, yet read first, and in the order of pushing: the keys form a
    // queue, not a stack.
    ungetkey('x');
    ungetkey('y');
    std::string got;
    for (char ch; (ch = inkey(0)) != 0;) got += ch;
    EXPECT_EQ(got, "xyab");
}

TEST_F(Input, AFullRingKeepsTheKeysAlreadyWaiting)
{
    std::string pushed;
    for (int i = 0; i < 300; ++i) {
        char ch = static_cast<char>('a' + i % 26);
        pushed += ch;
        ungetkey(ch);
    }
    fake.type("Z");
    std::string got;
    for (char ch; (ch = inkey(0)) != 0;) got += ch;
    // The ring holds one key fewer than its size. Keys pushed when it is full are dropped, so the
    // oldest survive, and the typed key still follows them.
    EXPECT_EQ(got, pushed.substr(0, KEYBUF_SIZE - 1) + "Z");
}

struct IdleCase {
    int mode;
    std::uint16_t misc;
    bool sleeps;
};

TEST_F(Input, AnIdlePollSleepsUnlessTheLineEditorPollsFast)
{
    // Only KM_LINEEDIT on its own polls without sleeping; adding KM_YIELD or setting the 0x8000
    // bit of node_misc brings the sleep back.
    const std::vector<IdleCase> cases = {
        {0, 0, true},
        {KM_YIELD, 0, true},
        {KM_LINEEDIT, 0, false},
        {KM_LINEEDIT | KM_YIELD, 0, true},
        {KM_LINEEDIT, 0x8000, true},
    };
    for (const auto& c : cases) {
        node_misc = c.misc;
        std::uint32_t before = fake.ticks();
        EXPECT_EQ(inkey(c.mode), 0);
        // Fake time that has moved is the sign that the poll slept.
        EXPECT_EQ(fake.ticks() != before, c.sleeps) << std::hex << c.mode << " " << c.misc;
    }
}

// The game menu and the node-message field read keys in the line editor's
// fast mode; without a key the wait still passes time instead of spinning, a
// key ends it at once, and the inactivity time-out still comes.
TEST_F(Input, TheLineEditorsFastPollWaitsForTheNextKeyWithoutSpinning)
{
    node_misc = 0;
    int polls = 0;
    fake.on_poll = [&] {
        // The carriage return passes the digits filter, so a wait that spins without passing time
        // ends with a wrong key instead of hanging the test.
        if (++polls == 100000) fake.type("\r");  // a spinning poll: end the wait
    };
    fake.type_at(3000, "7");
    EXPECT_EQ(getkey(KM_LINEEDIT | KM_DIGITS), '7');
    // The key arrives at 3000 ms and the wait ends at that very moment, not at the end of a longer
    // sleep.
    EXPECT_EQ(fake.ms, 3000u);
    EXPECT_LT(polls, 1000);

    polls = 0;
    EXPECT_EQ(exit_code([] { getkey(KM_LINEEDIT); }), 0);
    EXPECT_EQ(fake.out_at_exit, "\a\a\a\a\a\r\nInactive too long.\r\n");
    // The second wait starts at 3000 ms, hence the offset before the 300 seconds of the time-out
    // and one second of slack.
    EXPECT_LT(fake.ms, 3000u + 301000u);
}

TEST_F(Input, HotKeysAreSwallowedWithoutAControlDirectory)
{
    fake.type("\x10\x1e\x15k");
    // Each hot key uses up one call and gives 0, so a 0 from inkey() does not prove that no input
    // was waiting.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inkey(0), 0);
    EXPECT_EQ(inkey(0), 'k');
    EXPECT_EQ(fake.out, "");
}

// What the test's hot-key action saw of the interrupted-line stack.
std::string seen_line;
int seen_depth;
std::uint8_t seen_attr;

// Records the saved line while the interruption is running, then writes in another colour, so that
// the old one has to be set again afterwards.
void show_list()
{
    seen_depth = slcnt;
    seen_line = slbuf[0];
    seen_attr = slatr[0];
    bputs("\001n\001cnodes");
}

TEST_F(Input, AnInterruptionWritesTheLineAgainInItsColour)
{
    ansi_colour();
    // Bright (8) plus yellow (6), which comes back below as the sequences 1m and 33m.
    curatr = 0x0E;
    bputs("half");
    fake.take_out();
    // Any value but zero will do, to show that the interruption resets the line counter.
    lncntr = 7;
    interrupt_line(show_list);
    EXPECT_EQ(fake.take_out(), "\r\n" + ESC + "0m" + ESC + "36mnodes\r\n" + ESC + "1m" + ESC + "33mhalf");
    EXPECT_EQ(seen_depth, 1);
    EXPECT_EQ(seen_line, "half");
    EXPECT_EQ(seen_attr, 0x0E);
    EXPECT_EQ(slcnt, 0);
    EXPECT_EQ(lncntr, 0);
    EXPECT_EQ(curatr, 0x0E);
    ASSERT_GE(lbuflen, 4);
    // The rewritten text is in the line buffer again, so a further interruption could save it in
    // turn.
    EXPECT_EQ(std::string(lbuf + lbuflen - 4, 4), "half");
}

int nest_level;

// Interrupts its own line until level 5. The test must set nest_level to 0 first, since the
// counter is a global.
void nest()
{
    ++nest_level;
    bprintf("L%d", nest_level);
    if (nest_level < 5) interrupt_line(nest);
}

TEST_F(Input, InterruptionsNestPastTheDepthOfTheStack)
{
    nest_level = 0;
    bputs("L0");
    // Five interruptions are open at once, over the lines L0 to L4. The first four take the saved
    // places, L4 gets none, and so an empty line stands after L5 where L4 would have come back.
    interrupt_line(nest);
    // The fifth interruption is shown but its line is not kept: nothing is
    // written past the four saved lines, and those come back in order.
    EXPECT_EQ(fake.take_out(), "L0\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\n\r\nL3\r\nL2\r\nL1\r\nL0");
    EXPECT_EQ(slcnt, 0);
    EXPECT_EQ(std::string(lbuf, lbuflen), "L0");
}

TEST_F(Input, WhoIsOnlineHotKeyListsBetweenTheLines)
{
    // The hot keys act only when a control directory is set; with none they are swallowed.
    std::strcpy(ctrl_dir, "C:\\NOWHERE\\");
    bputs("half");
    fake.take_out();
    fake.type("\x15");
    EXPECT_EQ(inkey(0), 0);
    EXPECT_EQ(fake.take_out(), "\r\nNo other active nodes.\r\n\r\nhalf");
    EXPECT_EQ(slcnt, 0);
}

TEST_F(Input, NodeMessageHotKeyDoesNotStartInsideItself)
{
    std::strcpy(ctrl_dir, "C:\\NOWHERE\\");
    std::strcpy(user_rest, "C");  // the dialogue ends at once with its refusal
    for (char key : {'\x10', '\x1e'}) {
        bputs("half");
        fake.take_out();
        // The refusal fills the three-row screen: at the pause, the hot key
        // is pressed again and swallowed.
        user_rows = 3;
        lncntr = 0;
        // The first key starts the dialogue, the second arrives at its pause and is ignored, and x
        // ends the pause. The inkey() after the comparison finds nothing left.
        fake.type(std::string(1, key) + "\x10x");
        EXPECT_EQ(inkey(0), 0);
        EXPECT_EQ(fake.take_out(), "\r\nYou cannot send messages.\r\n[Hit a key] " + erase(12) + "\r\nhalf");
        EXPECT_EQ(inkey(0), 0);
        // Once it is over, the hot key works again.
        user_rows = 0;
        fake.type(std::string(1, key));
        EXPECT_EQ(inkey(0), 0);
        EXPECT_EQ(fake.take_out(), "\r\nYou cannot send messages.\r\n\r\nhalf");
        // Ends the line, or the next round would interrupt "halfhalf".
        bputs("\r\n");
    }
}

// A terminal's cursor and editing keys are handed on as the PC keys, at
// once, for callers with and without ANSI: cursor up is no node-message hot
// key, not even pushed back whole for the line editor.
TEST_F(Input, TerminalKeysAreThePcKeysAndNoHotKeys)
{
    std::strcpy(ctrl_dir, "C:\\NOWHERE\\");
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "no ANSI");
        if (ansi)
            ansi_colour();
        else
            user_misc = 0;
        // The sequence ending in 6~ gives no key at all. It is skipped within one call, for a 0
        // here would end the loop before the k.
        fake.type("\x1b[A\x1b[B\x1b[3~\x1b[6~k");
        std::vector<int> got;
        for (int k; (k = inkey_whole(0)) != 0;) got.push_back(k);
        EXPECT_EQ(got, (std::vector<int>{KEY_EXTENDED | 0x1E, KEY_EXTENDED | '\r', KEY_DELETE, 'k'}));
        fake.type("\x1b[A");
        const int up = inkey_whole(0);
        ungetkey_whole(up);
        // Pushed back whole, the key keeps its mark as an extended one: its low byte equals a hot
        // key's code, but the dialogue does not start.
        EXPECT_EQ(inkey(0), 0x1E);
        EXPECT_EQ(fake.out, "");
    }
}

struct FilterCase {
    int mode;
    std::string typed;
    char key;
};

TEST_F(Input, GetkeyPassesOnlyTheKeysTheModeAllows)
{
    // The filters always let Enter through, and with KM_DIGITS also backspace, escape and \x85. A
    // line feed is dropped even in mode 0. KM_TOUPPER leaves \xe4 as it is.
    const std::vector<FilterCase> cases = {
        {KM_DIGITS, "a5", '5'},
        {KM_DIGITS, "a\r", '\r'},
        {KM_DIGITS, "x\b", '\b'},
        {KM_DIGITS, "! \x1b", '\x1b'},
        {KM_DIGITS, "\x85", '\x85'},
        {KM_LETTERS, "5-x", 'x'},
        {KM_LETTERS, "5\r", '\r'},
        {0, "\nq", 'q'},
        {KM_TOUPPER, "q", 'Q'},
        {KM_TOUPPER, "\xe4", '\xe4'},
        {KM_TOUPPER | KM_DIGITS, "q7", '7'},
        {KM_TOUPPER | KM_LETTERS, "1z", 'Z'},
    };
    for (const auto& c : cases) {
        lncntr = 9;
        fake.type(c.typed);
        EXPECT_EQ(getkey(c.mode), c.key) << c.typed;
        EXPECT_EQ(lncntr, 0);
        // Refused keys are used up, not kept for the next call.
        EXPECT_EQ(inkey(0), 0) << c.typed;
    }
    EXPECT_EQ(fake.out, "");
}

TEST_F(Input, InactivityWarningComesOnceAfterTheWarningTime)
{
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {179000, ""},
        {181000, "\a\a\a\a\a"},
        {299000, "\a\a\a\a\a"},
    };
    for (const auto& [after_ms, bytes] : cases) {
        // type_at() takes absolute fake time, so the delay is added to the present. The three
        // waits come to 659 seconds, more than the time-out of 300, which shows that each accepted
        // key starts the count anew.
        fake.type_at(fake.ms + after_ms, "k");
        EXPECT_EQ(getkey(0), 'k') << after_ms;
        EXPECT_EQ(fake.take_out(), bytes) << after_ms;
    }
    EXPECT_EQ(cleanup_calls, 0);
}

TEST_F(Input, InactivityEndsTheSessionAfterTheTimeOut)
{
    EXPECT_EQ(exit_code([] { getkey(0); }), 0);
    EXPECT_EQ(fake.out_at_exit, "\a\a\a\a\a\r\nInactive too long.\r\n");
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_GE(fake.ms, 300000u);
    EXPECT_LT(fake.ms, 301000u);
}

TEST_F(Input, IgnoredKeysAreNoActivity)
{
    sec_warn = 10;
    sec_timeout = 20;
    // Keys arrive every second up to 29 s, past the 20 s limit. If refused keys counted as
    // activity, the session would last beyond 40 s and miss the bound below.
    for (std::uint64_t at = 1000; at < 30000; at += 1000) fake.type_at(at, "x");
    EXPECT_EQ(exit_code([] { getkey(KM_DIGITS); }), 0);
    EXPECT_EQ(fake.out_at_exit, "\a\a\a\a\a\r\nInactive too long.\r\n");
    EXPECT_LT(fake.ms, 21000u);
}

TEST_F(Input, AClockGoingBackCountsAfreshFromThere)
{
    bool jumped = false;
    fake.on_sleep = [&](unsigned) {
        // The flag allows a single jump; a step back at every later sleep would restart the count
        // each time.
        if (!jumped && fake.ms >= 100000) {
            fake.epoch -= 1000;
            jumped = true;
        }
    };
    EXPECT_EQ(exit_code([] { getkey(0); }), 0);
    EXPECT_TRUE(jumped);
    EXPECT_EQ(fake.out_at_exit, "\a\a\a\a\a\r\nInactive too long.\r\n");
    // The jump comes at 100 s and the full 300 s run again from there, which makes 400 s.
    EXPECT_GE(fake.ms, 400000u);
    EXPECT_LT(fake.ms, 401000u);
}

struct LineCase {
    std::uint8_t port;
    bool closed;
    bool hung_up;
    bool ends;
};

TEST_F(Input, ALostLineEndsTheSessionSilently)
{
    const std::vector<LineCase> cases = {
        {1, true, false, true},   {1, false, true, true},
        {0, false, true, true},   {0, true, false, true},  // a local session whose input ended can get no key either
        {1, false, false, false},
    };
    for (const auto& c : cases) {
        cleanup_calls = 0;
        // The mark of an earlier cleanup has to be cleared before every new ending, or cleanup
        // would not run again.
        cleanup_started = 0;
        com_port = c.port;
        fake.closed = c.closed;
        fake.hung_up = c.hung_up;
        fake.out.clear();
        if (c.ends) {
            EXPECT_EQ(exit_code([] { getkey(0); }), 0);
            EXPECT_EQ(fake.out_at_exit, "");
            // Checked right after the first ending, as the two endings below may run cleanup
            // again.
            EXPECT_EQ(cleanup_calls, 1);
            cleanup_started = 0;
            EXPECT_EQ(exit_code([] { inkey(0); }), 0) << "the idle poll notices it too";
            cleanup_started = 0;
            EXPECT_EQ(exit_code([] { checkline(); }), 0);
        } else {
            fake.type("k");
            EXPECT_EQ(getkey(0), 'k');
            checkline();
            EXPECT_EQ(cleanup_calls, 0);
        }
    }
}

TEST_F(Input, ALineLostDuringCleanupEndsWithoutCleanupAgain)
{
    fake.hung_up = true;
    bool finished = false;
    cleanup_hook = [&] {
        bputs("bye");
        // Finds the line lost once more and ends the program from inside the hook, so the next
        // statement is not reached. The "bye" written before still counts as output.
        inkey(0);
        finished = true;
    };
    EXPECT_EQ(exit_code([] { getkey(0); }), 0);
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_FALSE(finished);
    EXPECT_EQ(fake.out_at_exit, "bye");
}

TEST_F(Input, ATimeOutDuringTheProgramsCleanupDoesNotStartItAgain)
{
    cleanup_hook = [] { getkey(0); };
    // Here the program starts cleanup itself, and the time-out inside it must not call it a second
    // time.
    EXPECT_EQ(exit_code([] { cleanup(); }), 0);
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_EQ(fake.out_at_exit, "\a\a\a\a\a\r\nInactive too long.\r\n");
}

struct QuestionCase {
    char (*ask)(const char*);
    std::string typed;
    char result;
    std::string shown;
};

TEST_F(Input, YesNoQuestions)
{
    // The result 1 means that the default was chosen: yes for yesno, no for noyes. Enter picks the
    // default, keys that are no answer are passed over without an echo, and the answer is written
    // out as a word.
    const std::vector<QuestionCase> cases = {
        {yesno, "y", 1, "Quit (Y/n) ? Yes\r\n"},  {yesno, "\r", 1, "Quit (Y/n) ? Yes\r\n"},
        {yesno, "xn", 0, "Quit (Y/n) ? No\r\n"},  {yesno, "q\x1bN", 0, "Quit (Y/n) ? No\r\n"},
        {noyes, "\r", 1, "Quit (y/N) ? No\r\n"},  {noyes, "n", 1, "Quit (y/N) ? No\r\n"},
        {noyes, "zY", 0, "Quit (y/N) ? Yes\r\n"},
    };
    for (const auto& c : cases) {
        fake.type(c.typed);
        EXPECT_EQ(c.ask("Quit"), c.result) << c.typed;
        EXPECT_EQ(fake.take_out(), c.shown) << c.typed;
    }
}

TEST_F(Input, YesNoPromptInColourAndFromTheProgram)
{
    ansi_colour();
    fake.type("y");
    EXPECT_EQ(yesno("Quit"), 1);
    EXPECT_EQ(fake.take_out(), ESC + "34m" + ESC + "1mQuit (Y/n) ? " + ESC + "37mYes\r\n");

    const char* builtin = noyes_prompt;
    noyes_prompt = "Really %s? ";
    user_misc = 0;
    fake.type("\r");
    // The prompt is a format that takes the question as its argument. The %s inside the question
    // must come out as it stands, which shows that the question is not used as a format itself.
    EXPECT_EQ(noyes("100%s"), 1);
    // The prompt is a global, so it is put back before the check, for the tests that follow.
    noyes_prompt = builtin;
    EXPECT_EQ(fake.take_out(), "Really 100%s? No\r\n");
}

}  // namespace
