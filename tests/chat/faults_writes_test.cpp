// What the caller's terminal is given for a delivered queue: the line break
// and the text in a single write, so that a slow line never shows the break
// alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/chat/chat_helper.h"

namespace {

// The fake host with every write for the caller kept apart.
struct CountingHost : host::FakeHost {
    std::vector<std::string> writes;
    void caller_write(const void* buf, std::size_t n) override
    {
        writes.emplace_back(static_cast<const char*>(buf), n);
        FakeHost::caller_write(buf, n);
    }
};

}  // namespace

TEST(DeliveredQueue, ReachesTheCallerInOneWrite)
{
    ChatEnv env(4, 1, "Ann");
    user_misc = 0;
    get_strings();
    create_onfile();
    env.write_queue(1, "\1_\1n\1gFrom Bob\1h\1c: \1whi\r\n\1h\1gCid \1n\1ghas entered.\r\n");
    CountingHost counting;
    get_me();
    EXPECT_EQ(counting.writes, std::vector<std::string>{"\r\nFrom Bob: hi\r\nCid has entered.\r\n"});
}
