// Pages pasted through the hot key: Ctrl-P, a node, a text, Enter, over and
// over, runs inside the line editor, so only the pace of the page dialogue
// itself stands between the flooder and the receiver.  The receiver's
// message file grows a burst and then one message a second, a file left
// beyond its cap refuses the pages (the sender told, the sysop once), and
// the receiver shows a file of any length in parts with its memory bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"
#include "tests/support/measure.h"

using scenario::callers;
using scenario::plain_nodes;

namespace {

using mxtest::count_of;
using mxtest::peak_rss_kb;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_MEASURED = false;  // freed memory stays in the sanitizer's quarantine
#else
constexpr bool MEMORY_MEASURED = true;
#endif

}  // namespace

TEST(Pages, PastedPagesArePacedCappedAndShownInBoundedParts)
{
    std::vector<bbs::NodeConf> nodes = plain_nodes(3);
    nodes[1].rows = 0;  // Bob's screen never pauses: the whole file goes by
    bbs::Bbs b(callers(), nodes);
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];  // pastes pages to node 2
    bbs::Node& bob = *n[1];  // held in the middle of a line: reads nothing meanwhile
    bob.type("held");
    ASSERT_TRUE(bob.expect("held"));
    std::string paste;
    for (int k = 1; k <= 100; ++k)
        paste += "\x10"
                 "2page " +
            std::to_string(k) + "\r";
    const auto start = std::chrono::steady_clock::now();
    ann.type(paste);
    ::usleep(3000000);
    const std::string file = mxtest::read_file(b.node_msg(2)).value_or("");
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long pages = count_of(file, "sent you a message:");
    EXPECT_GE(pages, 5);
    EXPECT_LE(pages, 5 + static_cast<long>(secs) + 1) << secs << " s";
    EXPECT_EQ(ann.std_out(),
              "murmurex: Ann on node 1 sends more than 5 messages to single nodes at once, slowed to one a second\r\n");

    // Something else leaves the file far beyond its cap: the pages that come
    // now are refused, each one told to Ann, the sysop once.
    std::string big;
    for (int i = 0; big.size() < 2u * 1024 * 1024; ++i) big += "bulk message " + std::to_string(i) + "\r\n";
    mxtest::write_file(b.node_msg(2), file + big);
    ASSERT_TRUE(ann.expect("Not delivered to node 2: too much is waiting for it.\r\n", 5000));
    ASSERT_TRUE(ann.expect("Not delivered to node 2: too much is waiting for it.\r\n", 5000));
    EXPECT_EQ(count_of(ann.std_out(), "murmurex: the node's message file "), 1) << ann.std_out();
    EXPECT_EQ(count_of(ann.std_out(), " bytes), messages for node 2 are not sent until it is read\r\n"), 1)
        << ann.std_out();
    EXPECT_EQ(count_of(ann.std_out(), "murmurex: "), 2) << ann.std_out();

    const long before = peak_rss_kb(bob.pid());
    bob.type("\r");
    EXPECT_TRUE(bob.expect("bulk message 0\r\n"));
    const std::string last = "bulk message " + std::to_string(count_of(big, "\r\n") - 1) + "\r\n";
    const std::string shown = bob.until(last, 60000);
    ASSERT_FALSE(shown.empty()) << "the whole file is shown";
    EXPECT_EQ(count_of(shown, "bulk message "), count_of(big, "\r\n") - 1);
    if (MEMORY_MEASURED) {
        EXPECT_LT(peak_rss_kb(bob.pid()) - before, 1024) << "kB beyond the peak before";
    }
    EXPECT_EQ(bob.std_out(), "");
    ann.signal(SIGTERM);  // the rest of the paste would take a minute and more
    EXPECT_EQ(ann.wait_exit(), 0);
}
