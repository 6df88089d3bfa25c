// Inputs that the fuzz targets found to break the kit or the chat, kept here
// with the behaviour that replaced the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/chat/chat_helper.h"
#include "tests/support/exit_code.h"

// A screen of three rows: the time-up text fills it.  Its screen pause used
// to wait for a key, and that key wait checked the time again, which showed
// the text (and paused) again and again until the stack ran out.  The text is
// the kit's last: it is shown once, nothing waits, the session ends.
TEST(TimeUpOnASmallScreen, IsShownOnceAndTheSessionEnds)
{
    ChatEnv env(2, 1, "Ann", 20);
    user_misc = 0;
    user_rows = 3;
    timeleft = 1;
    starttime = env.fake.now();
    env.fake.advance(2000);
    EXPECT_EQ(mxtest::exit_code([&] { getkey(0); }), 0);
    EXPECT_EQ(env.take_out(), "\nTime's up.\n");
    EXPECT_LT(env.fake.ms, 3000u);  // no wait for a key
}

// The drop file the fuzz target found it with: a three-row screen, one
// second left, and a control directory without NODE.DAB, whose error text
// fills the screen.
TEST(TimeUpOnASmallScreen, TheDropFileThatFoundIt)
{
    ChatEnv env(2, 1, "Ann", 20);
    const std::string xtrn_dat =
        "Ann\r\nFixture BBS\r\nSysop\r\nThe Guru\r\n/80\r\nF\r\n1\r\n555-0100\r\n1\r\n4\r\n3F8\r\n38400\r\nN\r\n"
        "N\r\n\r\n\r\n\r\n\r\n\r\n\r\n0\r\n2\r\nMurmBlackjack\r\n\r\n\r\nT\r\n\r\n0\r\n1 Main St\r\nTown\r\n"
        "12345\r\n\r\n\r\n0\r\nAnn\r\n38400\r\n\r\n\r\n\r\nFIX\n\r\nFIXTURE\r\n8000\r\n";
    mxtest::write_file(env.root + "/XTRN.DAT", xtrn_dat);
    nclose(nodefile);
    std::snprintf(node_dir, sizeof node_dir, "%s\\", env.dos(env.root).c_str());
    const auto code = mxtest::exit_code([&] { initdata(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(env.take_out(), "\r\n\aError opening C:\\80\\NODE.DAB\r\n[Hit a key] \nTime's up.\n");
}
