// The limit that the benchmarks measure beside the door (bench/peers/) is a
// chat of its own, or its figures say nothing: a line reaches every other
// caller present, whole and in its sender's order, and nobody who has left;
// a caller who leaves takes its files along.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bbs/files.h"
#include "tests/e2e/scenario_helper.h"

namespace {

const char GREETING[] = "Type \"?\" if you need help.\r\n:";

std::vector<std::unique_ptr<bbs::Node>> start_limits(bbs::Bbs& b, int count)
{
    std::vector<std::unique_ptr<bbs::Node>> nodes;
    for (int n = 1; n <= count; ++n) {
        bbs::Start how;
        how.program = std::string(MX_BIN_DIR) + "/mxlimit";
        nodes.push_back(std::make_unique<bbs::Node>(b, n, how));
        EXPECT_TRUE(nodes.back()->next_is(GREETING));
    }
    return nodes;
}

}  // namespace

TEST(Limit, ALineReachesEveryOtherCallerPresentAndNobodyWhoLeft)
{
    bbs::Bbs b(scenario::callers(), scenario::plain_nodes(3));
    auto n = start_limits(b, 3);
    n[0]->type("hello\r");
    EXPECT_TRUE(n[0]->next_is("hello\r\n-- Message Sent --\r\n"));
    EXPECT_TRUE(n[1]->next_is("From Ann: hello\r\n"));
    EXPECT_TRUE(n[2]->next_is("From Ann: hello\r\n"));
    n[1]->type("hx\bi\r");
    EXPECT_TRUE(n[1]->next_is("hx\b \bi\r\n-- Message Sent --\r\n"));
    EXPECT_TRUE(n[0]->next_is("From Bob: hi\r\n"));
    EXPECT_TRUE(n[2]->next_is("From Bob: hi\r\n"));

    n[2]->type("x\r");
    EXPECT_EQ(n[2]->wait_exit(), 0);
    EXPECT_FALSE(mxtest::file_exists(b.shared + "/limit/ON.3"));
    EXPECT_FALSE(mxtest::file_exists(b.shared + "/limit/N003.MRX"));
    n[0]->type("two\r");
    EXPECT_TRUE(n[1]->next_is("From Ann: two\r\n"));
    EXPECT_FALSE(mxtest::file_exists(b.shared + "/limit/N003.MRX"));
}

TEST(Limit, LinesOfSeveralSendersAtOnceArriveWholeAndInOrder)
{
    constexpr int SENDERS = 3, LINES = 50;
    bbs::Bbs b(scenario::numbered_users(SENDERS + 1), scenario::unpaused_nodes(SENDERS + 1));
    auto n = start_limits(b, SENDERS + 1);
    for (int s = 1; s <= SENDERS; ++s) {
        std::string keys;
        for (int k = 1; k <= LINES; ++k) keys += scenario::line_of(s, k) + "\r";
        n[static_cast<std::size_t>(s - 1)]->type(keys);
    }
    std::vector<std::string> last;
    for (int s = 1; s <= SENDERS; ++s) last.push_back(scenario::shown(s, LINES));
    ASSERT_TRUE(n[SENDERS]->expect_all(last));
    const scenario::Received r = scenario::read_lines(n[SENDERS]->output(), SENDERS);
    EXPECT_EQ(r.count, SENDERS * LINES);
    EXPECT_EQ(r.duplicated + r.out_of_order + r.broken, 0);
}
