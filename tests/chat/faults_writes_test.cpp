// What the caller's terminal is given for a delivered queue: the line break
// and the text in a single write, so that a slow line never shows the break
// alone.
#include <gtest/gtest.h>

#include <filesystem>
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

// A channel closed by its owner: what came before the marker and where the
// caller is now (l32 and the main channel's header) are one write as well.
TEST(DeliveredQueue, ClosingMoveReachesTheCallerInTheSameWrite)
{
    ChatEnv env(4, 1, "Ann");
    user_misc = 0;
    get_strings();
    load_channels();
    std::filesystem::create_directory(env.shared + "/3");
    start_in(private_channel(3));
    create_onfile();
    env.write_queue(1, std::string("\1_\1n\1gFrom Cid\1h\1c: \1wbye\r\n") + close_marker);
    CountingHost counting;
    deliver_queue();
    EXPECT_EQ(counting.writes,
              std::vector<std::string>{"\r\nFrom Cid: bye\r\n"
                                       "Cid has left Murmurex, switching channels...\r\n"
                                       "You are in the Main public channel.\r\n"
                                       "There is no topic for this room yet.\r\n"
                                       "You are currently alone.\r\n"});
}
