// Callers arriving in the chat: the greeting, the announcement to those
// already there, ROOMS.LST, CHANNELS.DAT made on the first start, and the
// caller's private-channel directory cleared of ON files left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::plain_nodes;

TEST(Arrival, GreetingAnnouncementAndFilesOfThreeCallers)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    std::filesystem::create_directories(b.channel("1"));
    mxtest::write_file(b.channel("1") + "/ON.3", "Cid\r\n90");  // from an earlier visit of Ann's

    auto nodes = scenario::start_nodes(b, 3);  // greetings and arrivals, byte for byte

    EXPECT_EQ(b.read_home("CHANNELS.DAT"), "Main\n");
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Ann\r\nBob\r\nCid\r\n");
    EXPECT_FALSE(mxtest::file_exists(b.channel("1") + "/ON.3"));
    EXPECT_TRUE(std::filesystem::is_directory(b.channel("1")));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(mxtest::read_file(b.channel() + "/ON." + std::to_string(n)),
                  b.user_on(n).name + "\r\n" + std::to_string(b.user_on(n).level));
}

TEST(Arrival, MissingDropFileEndsWithCodeOne)
{
    bbs::Bbs b(callers(), plain_nodes(1));
    std::filesystem::remove(b.node_dir(1) + "XTRN.DAT");
    bbs::Node ann(b, 1);
    EXPECT_EQ(ann.wait_exit(), 1);
    // The node directory's own separator is not doubled.
    EXPECT_EQ(ann.std_out(),
              "Can't open " + b.node_dir(1) + "XTRN.DAT\r\nmurmurex: the drop file " + b.node_dir(1) +
                  "XTRN.DAT, in the node directory that KBBSNODE names: does not exist; let the BBS write it there "
                  "before it starts the door, or set KBBSNODE to the node's directory (SYSOP.DOC 10.1)\r\n");
    EXPECT_EQ(b.read_home("ROOMS.LST"), std::nullopt);
    EXPECT_TRUE(b.presence_files(1).empty());
}
