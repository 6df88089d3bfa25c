// A hundred and twenty-eight callers arrive at the same moment, as when a
// BBS comes up with every line ringing: every copy puts its watches in place
// while the others are creating its queue, and none may go deaf to it.
// Each line said afterwards reaches every other caller at once, not at the
// sleeping copy's ceiling of half a minute.  The copies share one processor,
// so that a copy is often interrupted between two of its calls, as on a
// busy machine.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"

namespace {

constexpr int NODES = 128;
const char GREETING_END[] = "Type \"?\" if you need help.\r\n:";
constexpr int PROMPT_MS = 2000;  // a line waits this long at most (the ceiling is 30 000)

}  // namespace

TEST(Crowd, HundredTwentyEightCallersArriveAtOnceAndNoneIsDeaf)
{
    bbs::Bbs b(scenario::numbered_users(NODES), scenario::unpaused_nodes(NODES));  // the arrivals stop no screen
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the copies inherit it
    std::vector<std::unique_ptr<bbs::Node>> nodes;
    for (int n = 1; n <= NODES; ++n) nodes.push_back(std::make_unique<bbs::Node>(b, n));
    for (auto& node : nodes) ASSERT_TRUE(node->expect(GREETING_END, 60000));
    // The last arrivals reach the first copies; then the channel is quiet.
    ::usleep(2000000);
    for (auto& node : nodes) {
        node->pending();
        node->skip();
    }

    for (int sender : {1, NODES}) {
        const std::string line = "ping from " + std::to_string(sender);
        nodes[static_cast<std::size_t>(sender - 1)]->type(line + "\r");
        const auto start = std::chrono::steady_clock::now();
        int deaf = 0;
        for (int n = 1; n <= NODES; ++n) {
            if (n == sender) continue;
            using std::chrono::milliseconds;
            const auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
            const int left = std::max<int>(PROMPT_MS - static_cast<int>(spent.count()), 1);
            if (!nodes[static_cast<std::size_t>(n - 1)]->expect("From User" + std::to_string(sender) + ": " + line,
                                                                left)) {
                ++deaf;
                ADD_FAILURE() << "node " << n << " did not show the line of node " << sender << " in time";
            }
        }
        EXPECT_EQ(deaf, 0);
    }
    for (auto& node : nodes) node->type("x\r");
    for (auto& node : nodes) EXPECT_EQ(node->wait_exit(60000), 0);
    sched_setaffinity(0, sizeof all, &all);
}
