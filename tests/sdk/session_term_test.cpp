// The session time limit and the terminal probe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/support/exit_code.h"

namespace {

// The time limit is live in these tests: SetUp gives no exemption, unlike the one in KitTerminal.
class TimeLeftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quaykit_reset();
        cleanup_calls = 0;
        cleanup_hook = nullptr;
        user_misc = UM_ANSI | UM_COLOR;
        curatr = 7;
    }
    host::FakeHost fake;
};

// The limit is passed only when the elapsed time is greater than timeleft, so 60 of 60 seconds is
// still allowed and 61 is not. A clock that went back must not turn into a huge elapsed time.
// Level 90 is free of the limit and 89 is not; a capital T anywhere in the exemptions also frees
// the caller, a small t does not.
TEST_F(TimeLeftTest, EndsOnlyWhenMoreThanTheTimeLeftHasPassed)
{
    struct Case {
        int level;
        const char* exempt;
        int timeleft;
        int elapsed;  // seconds since starttime; negative: the clock went back
        bool ends;
    };
    const Case cases[] = {
        {10, "", 60, 0, false},      {10, "", 60, 60, false},      {10, "", 60, 61, true},    {10, "", 0, 0, false},
        {10, "", 0, 1, true},        {10, "", 60, -3600, false},   {89, "", 60, 5000, true},  {90, "", 60, 5000, false},
        {255, "", 0, 5000, false},   {10, "ABT", 60, 5000, false}, {10, "T", 0, 5000, false}, {10, "t", 60, 5000, true},
        {10, "ABC", 60, 5000, true},
    };
    for (const Case& c : cases) {
        // The framework runs SetUp once for the whole test, so each case repeats it to lose the
        // cleanup count and colours of the one before.
        SetUp();
        user_level = static_cast<std::uint8_t>(c.level);
        std::strcpy(user_exempt, c.exempt);
        timeleft = static_cast<std::uint16_t>(c.timeleft);
        starttime = fake.now() - c.elapsed;
        fake.out.clear();
        // When checktimeleft returns normally there is no exit code, and -1 stands for that; an
        // ended session exits with 0.
        const int code = mxtest::exit_code([&] { checktimeleft(); }).value_or(-1);
        const std::string what =
            "level " + std::to_string(c.level) + " exempt \"" + c.exempt + "\" elapsed " + std::to_string(c.elapsed);
        EXPECT_EQ(code, c.ends ? 0 : -1) << what;
        EXPECT_EQ(cleanup_calls, c.ends ? 1 : 0) << what;
        EXPECT_EQ(fake.out, c.ends ? "\n\x1b[31m\x1b[1mTime's up.\n" : "") << what;
    }
}

// Level 60 is below the 90 that applies after a reset, so the call returns only because
// sysop_level itself is consulted.
TEST_F(TimeLeftTest, SysopLevelIsTheSessionsOwn)
{
    sysop_level = 50;
    user_level = 60;
    timeleft = 10;
    starttime = fake.now() - 100;
    checktimeleft();
    EXPECT_EQ(cleanup_calls, 0);
}

TEST_F(TimeLeftTest, PlainCallerGetsNoColours)
{
    user_misc = 0;
    timeleft = 10;
    starttime = fake.now() - 100;
    // The fake host turns the exit into an exception, so the test can go on to look at the output
    // and the cleanup.
    EXPECT_THROW(checktimeleft(), host::ExitEvent);
    EXPECT_EQ(fake.out, "\nTime's up.\n");
    EXPECT_EQ(cleanup_calls, 1);
}

// ---- get_term ------------------------------------------------------------------

class GetTermTest : public TimeLeftTest {};

// The names are looked for anywhere in the answer, in capitals only, and the flags found are added
// to those already set. At most 120 keys are collected: 112 fillers leave room for all of
// RIPSCRIP, while 113 cut off its last letter.
TEST_F(GetTermTest, ProbeAndAnswers)
{
    struct Case {
        std::string answer;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"", 0},
        {"RIPSCRIPO15400\r", UM_RIP},
        {"\x1b[?1;2cDC-TERM 1.2", UM_DCTERM},
        {"RIPSCRIP015400DC-TERM", UM_RIP | UM_DCTERM},
        {"ripscrip", 0},
        {std::string(113, 'x') + "RIPSCRIP", 0},  // beyond the 120 keys collected
        {std::string(112, 'x') + "RIPSCRIP", UM_RIP},
    };
    for (const Case& c : cases) {
        SetUp();
        user_misc = UM_ANSI | UM_COLOR;
        fake.out.clear();
        fake.type(c.answer);
        get_term();
        EXPECT_EQ(user_misc, UM_ANSI | UM_COLOR | c.flags) << c.answer;
        // After the probe, eight spaces between two returns wipe whatever a terminal that does not
        // know the sequences may have printed.
        EXPECT_EQ(fake.out, "\r\x1b[!_\x1b[0t_\r        \r");
        // The answer of 121 keys is longer than what is collected, so leftovers are drained before
        // the next case.
        while (inkey(0)) {}
    }
}

// An answer that begins after 400 ms is still caught, while one at 5000 ms comes too late and sets
// no flag.
TEST_F(GetTermTest, WaitsHalfASecondForTheAnswer)
{
    fake.type_at(400, "RIPSCRIP");
    fake.type_at(5000, "DC-TERM");
    get_term();
    EXPECT_EQ(user_misc, UM_ANSI | UM_COLOR | UM_RIP);
}

// Collection ends at the gap after "RIPS", so the second half is never joined to it.
TEST_F(GetTermTest, StopsAtTheFirstPause)
{
    fake.type("RIPS");
    fake.type_at(3000, "CRIP");
    get_term();
    EXPECT_EQ(user_misc, UM_ANSI | UM_COLOR);
}

}  // namespace
