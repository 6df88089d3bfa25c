// Inputs that the fuzz targets found to break the kit or the chat, kept here
// with the behaviour that replaced the fault.
#include <gtest/gtest.h>

#include <string>

#include "tests/chat/chat_helper.h"

namespace {

std::string times(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

// A screen of three rows: the time-up text fills it and pauses; the key wait
// of that pause checks the time again, which must not show the text (and
// pause) again and again until the stack runs out.  The caller's key ends the
// pause, then the session.
TEST(TimeUpInAScreenPause, IsShownOnceAndTheSessionEnds)
{
    ChatEnv env(2, 1, "Ann", 20);
    user_misc = 0;
    user_rows = 3;
    timeleft = 1;
    starttime = env.fake.now();
    env.fake.advance(2000);
    env.fake.type_at(env.fake.ms + 500, " ");
    int code = -1;
    try {
        getkey(0);
    } catch (const host::ExitEvent& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(env.take_out(), "\nTime's up.\n[Hit a key] " + times("\b \b", 12));
}
