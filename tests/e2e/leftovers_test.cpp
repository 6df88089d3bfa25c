// What visits that ended the wrong way leave behind never reaches the next
// caller and never ends anybody's visit: queue and presence files of a
// killed copy, a closed private channel's directory, a ROOMS.LST name
// without a directory, a member away in a game when the owner leaves, and a
// long ROOMS.LST.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"

namespace fs = std::filesystem;
using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

namespace {

const char NO_TOPIC[] = "There is no topic for this room yet.\r\n";
const std::string BACK = "\r\nAnn has left Murmurex, switching channels...\r\n"
                         "You are in the Main public channel.\r\n" +
    std::string(NO_TOPIC);

// Queue files and private-channel directories anywhere under the shared
// directory.
std::vector<std::string> traces(const bbs::Bbs& b)
{
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(b.shared)) {
        std::string name = e.path().filename().string();
        bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
        if ((e.is_directory() && digits) || e.path().extension() == ".MRX") found.push_back(e.path().string());
    }
    return found;
}

// Waits (bounded) until the shared directory holds no traces.
std::vector<std::string> traces_after_settling(const bbs::Bbs& b)
{
    for (int i = 0; i < 100 && !traces(b).empty(); ++i) ::usleep(20000);
    return traces(b);
}

// Node 2's caller joins Ann's private channel, where nobody is yet.
void join_anns_empty_channel(bbs::Node& node)
{
    node.type("j ann\r");
    ASSERT_TRUE(node.expect("You are currently alone.\r\n:"));
}

}  // namespace

// Bob is in Ann's private channel, typing, when Ann's line and whisper are
// queued for him; his copy is killed.  Dee, the next caller on node 2,
// joins Ann's channel and is shown nothing of what was meant for Bob.
TEST(Leftovers, KilledGuestsQueueNeverReachesTheNextCaller)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];
    ann.type("j ann\r");
    ASSERT_TRUE(ann.expect("You are in your private channel.\r\nThere is no topic for this room yet.\r\n"
                           "You are currently alone.\r\n:"));
    ASSERT_TRUE(bob.expect(delivered("Ann left the channel.\r\n")));
    bob.type("j ann\r");
    ASSERT_TRUE(bob.expect("Ann is here with you.\r\n:"));
    ASSERT_TRUE(ann.expect(delivered("Bob entered the channel.\r\n")));
    bob.type("typing");  // no delivery while he types
    ASSERT_TRUE(bob.expect("typing"));
    ann.type("for bob only\r");
    ASSERT_TRUE(ann.expect("-- Message Sent --\r\n:"));
    ann.type("/bob the secret\r");
    ASSERT_TRUE(ann.expect("-- Message Sent Only To Bob --\r\n:"));
    EXPECT_EQ(b.queue(2, "1"),
              "\1_\1n\1gFrom Ann\1h\1c: \1wfor bob only\r\n"
              "\1_\1n\1gFrom Ann (whispered to you)\1h\1c:\1w the secret\r\n");
    bob.signal(SIGKILL);
    EXPECT_EQ(bob.wait_exit(), -1);
    bbs::Record rec = b.record(2);  // the BBS: node 2 now in use by Dee
    rec.useron = 4;
    b.set_record(2, rec);
    b.nodes[1].user = 4;
    b.write_node(2);

    bbs::Node dee(b, 2);
    ASSERT_TRUE(dee.next_is(scenario::greeting(scenario::company({"Cid"}))));
    EXPECT_FALSE(b.queue(2, "1"));
    EXPECT_TRUE(b.presence_files(2) == std::vector<std::string>{b.channel() + "/ON.2"});
    dee.type("j ann\r");
    EXPECT_TRUE(dee.next_is("j ann\r\nYou are in Ann's private channel.\r\n" + std::string(NO_TOPIC) +
                            "Ann is here with you.\r\n:"));
    ::usleep(300000);  // several idle passes
    EXPECT_EQ(dee.pending(), "");
    dee.type("x\r");
    EXPECT_EQ(dee.wait_exit(), 0);
}

