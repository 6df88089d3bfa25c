// Copies killed outright, without their leave procedure: Ann (node 1) in
// the main channel and Cid (node 3) in Ann's private channel.  What they
// leave behind is what the chat's design says a crash leaves: their ON files
// where they were, their lines in ROOMS.LST, and the others still see them.
// The next caller on Ann's node starts cleanly: the node's ON file in the
// main channel is written anew and Ann's private directory is emptied of ON
// files.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"

namespace fs = std::filesystem;
using scenario::delivered;

TEST(Killed, LeavesItsTracesAndTheNextCallerStartsCleanly)
{
    bbs::Bbs b(scenario::callers(), scenario::plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];
    bbs::Node& cid = *n[2];
    cid.type("j ann\r");
    ASSERT_TRUE(cid.expect("You are in Ann's private channel.\r\n"));
    ASSERT_TRUE(bob.next_is(delivered("Cid left the channel.\r\n")));
    ASSERT_TRUE(ann.next_is(delivered("Cid left the channel.\r\n")));

    ann.signal(SIGKILL);
    cid.signal(SIGKILL);
    EXPECT_EQ(ann.wait_exit(), -1);
    EXPECT_EQ(cid.wait_exit(), -1);
    // The BBS takes Cid back to its menus: node 3 is in use by Cid, no
    // longer running the chat.
    bbs::Record rec = b.record(3);
    rec.action = 1;
    b.set_record(3, rec);

    // The traces, exactly.
    EXPECT_EQ(b.presence_files(1), std::vector<std::string>{b.channel() + "/ON.1"});
    EXPECT_EQ(mxtest::read_file(b.channel() + "/ON.1"), "Ann\r\n20");
    EXPECT_EQ(b.presence_files(3), std::vector<std::string>{b.channel("1") + "/ON.3"});
    EXPECT_EQ(mxtest::read_file(b.channel("1") + "/ON.3"), "Cid\r\n90");
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Ann\r\nBob\r\nCid\r\n");
    // Bob was told nothing, and still finds Ann with him.
    bob.type("\r");
    EXPECT_TRUE(bob.next_is("\r\nYou are in the Main public channel.\r\nThere is no topic for this room yet.\r\n"
                            "Ann is here with you.\r\n:"));

    // The next caller on node 1, Ann again, now at level 30.
    b.users[0].level = 30;
    b.write_node(1);
    bbs::Node again(b, 1);
    ASSERT_TRUE(again.next_is(scenario::greeting(scenario::company({"Bob"}))));
    EXPECT_TRUE(bob.next_is(delivered("Ann has entered.\r\n")));
    EXPECT_EQ(b.presence_files(1), std::vector<std::string>{b.channel() + "/ON.1"});
    EXPECT_EQ(mxtest::read_file(b.channel() + "/ON.1"), "Ann\r\n30");
    EXPECT_TRUE(b.presence_files(3).empty());  // Cid's stale file in Ann's private directory
    EXPECT_TRUE(fs::is_directory(b.channel("1")));
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Ann\r\nBob\r\nCid\r\nAnn\r\n");

    // Her leave procedure takes every line of hers off the list; Cid's stays.
    again.type("x\r");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_TRUE(bob.next_is(delivered("Ann has left.\r\n")));
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_FALSE(fs::exists(b.channel("1")));
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\nCid\r\n");
}
