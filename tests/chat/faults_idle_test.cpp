// The waits of an idle copy: a wait for clock ticks sleeps once, to just
// past the last tick it waits for, instead of waking up every few
// milliseconds to look at the clock, or once for every tick.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"

namespace {

struct WaitCase {
    unsigned from_ms;  // virtual time at the call
    unsigned request;  // mswait's argument
    int sleeps;  // sleeps it takes
    unsigned to_ms;  // virtual time at its end: a tick boundary
};

}  // namespace

TEST(IdleWait, SleepsOnceForEachTickItWaitsFor)
{
    const std::vector<WaitCase> cases = {
        {0, 0, 1, 55},     {10, 0, 1, 55},   {54, 0, 1, 55},     {55, 0, 1, 110},  {10, 50, 1, 55},
        {100, 50, 1, 110}, {0, 500, 1, 495}, {1, 1000, 2, 1044}, {0, 100, 1, 110}, {30, 120, 1, 165},
    };
    for (const WaitCase& c : cases) {
        host::FakeHost fake;
        quaykit_reset();
        fake.ms = c.from_ms;
        int sleeps = 0;
        fake.on_sleep = [&](unsigned) { ++sleeps; };
        mswait(c.request);
        EXPECT_EQ(sleeps, c.sleeps) << c.request << " from " << c.from_ms;
        EXPECT_EQ(fake.ms, c.to_ms) << c.request << " from " << c.from_ms;
    }
}

TEST(IdleWait, TheRealClockSleepsToTheNextTick)
{
    host::Host& real = host::sys();
    for (int i = 0; i < 3; ++i) {
        std::uint32_t before = real.ticks();
        unsigned ms = real.ms_to_next_tick();
        EXPECT_GE(ms, 1u);
        EXPECT_LE(ms, 55u);
        real.sleep_ms(ms);
        EXPECT_GT(real.ticks(), before);  // a sleep never ends early
    }
}
