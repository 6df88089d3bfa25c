// One caller pastes far more lines than anybody types: the lines beyond the
// burst of five are paced at one a second, so a receiver held in the middle
// of a line (nothing is delivered to it meanwhile) gets a small queue, and
// every line of a caller at a human pace reaches it once it is released.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/e2e/scenario_helper.h"
#include "tests/support/measure.h"

using mxtest::count_of;
using scenario::callers;
using scenario::plain_nodes;

TEST(Flood, PastedLinesArePacedAndAHumanPaceLosesNothing)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];  // pastes
    bbs::Node& bob = *n[1];  // held in the middle of a line
    bbs::Node& cid = *n[2];  // talks at a human pace
    bob.type("held");
    ASSERT_TRUE(bob.expect("held"));
    std::string paste;
    for (int k = 1; k <= 200; ++k) paste += "flood " + std::to_string(k) + " with some words to make the line longer\r";
    ann.type(paste);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 1; k <= 4; ++k) {
        cid.type("human " + std::to_string(k) + "\r");
        ASSERT_TRUE(cid.expect("-- Message Sent --\r\n:"));
        ::usleep(1500000);
    }
    // Some six seconds: the burst and a paced line a second, far from the cap.
    const std::string queued = b.queue(2).value_or("");
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long flooded = count_of(queued, "\1wflood ");
    EXPECT_GE(flooded, 5);
    EXPECT_LE(flooded, 5 + static_cast<long>(secs) + 1) << secs << " s";
    EXPECT_LT(queued.size(), 65536u);
    EXPECT_EQ(count_of(queued, "\1whuman "), 4);

    bob.type("\r");
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(bob.expect("From Cid: human " + std::to_string(k) + "\r\n"));
    EXPECT_GE(count_of(bob.output(), "From Ann: flood "), flooded);  // and what came since
    EXPECT_EQ(ann.std_out(), "murmurex: Ann on node 1 sends more than 5 lines at once, slowed to one a second\r\n");
    ann.signal(SIGTERM);  // the rest of the paste would take minutes
    EXPECT_EQ(ann.wait_exit(), 0);
}

// While a caller's pasted lines wait for the pace, what the others say
// reaches that caller as it comes, not only after the last pasted line.
TEST(Flood, ASlowedCallerStillSeesTheOthers)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    auto n = scenario::start_nodes(b, 2);
    bbs::Node& ann = *n[0];
    std::string paste;
    for (int k = 1; k <= 10; ++k) paste += "pasted " + std::to_string(k) + "\r";
    ann.type(paste);
    ASSERT_TRUE(ann.expect("pasted 6\r\n"));  // the first beyond the burst: waiting for its second
    n[1]->type("meanwhile\r");
    const std::string seen = ann.until("From Bob: meanwhile\r\n", 5000);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(count_of(ann.output(), "-- Message Sent --"), 10) << bbs::visible(ann.output());
    EXPECT_TRUE(ann.expect("pasted 10\r\n-- Message Sent --\r\n", 15000));
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
}