// Ann leaves while Bob is in her channel typing a line, and comes back
// before his copy has seen the channel close: her start-up keeps his ON file
// and his queue; he finishes his line, is sent back to the main channel as
// the closing marker says, and his visit goes on to a normal end.
TEST(Leftovers, OwnerReturningKeepsALiveGuest)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    auto n = scenario::start_nodes(b, 2);
    bbs::Node& bob = *n[1];
    join_anns_empty_channel(bob);
    bob.type("still here");
    ASSERT_TRUE(bob.expect("still here"));
    n[0]->type("x\r");
    ASSERT_EQ(n[0]->wait_exit(), 0);
    n[0].reset();

    bbs::Node ann(b, 1);
    ASSERT_TRUE(ann.next_is(scenario::greeting(scenario::company({}))));
    EXPECT_EQ(mxtest::read_file(b.channel("1") + "/ON.2"), "Bob\r\n20");

    bob.type("\r");  // alone in the closed channel: his line goes to nobody
    EXPECT_EQ(bob.until("here with you.\r\n:"),
              "\r\nYou are currently alone.\r\n:" + BACK + "Ann is here with you.\r\n:");
    bob.type("x\r");
    EXPECT_EQ(bob.wait_exit(), 0);
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_EQ(traces_after_settling(b), std::vector<std::string>{});
    EXPECT_EQ(b.read_home("ROOMS.LST"), "");
}

// ROOMS.LST names Dee, whose door crashed and whose private directory is
// gone: "j dee" answers as for an unknown name and Ann stays where she is.
TEST(Leftovers, JoinWithoutADirectoryIsNoSuchChannel)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    b.write_home("ROOMS.LST", "Dee\r\n");
    auto n = scenario::start_nodes(b, 2);
    n[0]->type("j dee\r");
    EXPECT_TRUE(n[0]->next_is("j dee\r\nNo such channel.\r\n:"));
    n[0]->type("\r");
    EXPECT_TRUE(n[0]->next_is("\r\nYou are in the Main public channel.\r\n" + std::string(NO_TOPIC) +
                              "Bob is here with you.\r\n:"));
    EXPECT_TRUE(n[1]->next_is(""));
    n[0]->type("x\r");
    EXPECT_EQ(n[0]->wait_exit(), 0);
}

// Bob is off in a game from Ann's private channel when she leaves: back
// from the game he is in the main channel exactly as if the closing marker
// had reached him, and her directory goes with him.
TEST(Leftovers, MemberAwayInAGameComesBackToTheMainChannel)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    const std::string dir = b.root + "/games";
    fs::create_directories(dir);
    mxtest::write_file(dir + "/wait.sh", "#!/bin/sh\nwhile [ ! -f " + dir + "/go ]; do sleep 0.02; done\n");
    ::chmod((dir + "/wait.sh").c_str(), 0755);
    std::string dos = "C:" + dir + "/wait.sh";
    for (char& c : dos)
        if (c == '/') c = '\\';
    b.write_home("GAMES.DAT", dos + "\r\nWaiter\r\n");
    auto n = scenario::start_nodes(b, 2);
    bbs::Node& bob = *n[1];
    join_anns_empty_channel(bob);
    bob.type("g\r1\r");
    ASSERT_TRUE(bob.expect("Selection: 1\r\n"));
    for (int i = 0; i < 200 && !mxtest::file_exists(b.channel("1") + "/GONE.2"); ++i) ::usleep(10000);
    ASSERT_TRUE(mxtest::file_exists(b.channel("1") + "/GONE.2"));
    n[0]->type("x\r");
    ASSERT_EQ(n[0]->wait_exit(), 0);
    EXPECT_TRUE(fs::is_directory(b.channel("1")));  // Bob's GONE file is still in it

    mxtest::write_file(dir + "/go", "");
    EXPECT_EQ(bob.until("You are currently alone.\r\n:", 10000), ":" + BACK + "You are currently alone.\r\n:");
    EXPECT_EQ(b.presence_files(2), std::vector<std::string>{b.channel() + "/ON.2"});
    EXPECT_FALSE(fs::exists(b.channel("1")));
    bob.type("x\r");
    EXPECT_EQ(bob.wait_exit(), 0);
    EXPECT_EQ(traces_after_settling(b), std::vector<std::string>{});
}

