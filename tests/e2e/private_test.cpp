// Private channels between real copies of the chat: joined by a piece of
// the owner's name, the refusals to join the channel one is in, the topic
// rule, and the owner leaving while two members are inside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

namespace {

const char NO_TOPIC[] = "There is no topic for this room yet.\r\n";

// Ann enters her own channel, then Bob joins her there.
void ann_then_bob_in_anns_channel(bbs::Node& ann, bbs::Node& bob)
{
    ann.type("j ann\r");
    ASSERT_TRUE(ann.expect("You are currently alone.\r\n:"));
    bob.type("j ann\r");
    ASSERT_TRUE(bob.expect("Ann is here with you.\r\n:"));
    ASSERT_TRUE(ann.next_is(delivered("Bob entered the channel.\r\n")));
}

}  // namespace

TEST(Private, JoinedByPartOfTheOwnersName)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];
    bbs::Node& cid = *n[2];

    bob.type("j ANN\r");  // upper case: the pattern is turned to lower case
    EXPECT_TRUE(bob.next_is(std::string("j ANN\r\nYou are in Ann's private channel.\r\n") + NO_TOPIC +
                            "You are currently alone.\r\n:"));
    EXPECT_TRUE(ann.next_is(delivered("Bob left the channel.\r\n")));
    EXPECT_TRUE(cid.next_is(delivered("Bob left the channel.\r\n")));
    EXPECT_TRUE(mxtest::file_exists(b.channel("1") + "/ON.2"));

    bob.type("j ann\r");
    EXPECT_TRUE(bob.next_is("j ann\r\nYou are already in Ann's private channel!\r\n:"));

    ann.type("j ann\r");
    EXPECT_TRUE(ann.next_is(std::string("j ann\r\nYou are in your private channel.\r\n") + NO_TOPIC +
                            "Bob is here with you.\r\n:"));
    EXPECT_TRUE(bob.next_is(delivered("Ann entered the channel.\r\n")));
    EXPECT_TRUE(cid.next_is(delivered("Ann left the channel.\r\n")));
    ann.type("j ann\r");
    EXPECT_TRUE(ann.next_is("j ann\r\nYou are already in your private channel!\r\n:"));

    cid.type("j zed\r");
    EXPECT_TRUE(cid.next_is("j zed\r\nNo such channel.\r\n:"));
    cid.type("j an\r");  // too short: nothing
    EXPECT_TRUE(cid.next_is("j an\r\n:"));

    // Nothing of the refusals reached the others.
    ann.type("\r");
    EXPECT_TRUE(
        ann.next_is(std::string("\r\nYou are in your private channel.\r\n") + NO_TOPIC + "Bob is here with you.\r\n:"));
    EXPECT_EQ(bob.pending(), "");
}

// Only the owner may set a private channel's topic; it is shown on entry.
TEST(Private, OnlyTheOwnerSetsTheTopic)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];
    ann_then_bob_in_anns_channel(ann, bob);
    ASSERT_TRUE(n[2]->expect("Bob left the channel.\r\n:"));

    bob.type("t\r");
    EXPECT_TRUE(bob.next_is(std::string("t\r\n") + NO_TOPIC +
                            "\r\n"
                            "You are not in your private channel.\r\n"
                            "You can't change the topic of this channel.\r\n"
                            ":"));

    ann.type("t\r");
    EXPECT_TRUE(ann.next_is(std::string("t\r\n") + NO_TOPIC + "\r\nChange Topic (y/N) ? "));
    ann.type("y");
    EXPECT_TRUE(ann.next_is("Yes\r\n\r\nEnter new topic\r\n:"));
    ann.type("100 % ours\r");
    EXPECT_TRUE(ann.next_is("100 % ours\r\n\r\nTopic changed to: 100 % ours\r\n\r\n:"));
    EXPECT_TRUE(bob.next_is(delivered("Ann changed the topic of this channel to: \r\n100 % ours\r\n")));
    EXPECT_EQ(mxtest::read_file(b.channel("1") + "/TOPIC.TXT"), "100 % ours");

    n[2]->type("j ann\r");
    EXPECT_TRUE(n[2]->next_is("j ann\r\nYou are in Ann's private channel.\r\n"
                              "Topic: 100 % ours\r\n"
                              "Ann and Bob are here with you.\r\n:"));
}

