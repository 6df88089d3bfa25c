// A caller's pause and clear-screen codes never reach the others' screens:
// they are taken out of talk and of a topic before anything is queued or
// stored, and out of a topic an older TOPIC.TXT still holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

TEST(Screens, PauseAndClearScreenTypedByACallerAreNotSent)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    auto n = scenario::start_nodes(b, 2);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];

    // Her own line, shown again with its codes in effect, pauses her own
    // screen: a key for that.
    ann.type("stop \x01Phere\x01L \x01hnow\r ");
    ASSERT_TRUE(ann.expect("-- Message Sent --\r\n:"));
    EXPECT_TRUE(bob.next_is(delivered("From Ann: stop here now\r\n")));

    ann.type("t\ry\x01Pdice\x01l at eight\r ");
    ASSERT_TRUE(ann.expect("Topic changed to: dice at eight\r\n:"));
    EXPECT_EQ(mxtest::read_file(b.channel() + "/TOPIC.TXT"), "dice at eight");
    EXPECT_TRUE(bob.next_is(delivered("Ann changed the topic of this channel to: \r\ndice at eight\r\n")));

    // A topic from an older TOPIC.TXT is shown without them.
    mxtest::write_file(b.channel() + "/TOPIC.TXT", "\x01Lold \x01Ptopic");
    bob.type("\r");
    EXPECT_TRUE(bob.next_is("\r\nYou are in the Main public channel.\r\nTopic: old topic\r\n"
                            "Ann is here with you.\r\n:"));
    bob.type("x\r");
    EXPECT_EQ(bob.wait_exit(), 0);
}
