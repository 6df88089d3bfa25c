// Every way a visit ends, with a real copy of the chat: the exit command,
// time used up, the hang-up signal, a termination request and the end of
// the caller's input, on a serial line and on a local session.  Each leaves no ON file behind, takes
// the caller off ROOMS.LST, says goodbye to the channel and ends with 0.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

namespace {

enum class End { Exit, TimeUp, HangUp, Terminate, InputClosed, LocalInputClosed };

struct Case {
    const char* name;
    End end;
    std::string last;  // what Bob on node 1 sees at the end
};

class Leaving : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Leaving, LeavesNothingBehind)
{
    const Case& c = GetParam();
    auto nodes = plain_nodes(2);
    nodes[0].user = 2;  // Bob on node 1 stays, Ann on node 2 leaves
    nodes[1].user = 1;
    if (c.end == End::TimeUp) nodes[1].timeleft = 2;
    if (c.end == End::InputClosed) nodes[1].com_port = 1;
    bbs::Bbs b(callers(), nodes);
    bbs::Node bob(b, 1);
    ASSERT_TRUE(bob.next_is(scenario::greeting(scenario::company({}))));
    bbs::Node ann(b, 2);
    ASSERT_TRUE(ann.next_is(scenario::greeting(scenario::company({"Bob"}))));
    ASSERT_TRUE(bob.next_is(delivered("Ann has entered.\r\n")));
    ASSERT_EQ(b.read_home("ROOMS.LST"), "Bob\r\nAnn\r\n");

    switch (c.end) {
    case End::Exit: ann.type("X\r"); break;
    case End::TimeUp: break;
    case End::HangUp: ann.signal(SIGHUP); break;
    case End::Terminate: ann.signal(SIGTERM); break;
    case End::InputClosed:
    case End::LocalInputClosed: ann.close_input(); break;
    }
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_EQ(ann.pending(), c.last);
    EXPECT_TRUE(bob.next_is(delivered("Ann has left.\r\n")));
    EXPECT_TRUE(b.presence_files(2).empty());
    EXPECT_FALSE(std::filesystem::exists(b.channel("1")));  // Ann's private channel
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\n");
    EXPECT_EQ(ann.std_out(), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, Leaving,
                         ::testing::Values(Case{"Exit", End::Exit, "X\r\n"},
                                           Case{"TimeUp", End::TimeUp, "\nTime's up.\n"},
                                           Case{"HangUp", End::HangUp, ""}, Case{"Terminate", End::Terminate, ""},
                                           Case{"InputClosed", End::InputClosed, ""},
                                           Case{"LocalInputClosed", End::LocalInputClosed, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ann and Cid leave at the same moment: ROOMS.LST loses both their lines
// and keeps every other one, in order.
TEST(LeavingTogether, RoomsListKeepsEveryOtherName)
{
    bbs::Bbs b(callers(), plain_nodes(4));
    b.write_home("ROOMS.LST", "Eve\r\n");
    auto n = scenario::start_nodes(b, 4);
    ASSERT_EQ(b.read_home("ROOMS.LST"), "Eve\r\nAnn\r\nBob\r\nCid\r\nDee\r\n");
    n[0]->type("x\r");
    n[2]->type("x\r");
    EXPECT_EQ(n[0]->wait_exit(), 0);
    EXPECT_EQ(n[2]->wait_exit(), 0);
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Eve\r\nBob\r\nDee\r\n");
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_TRUE(b.presence_files(3).empty());
    EXPECT_TRUE(n[1]->expect_all({"Ann has left.\r\n", "Cid has left.\r\n"}));
}

// Ann hangs up in Bob's private channel: Bob reads her departure there, his
// channel stays open, hers is removed at once, and no ON file of hers is
// left in either channel.
TEST(LeavingElsewhere, HangUpInAnotherUsersPrivateChannel)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];
    bob.type("j bob\r");
    ASSERT_TRUE(bob.expect("You are currently alone.\r\n:"));
    ann.type("j bob\r");
    ASSERT_TRUE(ann.expect("Bob is here with you.\r\n:"));
    ASSERT_TRUE(bob.next_is(delivered("Ann entered the channel.\r\n")));
    ASSERT_TRUE(n[2]->expect("Ann left the channel.\r\n:"));
    mxtest::write_file(b.channel("2") + "/TOPIC.TXT", "Bob's");

    ann.signal(SIGHUP);
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_TRUE(bob.next_is(delivered("Ann has left.\r\n")));
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_FALSE(std::filesystem::exists(b.channel("1")));
    EXPECT_TRUE(mxtest::file_exists(b.channel("2") + "/ON.2"));
    EXPECT_EQ(mxtest::read_file(b.channel("2") + "/TOPIC.TXT"), "Bob's");
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\nCid\r\n");
    n[2]->type("x\r");  // anything queued for Cid in the main channel is shown before he goes
    EXPECT_EQ(n[2]->wait_exit(), 0);
    EXPECT_EQ(n[2]->pending(), "x\r\n");
}
