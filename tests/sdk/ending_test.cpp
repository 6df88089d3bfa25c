// How the kit ends a session: the program's cleanup at most once, then the
// exit code; the caller's bytes are out before the program goes.
#include <stdexcept>
#include <string>

#include "sdk/common/internal.h"
#include "tests/sdk/output_fixture.h"

namespace {

using Ending = KitTerminal;

TEST_F(Ending, EndSessionRunsCleanupThenExitsWithTheCode)
{
    EXPECT_FALSE(session_ending());
    EXPECT_EQ(exit_code([] { end_session(3); }), 3);
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_TRUE(session_ending());
}

TEST_F(Ending, EndAfterTheProgramsOwnCleanupDoesNotRunItAgain)
{
    // The direct call uses up the one begin_cleanup() that succeeds, so end_session() later finds
    // the cleanup done and goes straight to the exit.
    cleanup();
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_EQ(exit_code([] { end_session(0); }), 0);
    EXPECT_EQ(cleanup_calls, 1);
}

TEST_F(Ending, AnEndInsideCleanupExitsAtOnceWithItsOwnCode)
{
    bool finished = false;
    cleanup_hook = [&] {
        // Does not return: the line after it is not reached, and its code 5 replaces the 0 of the
        // outer call.
        end_session(5);
        finished = true;
    };
    EXPECT_EQ(exit_code([] { end_session(0); }), 5);
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_FALSE(finished);
}

// A fatal failure: the sysop's line, the caller's bytes so far, the
// "Error" report, the program's cleanup once, exit code 1; met inside the
// cleanup, it exits at once.
TEST_F(Ending, FailSessionReportsRunsCleanupOnceAndExitsWithOne)
{
    std::string at_cleanup;
    cleanup_hook = [&] { at_cleanup = fake.out; };
    {
        OutHold hold;
        outchar('x');
        EXPECT_EQ(exit_code([] { fail_session(host::E_NOSPC, "cannot write", "/tmp/ON.3"); }), 1);
    }
    EXPECT_EQ(fake.std_out, "murmurex: cannot write /tmp/ON.3: No space left on device\r\n");
    EXPECT_EQ(at_cleanup, "xError: No space left on device\n");
    EXPECT_EQ(cleanup_calls, 1);

    fake.out.clear();
    cleanup_calls = 0;
    cleanup_started = 0;
    bool finished = false;
    cleanup_hook = [&] {
        fail_session(host::E_IO);
        finished = true;
    };
    EXPECT_EQ(exit_code([] { end_session(0); }), 1);
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_FALSE(finished);
    EXPECT_EQ(fake.out_at_exit, "Error: Input/output error\n");
}

TEST_F(Ending, KitExitSkipsCleanup)
{
    EXPECT_EQ(exit_code([] { kit_exit(1); }), 1);
    EXPECT_EQ(cleanup_calls, 0);
    EXPECT_FALSE(session_ending());
}

TEST_F(Ending, BeginCleanupSucceedsOnce)
{
    EXPECT_TRUE(begin_cleanup());
    EXPECT_TRUE(session_ending());
    EXPECT_FALSE(begin_cleanup());
}

TEST_F(Ending, HeldBytesReachTheCallerBeforeCleanupAndExit)
{
    std::string at_cleanup;
    // The copy is taken while OutHold is still in force, so finding "x" there shows that held
    // bytes are sent before the cleanup starts. The "z" written from inside the cleanup has to go
    // out as well, before the exit.
    cleanup_hook = [&] {
        at_cleanup = fake.out;
        outchar('z');
    };
    {
        OutHold hold;
        outchar('x');
        EXPECT_EQ(exit_code([] { end_session(0); }), 0);
    }
    EXPECT_EQ(at_cleanup, "x");
    EXPECT_EQ(fake.out_at_exit, "xz");

    fake.out.clear();
    OutHold hold;
    outchar('y');
    // kit_exit() runs no cleanup but still sends what is held.
    EXPECT_EQ(exit_code([] { kit_exit(1); }), 1);
    EXPECT_EQ(fake.out_at_exit, "y");
}

// The caller has gone: a cleanup whose texts reach the bottom of the
// screen runs to its end instead of waiting at a pause for a key.
TEST_F(Ending, CleanupAfterALostLineIsNotHeldByAPause)
{
    // With the counter at 20 of 24 rows, three line ends bring the text to the bottom, where a
    // pause could come. The text then asks for one itself with \001P. Neither may wait, since no
    // key can arrive; the clear screen still goes out as a form feed.
    user_rows = 24;
    lncntr = 20;
    com_port = 1;
    fake.closed = true;
    bool finished = false;
    cleanup_hook = [&] {
        bputs("one\r\ntwo\r\nthree\r\n\001Pfour\001L");
        finished = true;
    };
    // Reading a key on the closed line is what ends the session here, with code 0.
    EXPECT_EQ(exit_code([] { inkey(0); }), 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(fake.out_at_exit, "one\r\ntwo\r\nthree\r\nfour\f");
}

TEST_F(Ending, TheInactivityNoticeOnATinyScreenEndsTheSession)
{
    user_rows = 3;
    // Stops the test with an exception once the fake clock passes 400 seconds, where a pause on
    // the three-row screen would otherwise keep it waiting for ever.
    fake.on_sleep = [&](unsigned) {
        if (fake.ms > 400000) throw std::runtime_error("still waiting for a key");
    };
    EXPECT_EQ(exit_code([] { getkey(0); }), 0);
    EXPECT_EQ(fake.out_at_exit, "\a\a\a\a\a\r\nInactive too long.\r\n");
    EXPECT_EQ(cleanup_calls, 1);
}

TEST_F(Ending, EndWithALastText)
{
    EXPECT_FALSE(kit_ending());
    // Checked from inside the cleanup, where the kit must already report that it is ending.
    cleanup_hook = [] { EXPECT_TRUE(kit_ending()); };
    EXPECT_EQ(exit_code([] { end_session_with("\001hBye\r\n", 4); }), 4);
    EXPECT_EQ(fake.out_at_exit, "Bye\r\n");
    EXPECT_EQ(cleanup_calls, 1);
}

}  // namespace
