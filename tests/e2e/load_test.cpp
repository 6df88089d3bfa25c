// Thirty-two callers chatting in one channel at once, for a bounded time:
// every line reaches every other caller once, whole and in the order its
// sender typed it; afterwards nobody is left in the chat and no node's
// NODE.DAB record has changed but for its message bit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"
#include "tests/support/node_process.h"

namespace {

constexpr int NODES = 32;
constexpr int LINES = 25;  // per caller
constexpr int WAIT_MS = 60000;
const char GREETING_END[] = "Type \"?\" if you need help.\r\n:";

// A record for every node with its own values in every field, and some of
// the flags the chat has no business with.
bbs::Record record_of(int n)
{
    bbs::Record r;
    r.status = 3;
    r.errors = static_cast<std::uint8_t>(n);
    r.action = static_cast<std::uint8_t>(n % 3 == 0 ? 8 : 0);
    r.useron = static_cast<std::uint16_t>(n);
    r.connection = static_cast<std::uint16_t>(2400 * n);
    r.misc = static_cast<std::uint16_t>((n % 2 ? 0x0010 : 0x0008) | (n % 5 == 0 ? 0x4100 : 0));
    r.aux = static_cast<std::uint16_t>(0x0101 * n);
    r.extaux = 0x10000001u * static_cast<std::uint32_t>(n);
    return r;
}

using scenario::line_of;
using scenario::shown;

}  // namespace

TEST(Load, ThirtyTwoCallersEveryLineOnceWholeInOrder)
{
    bbs::Bbs b(scenario::numbered_users(NODES), scenario::unpaused_nodes(NODES));  // no pauses while lines pour in
    for (int n = 1; n <= NODES; ++n) b.set_record(n, record_of(n));

    std::vector<std::unique_ptr<bbs::Node>> nodes;
    for (int n = 1; n <= NODES; ++n) {
        nodes.push_back(std::make_unique<bbs::Node>(b, n));
        ASSERT_TRUE(nodes.back()->expect(GREETING_END));
    }
    for (int n = 1; n < NODES; ++n)  // the last arrival has reached everybody before it
        ASSERT_TRUE(
            nodes[static_cast<std::size_t>(n - 1)]->expect("User" + std::to_string(NODES) + " has entered.\r\n"));
    std::vector<std::size_t> start;
    for (auto& node : nodes) {
        node->skip();
        start.push_back(node->output().size());
    }

    // Everybody types at once, a line each round, between idle passes.
    for (int k = 1; k <= LINES; ++k) {
        for (int n = 1; n <= NODES; ++n) nodes[static_cast<std::size_t>(n - 1)]->type(line_of(n, k) + "\r");
        usleep(40 * 1000);
    }
    for (int n = 1; n <= NODES; ++n) {
        std::vector<std::string> lasts;
        for (int s = 1; s <= NODES; ++s)
            if (s != n) lasts.push_back(shown(s, LINES));
        EXPECT_TRUE(nodes[static_cast<std::size_t>(n - 1)]->expect_all(lasts, WAIT_MS)) << "node " << n;
    }
    for (int n = 1; n <= NODES; ++n) {
        bbs::Node& node = *nodes[static_cast<std::size_t>(n - 1)];
        node.skip();
        scenario::Received r =
            scenario::read_lines(node.output().substr(start[static_cast<std::size_t>(n - 1)]), NODES);
        EXPECT_EQ(r.count, static_cast<long>(NODES - 1) * LINES) << "node " << n;
        EXPECT_EQ(r.duplicated, 0) << "node " << n;
        EXPECT_EQ(r.out_of_order, 0) << "node " << n;
        EXPECT_EQ(r.broken, 0) << "node " << n;
        for (int s = 1; s <= NODES; ++s)
            EXPECT_EQ(r.last[static_cast<std::size_t>(s)], s == n ? 0 : LINES) << "node " << n << ", sender " << s;
    }

    for (auto& node : nodes) node->type("x\r");
    for (int n = 1; n <= NODES; ++n) EXPECT_EQ(nodes[static_cast<std::size_t>(n - 1)]->wait_exit(), 0) << "node " << n;
    EXPECT_EQ(b.read_home("ROOMS.LST"), "");
    for (int n = 1; n <= NODES; ++n) {
        EXPECT_TRUE(b.presence_files(n).empty()) << "node " << n;
        bbs::Record got = b.record(n);
        got.misc &= ~0x0800;  // set when a node message was left for them
        EXPECT_EQ(got, record_of(n)) << "node " << n;
    }
}
