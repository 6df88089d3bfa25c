// One key of a set or a number, a number alone, and the timed wait counted
// in clock ticks.
#include <climits>
#include <string>
#include <vector>

#include "tests/sdk/output_fixture.h"

namespace {

using Prompts = KitTerminal;

// The bit that marks a result of getkeys as a number: 3 comes back as 0x8003, while a key comes
// back as its bare character.
constexpr int NUM = 0x8000;

struct KeysCase {
    std::string keys;
    int max;
    std::string typed;
    int result;
    std::string shown;
};

// A number ends by itself once another digit would exceed max: with 5 a "3" is final, but with 12
// a "1" must wait for Enter or a second digit.
TEST_F(Prompts, GetkeysTakesAKeyOfTheSetOrANumber)
{
    // A digit that would pass max is refused without an echo, so "13" stays 1, and so is a leading
    // zero. Once a digit stands, keys of the set are ignored until it is erased. With max 0 digits
    // are refused, and Enter counts only if it is in the set. "1\x7f" is kept apart from "5"
    // because the 5 would be read as part of the hex escape.
    const std::vector<KeysCase> cases = {
        {"QA", 5, "a", 'A', "A\r\n"},
        {"QA", 5, "3", 3 | NUM, "3\r\n"},
        {"QA", 5, "\r", 0, "\r\n"},
        {"QA", 5, "0\r", 0, "\r\n"},
        {"QA", 5, "7\xe4q", 'Q', "Q\r\n"},
        {"QA", 12, "13\r", 1 | NUM, "1\r\n"},
        {"QA", 12, "12", 12 | NUM, "12\r\n"},
        {"QA", 12, "1q\r", 1 | NUM, "1\r\n"},
        {"QA", 12, "1\b5", 5 | NUM, "1\b \b5\r\n"},
        {"QA", 12,
         "1\x7f"
         "5",
         5 | NUM, "1\b \b5\r\n"},  // a terminal's Backspace
        {"QA", 12, "\b\b10", 10 | NUM, "10\r\n"},
        {"YN", 0, "5\ry", 'Y', "Y\r\n"},
        {"\r", 0, "x\r", '\r', "\r\r\n"},
        {"QA", 30000, "29999", 29999 | NUM, "29999\r\n"},
    };
    for (const auto& c : cases) {
        // getkeys changes the set in place, so each case hands over a writable copy.
        std::string keys = c.keys;
        fake.type(c.typed);
        EXPECT_EQ(getkeys(keys.data(), c.max), c.result) << c.keys << "/" << c.max << "/" << c.typed;
        EXPECT_EQ(fake.take_out(), c.shown) << c.keys << "/" << c.max << "/" << c.typed;
        EXPECT_EQ(inkey(0), 0) << "keys left over after " << c.typed;
    }
}

// The key is echoed in the colour in force, and the reset comes between it and the line break.
TEST_F(Prompts, GetkeysUpperCasesTheSetAndEndsInTheNormalColour)
{
    char keys[] = "qa";
    ansi_colour();
    curatr = 0x0E;
    fake.type("a");
    EXPECT_EQ(getkeys(keys, 5), 'A');
    EXPECT_STREQ(keys, "QA");
    EXPECT_EQ(fake.take_out(), "A\x1b[0m\r\n");
}

struct NumCase {
    int max;
    std::string typed;
    int result;
    std::string shown;
};

// Unlike in getkeys, Q also quits after digits have been typed, and gives -1 as Ctrl-C does,
// though only Q is echoed. Enter on an empty line gives 0. The INT_MAX case must take its tenth
// digit and then finish without overflowing.
TEST_F(Prompts, GetnumTakesANumberUpToTheMaximum)
{
    const std::vector<NumCase> cases = {
        {9, "7", 7, "7\r\n"},
        {9, "q", -1, "Q\r\n"},
        {9, "\x03", -1, "\r\n"},
        {9, "\r", 0, "\r\n"},
        {99, "4q", -1, "4Q\r\n"},
        {100, "100", 100, "100\r\n"},
        {100, "10\r", 10, "10\r\n"},
        {100, "101\r", 10, "10\r\n"},
        {99, "5\b7\r", 7, "5\b \b7\r\n"},
        {99,
         "5\x7f"
         "7\r",
         7, "5\b \b7\r\n"},
        {99,
         "0x\xe4"
         "42",
         42, "42\r\n"},
        {0, "5\r", 0, "\r\n"},
        {INT_MAX, "2147483647", INT_MAX, "2147483647\r\n"},
    };
    for (const auto& c : cases) {
        fake.type(c.typed);
        EXPECT_EQ(getnum(c.max), c.result) << c.max << "/" << c.typed;
        EXPECT_EQ(fake.take_out(), c.shown) << c.max << "/" << c.typed;
        EXPECT_EQ(inkey(0), 0) << "keys left over after " << c.typed;
    }
}

TEST_F(Prompts, GetnumLeavesTheColourAlone)
{
    ansi_colour();
    curatr = 0x0E;
    fake.type("7");
    EXPECT_EQ(getnum(9), 7);
    EXPECT_EQ(fake.take_out(), "7\r\n");
    EXPECT_EQ(curatr, 0x0E);
}

// The counts fit ms / 55 rounded up, with one tick as the least: 120 ms gives 3. Anything above
// 30000 ms gets the same 546 ticks, and UINT_MAX must not wrap round to a short wait.
TEST_F(Prompts, MswaitCountsClockTicks)
{
    const std::vector<std::pair<unsigned, std::uint32_t>> cases = {
        {0, 1}, {10, 1}, {11, 1}, {55, 1}, {65, 2}, {100, 2}, {120, 3}, {30000, 546}, {40000, 546}, {UINT_MAX, 546},
    };
    for (const auto& [ms, ticks] : cases) {
        std::uint32_t before = fake.ticks();
        mswait(ms);
        EXPECT_EQ(fake.ticks() - before, ticks) << ms;
    }
}

// The first sleep moves the clock by 8000 ms, about 145 ticks. Such a leap ends the wait at once,
// though 546 ticks were asked for.
TEST_F(Prompts, MswaitEndsOnATickJump)
{
    int sleeps = 0;
    fake.on_sleep = [&](unsigned) {
        if (++sleeps == 1) fake.advance(8000);
    };
    std::uint32_t before = fake.ticks();
    mswait(30000);
    EXPECT_EQ(sleeps, 1);
    EXPECT_GE(fake.ticks() - before, 127u);
    EXPECT_LT(fake.ticks() - before, 546u);
}

// When the clock falls back to 0 during the wait, the full 2 ticks are counted again from there,
// so the wait neither ends early nor lasts until the old count is reached.
TEST_F(Prompts, MswaitStartsAgainWhenTheCountGoesBack)
{
    fake.ms = 60000;
    bool reset = false;
    fake.on_sleep = [&](unsigned) {
        if (!reset) fake.ms = 0;
        reset = true;
    };
    mswait(100);
    EXPECT_EQ(fake.ticks(), 2u);
}

TEST_F(Prompts, MswaitShowsHeldBytesBeforeItSleeps)
{
    std::string at_sleep;
    fake.on_sleep = [&](unsigned) {
        if (at_sleep.empty()) at_sleep = fake.out;
    };
    {
        OutHold hold;
        outchar('x');
        mswait(0);
        outchar('y');
    }
    EXPECT_EQ(at_sleep, "x");
    EXPECT_EQ(fake.out, "xy");
}

}  // namespace
