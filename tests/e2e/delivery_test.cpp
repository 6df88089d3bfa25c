// How a line reaches receivers whose loops sleep: the change of their queue
// file wakes them, long before their clock would (half a minute with nothing
// due: Bob has an hour left, Cid is a sysop), about twice a line; and with
// notification switched off by the sysop, the passes of the cadence still
// deliver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

namespace {

// Well below the half minute after which a sleeping loop looks anyway.
constexpr int BEFORE_THE_CLOCK = 10000;

// How often a copy gave up the processor so far (each wait, each sleep).
long wake_ups(const bbs::Node& node)
{
    std::ifstream status("/proc/" + std::to_string(node.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// The wake-ups of the receivers in a second in which nothing happens.
std::vector<long> idle_wake_ups(std::vector<std::unique_ptr<bbs::Node>>& n)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<long> before{wake_ups(*n[1]), wake_ups(*n[2])};
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return {wake_ups(*n[1]) - before[0], wake_ups(*n[2]) - before[1]};
}

void lines_reach_everyone(std::vector<std::unique_ptr<bbs::Node>>& n, int timeout_ms)
{
    for (const char* line : {"one", "two", "three"}) {
        // Long enough for the passes after the last delivery to end: the
        // receivers are asleep when the line comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        n[0]->type(std::string(line) + "\r");
        ASSERT_TRUE(n[0]->next_is(std::string(line) + "\r\n-- Message Sent --\r\n:"));
        EXPECT_TRUE(n[1]->next_is(delivered(std::string("From Ann: ") + line + "\r\n"), timeout_ms));
        EXPECT_TRUE(n[2]->next_is(delivered(std::string("From Ann: ") + line + "\r\n"), timeout_ms));
    }
}

}  // namespace

TEST(Delivery, ChangeOfTheQueueWakesSleepingReceivers)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    for (long w : idle_wake_ups(n)) EXPECT_LE(w, 4) << "asleep, not at the cadence of 18 passes a second";
    const std::vector<long> before{wake_ups(*n[1]), wake_ups(*n[2])};
    lines_reach_everyone(n, BEFORE_THE_CLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the passes after the last line are over
    // Each line: the wake-up of the write, which shows the text and the
    // prompt, and the pass two ticks later; now and then one more when the
    // receiver's locked read of its record meets the sender's, and one for a
    // queue that appears for the first line.  Waking in inkey and again in
    // the pass would be four a line.
    EXPECT_LE(wake_ups(*n[1]) - before[0], 10);
    EXPECT_LE(wake_ups(*n[2]) - before[1], 10);
}

TEST(Delivery, WithoutNotificationTheCadenceDelivers)
{
    setenv("DOSNOTIFY", "off", 1);
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    unsetenv("DOSNOTIFY");
    for (long w : idle_wake_ups(n)) EXPECT_GE(w, 12) << "two waits in each of 9 passes a second";
    lines_reach_everyone(n, bbs::Node::TIMEOUT);
}