// A list longer than any reader's limit: a leave takes off the leaver's
// line only, and the newest arrivals at its end stay.
TEST(Leftovers, LongRoomsListKeepsEveryOtherLine)
{
    bbs::Bbs b(callers(), plain_nodes(1));
    std::string list;
    for (int i = 1; i <= 300; ++i) list += "User" + std::to_string(i) + "\r\n";
    b.write_home("ROOMS.LST", list);
    auto n = scenario::start_nodes(b, 1);
    EXPECT_EQ(b.read_home("ROOMS.LST"), list + "Ann\r\n");
    n[0]->type("x\r");
    EXPECT_EQ(n[0]->wait_exit(), 0);
    EXPECT_EQ(b.read_home("ROOMS.LST"), list);
    EXPECT_FALSE(mxtest::file_exists(b.home + "/ROOMS.$$$"));
}

// Forty callers in one channel leave at the same moment, each telling the
// others that it has left while they are leaving too: no queue is made for
// a caller already gone, and nothing stays behind.
TEST(Leftovers, FortyLeavingAtOnceLeaveNoQueue)
{
    constexpr int NODES = 40;
    bbs::Bbs b(scenario::numbered_users(NODES), scenario::unpaused_nodes(NODES));
    std::vector<std::unique_ptr<bbs::Node>> nodes;
    for (int n = 1; n <= NODES; ++n) nodes.push_back(std::make_unique<bbs::Node>(b, n));
    for (auto& node : nodes) ASSERT_TRUE(node->expect("Type \"?\" if you need help.\r\n:", 60000));
    ::usleep(500000);
    for (auto& node : nodes) node->type("x\r");
    for (auto& node : nodes) EXPECT_EQ(node->wait_exit(), 0);
    EXPECT_EQ(traces(b), std::vector<std::string>{});
}

// Bob left Ann's channel with a text still queued for him there; when Ann
// leaves the chat nobody is in her channel, and its directory goes with
// what was queued for those who had moved on.
TEST(Leftovers, ClosedChannelKeepsNothingForThoseWhoMovedOn)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    auto n = scenario::start_nodes(b, 2);
    join_anns_empty_channel(*n[1]);
    ASSERT_TRUE(n[0]->expect("Bob left the channel.\r\n:"));
    n[1]->type("j\r1");
    ASSERT_TRUE(n[1]->expect("You are in the Main public channel.\r\n"));
    ASSERT_TRUE(n[0]->expect("Bob entered the channel.\r\n:"));
    mxtest::write_file(b.channel("1") + "/N002.MRX", "queued before he moved\r\n");
    n[0]->type("x\r");
    EXPECT_EQ(n[0]->wait_exit(), 0);
    EXPECT_FALSE(fs::exists(b.channel("1")));
    n[1]->type("x\r");
    EXPECT_EQ(n[1]->wait_exit(), 0);
    EXPECT_EQ(traces(b), std::vector<std::string>{});
}

// A link where node 2's ON file belongs (and its queue, and its GONE file)
// is a leftover like any other: the door starts, the links go, what they
// pointed at stays as it was.
TEST(Leftovers, LinksWhereTheNodesFilesBelongAreRemovedAtStartUp)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    const std::string target = b.root + "/target";
    mxtest::write_file(target, "untouched");
    for (const char* name : {"/ON.2", "/GONE.2", "/N002.MRX"}) fs::create_symlink(target, b.channel() + name);
    bbs::Node bob(b, 2);
    ASSERT_TRUE(bob.next_is(scenario::greeting(scenario::company({}))));
    EXPECT_EQ(mxtest::read_file(b.channel() + "/ON.2"), "Bob\r\n20");
    EXPECT_FALSE(fs::is_symlink(b.channel() + "/GONE.2") || fs::exists(b.channel() + "/GONE.2"));
    EXPECT_FALSE(fs::is_symlink(b.channel() + "/N002.MRX"));
    EXPECT_EQ(mxtest::read_file(target), "untouched");
    bob.type("x\r");
    EXPECT_EQ(bob.wait_exit(), 0);
}