// Ann leaves from the main channel while Bob and Cid are in her channel:
// both are brought back with the owner-left text and the main channel's
// header, and her directory is gone once both have moved.
TEST(Private, OwnerLeavingSendsTheMembersBack)
{
    bbs::Bbs b(callers(), plain_nodes(4));
    auto n = scenario::start_nodes(b, 4);
    bbs::Node& ann = *n[0];
    n[1]->type("j ann\r");
    ASSERT_TRUE(n[1]->expect("You are currently alone.\r\n:"));
    n[2]->type("j ann\r");
    ASSERT_TRUE(n[2]->expect("Bob is here with you.\r\n:"));
    ASSERT_TRUE(n[1]->next_is(delivered("Cid entered the channel.\r\n")));
    ASSERT_TRUE(ann.expect("Cid left the channel.\r\n:"));
    ASSERT_TRUE(n[3]->expect("Cid left the channel.\r\n:"));
    mxtest::write_file(b.channel("1") + "/TOPIC.TXT", "ours");

    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_TRUE(n[3]->next_is(delivered("Ann has left.\r\n")));
    const std::string back = "\r\nAnn has left Murmurex, switching channels...\r\n"
                             "You are in the Main public channel.\r\n" +
        std::string(NO_TOPIC);
    // Who else a member finds depends on whether the other moved first.
    for (int k : {1, 2}) {
        bbs::Node& member = *n[static_cast<std::size_t>(k)];
        const std::string& other = k == 1 ? "Cid" : "Bob";
        std::string seen = member.until(" here with you.\r\n:");
        EXPECT_TRUE(seen == back + "Dee is here with you.\r\n:" ||
                    seen == back + other + " and Dee are here with you.\r\n:")
            << bbs::visible(seen);
    }
    for (int i = 0; i < 100 && std::filesystem::exists(b.channel("1")); ++i) ::usleep(20000);
    EXPECT_FALSE(std::filesystem::exists(b.channel("1")));
    EXPECT_TRUE(mxtest::file_exists(b.channel() + "/ON.2"));
    EXPECT_TRUE(mxtest::file_exists(b.channel() + "/ON.3"));
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\nCid\r\nDee\r\n");
}

// Bob is held in the middle of a line in Ann's channel while his queue
// fills to its cap; Ann leaves.  Her "has left" no longer fits, the closing
// marker still does: once released, Bob is shown everything that was queued
// for him, and then he is moved to the main channel.
TEST(Private, MemberWithAFullQueueIsShownItAllAndMovedOut)
{
    std::vector<bbs::NodeConf> nodes = plain_nodes(2);
    nodes[1].rows = 0;  // Bob's screen never pauses
    bbs::Bbs b(callers(), nodes);
    auto n = scenario::start_nodes(b, 2);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];
    ann_then_bob_in_anns_channel(ann, bob);
    bob.type("held");
    ASSERT_TRUE(bob.expect("held"));
    std::string queued;
    for (int k = 0; queued.size() + 40 <= 65536; ++k) queued += "queued line " + std::to_string(k) + "\r\n";
    queued += std::string(65536 - 3 - queued.size() - 2, 'z') + "\r\n";  // not even the marker would fit
    mxtest::write_file(b.channel("1") + "/N002.MRX", queued);

    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_EQ(mxtest::read_file(b.channel("1") + "/N002.MRX"), queued + "\x9F\x9B\x91\xAC\x87\x02");
    bob.type("\r");
    EXPECT_TRUE(bob.expect("\r\n" + queued));
    EXPECT_TRUE(bob.next_is(":\r\nAnn has left Murmurex, switching channels...\r\n"  // the next delivery
                            "You are in the Main public channel.\r\n" +
                            std::string(NO_TOPIC) + "You are currently alone.\r\n:"));
    for (int i = 0; i < 100 && std::filesystem::exists(b.channel("1")); ++i) ::usleep(20000);
    EXPECT_FALSE(std::filesystem::exists(b.channel("1")));
    EXPECT_TRUE(mxtest::file_exists(b.channel() + "/ON.2"));
}
