// Whisper copies for the sysops present in the channel.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/chat/chat_helper.h"

namespace {

// Checks who gets the copy of a whisper that print_to_ops queues. The fixture starts as Cid on
// node 3 and places Cid, Ann (level 90) and Bob (level 20) in the channel. Each test calls
// print_to_ops with the same text and the addressee's name, then looks at which nodes have a
// queue. The later tests change the ON files or the channel before that call.
const char* const COPY = "\1_\1n\1gFrom Cid (whispered to Bob)\1h\1c:\1w see you\r\n";

class SysopCopies : public ::testing::Test {
protected:
    ChatEnv env{8, 3, "Cid", 99};  // the whisperer is a sysop too
    void SetUp() override
    {
        env.place_on(3, "Cid", 99);
        env.place_on(2, "Ann", 90);
        env.place_on(4, "Bob", 20);
    }
    // Joins the numbers of the nodes that have a queue in the current channel, in rising order:
    // "2" means node 2 alone, "" nobody.
    std::string reached() const
    {
        std::string r;
        for (int n = 1; n <= sys_nodes; ++n)
            if (env.queue(n)) r += std::to_string(n);
        return r;
    }
};

TEST_F(SysopCopies, SysopsOtherThanSenderAndAddresseeGetTheCopy)
{
    print_to_ops(COPY, "Bob");
    EXPECT_EQ(env.queue(2), COPY);
    EXPECT_EQ(reached(), "2");
}

TEST_F(SysopCopies, SysopAddresseeGetsNoCopy)
{
    // Typed in lower case, "ann" must still match "Ann" of ON.2, or her level 90 would bring her a
    // copy.
    print_to_ops(COPY, "ann");
    EXPECT_EQ(reached(), "");
}

TEST_F(SysopCopies, LevelsFromTheOnFile)
{
    // The copy starts at level 90: 90 gets it, 89 and the unreadable "abc" do not. As signed bytes
    // -56 stands for 200 (256 - 56) and -1 for 255, while -129 is outside a signed byte's range.
    struct {
        int node;
        std::string file;
        bool copy;
    } const cases[] = {
        {5, "Eve\r\n99", true},
        {6, "Fay\r\n89", false},
        {7, "Gus\n90", true},
        {8, "Hal\r\nabc", false},
        {5, "Eve\r\n 95 ", true},
        // Levels of 128 to 255 are written as their signed byte.
        {1, "Ivy\r\n-56", true},
        {1, "Ivy\r\n-1", true},
        {1, "Ivy\r\n-129", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(env.channel_dir() + "ON.2");  // Ann out of the way
        mxtest::write_file(env.channel_dir() + "ON." + std::to_string(c.node), c.file);
        // Nodes 5 and 1 come up more than once, so a queue left by an earlier row would count as
        // this row's copy.
        std::filesystem::remove(env.channel_dir() + "N00" + std::to_string(c.node) + ".MRX");
        print_to_ops(COPY, "Bob");
        EXPECT_EQ(env.queue(c.node).has_value(), c.copy) << c.file;
        std::filesystem::remove(env.channel_dir() + "ON." + std::to_string(c.node));
    }
}

TEST_F(SysopCopies, OnlySysopsPresentInThisChannel)
{
    std::filesystem::remove(env.channel_dir() + "ON.2");
    env.place_gone(2, "Ann", 90);  // away in a game
    std::filesystem::create_directory(env.shared + "/7");
    env.place_on(5, "Eve", 99, std::string(mrx_root) + "7\\");  // in a private channel
    print_to_ops(COPY, "Bob");
    EXPECT_EQ(reached(), "");
    // reached() looks in the current channel only, so Eve's own channel is checked separately.
    EXPECT_EQ(env.queue(5, std::string(mrx_root) + "7\\"), std::nullopt);
}

TEST_F(SysopCopies, InsideAPrivateChannelOnlyItsSysops)
{
    const std::string priv = std::string(mrx_root) + "7\\";
    std::filesystem::create_directory(env.shared + "/7");
    start_in(private_channel(7));
    // Placed after start_in, these three are in the private channel, while the fixture's users
    // stay in the main one.
    env.place_on(3, "Cid", 99);
    env.place_on(6, "Fay", 95);
    env.place_on(4, "Bob", 20);
    print_to_ops(COPY, "Bob");
    EXPECT_EQ(env.queue(6), COPY);
    EXPECT_EQ(env.queue(2, std::string(mrx_root)), std::nullopt);  // Ann is in the main channel
}

}  // namespace
