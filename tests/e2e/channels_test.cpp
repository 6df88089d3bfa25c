// Public channels between real copies of the chat: the list from
// CHANNELS.DAT, moves whose announcements reach only the channels left and
// entered, the topic gone with the last user, and a stale ON file in the
// target channel ending the visit.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

namespace {

struct ListCase {
    const char* name;
    std::string channels_dat;
};

class ChannelList : public ::testing::TestWithParam<ListCase> {};

const char LIST[] = "j\r\n"
                    "Public Channels:\r\n"
                    "\r\n"
                    "(1) Main\r\n"
                    "(2) Games\r\n"
                    "(3) Help\r\n"
                    "\r\n"
                    "Selection: ";

// What a caller sees on entering public channel `name` of the fixture.
std::string entered(const std::string& name, const std::string& topic, const std::string& company)
{
    return "You are in the " + name + " public channel.\r\n" +
        (topic.empty() ? "There is no topic for this room yet.\r\n" : "Topic: " + topic + "\r\n") + company;
}

}  // namespace

// A trailing line end makes one more, empty entry (its directory is made
// too); the list stops in front of it either way.
TEST_P(ChannelList, ShowsTheChannelsOfTheFile)
{
    bbs::Bbs b(callers(), plain_nodes(1));
    b.write_home("CHANNELS.DAT", GetParam().channels_dat);
    auto n = scenario::start_nodes(b, 1);
    n[0]->type("j\r");
    EXPECT_TRUE(n[0]->next_is(LIST));
    n[0]->type("4");  // above the number listed: not taken
    n[0]->type("\r");
    EXPECT_TRUE(n[0]->next_is("\r\n:"));
    EXPECT_TRUE(std::filesystem::is_directory(b.channel("1CHAN")));
    EXPECT_TRUE(std::filesystem::is_directory(b.channel("2CHAN")));
    bool trailing = GetParam().channels_dat.back() == '\n';
    EXPECT_EQ(std::filesystem::is_directory(b.channel("3CHAN")), trailing);
    EXPECT_FALSE(std::filesystem::exists(b.channel("4CHAN")));
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelList,
                         ::testing::Values(ListCase{"TrailingLineEnd", "Main\r\nGames\r\nHelp\r\n"},
                                           ListCase{"NoTrailingLineEnd", "Main\r\nGames\r\nHelp"},
                                           ListCase{"BareLineFeeds", "Main\nGames\t(dice)\nHelp  \n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Channels, FirstStartCreatesTheMainChannelOnly)
{
    bbs::Bbs b(callers(), plain_nodes(1));
    auto n = scenario::start_nodes(b, 1);
    EXPECT_EQ(b.read_home("CHANNELS.DAT"), "Main\n");
    n[0]->type("j\r");
    EXPECT_TRUE(n[0]->next_is("j\r\nPublic Channels:\r\n\r\n(1) Main\r\n\r\nSelection: "));
    n[0]->type("1");  // the channel one is in: the header again, no announcement
    EXPECT_TRUE(n[0]->next_is("1\r\n" + entered("Main", "", "You are currently alone.\r\n") + ":"));
}

// Ann goes to Games, Bob follows her, Cid stays in the main channel; Ann
// sets a topic there and moves on to Help; Bob follows again, the last to
// leave Games, and its topic goes with him.
TEST(Channels, MovesAreAnnouncedOnlyWhereTheyHappen)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    b.write_home("CHANNELS.DAT", "Main\r\nGames\r\nHelp\r\n");
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];
    bbs::Node& cid = *n[2];

    ann.type("j\r2");
    EXPECT_TRUE(ann.next_is(std::string(LIST) + "2\r\n" + entered("Games", "", "You are currently alone.\r\n") + ":"));
    EXPECT_TRUE(bob.next_is(delivered("Ann left the channel.\r\n")));
    EXPECT_TRUE(cid.next_is(delivered("Ann left the channel.\r\n")));
    EXPECT_TRUE(mxtest::file_exists(b.channel("1CHAN") + "/ON.1"));
    EXPECT_FALSE(mxtest::file_exists(b.channel() + "/ON.1"));

    bob.type("j\r2");
    EXPECT_TRUE(bob.next_is(std::string(LIST) + "2\r\n" + entered("Games", "", "Ann is here with you.\r\n") + ":"));
    EXPECT_TRUE(ann.next_is(delivered("Bob entered the channel.\r\n")));
    EXPECT_TRUE(cid.next_is(delivered("Bob left the channel.\r\n")));

    ann.type("t\rydice at eight\r");
    EXPECT_TRUE(ann.expect("Topic changed to: dice at eight\r\n:"));
    EXPECT_TRUE(bob.next_is(delivered("Ann changed the topic of this channel to: \r\ndice at eight\r\n")));
    EXPECT_EQ(mxtest::read_file(b.channel("1CHAN") + "/TOPIC.TXT"), "dice at eight");

    ann.type("j\r3");
    EXPECT_TRUE(ann.next_is(std::string(LIST) + "3\r\n" + entered("Help", "", "You are currently alone.\r\n") + ":"));
    EXPECT_TRUE(bob.next_is(delivered("Ann left the channel.\r\n")));
    EXPECT_EQ(mxtest::read_file(b.channel("1CHAN") + "/TOPIC.TXT"), "dice at eight");  // Bob is still there

    bob.type("j\r3");
    EXPECT_TRUE(bob.next_is(std::string(LIST) + "3\r\n" + entered("Help", "", "Ann is here with you.\r\n") + ":"));
    EXPECT_TRUE(ann.next_is(delivered("Bob entered the channel.\r\n")));
    EXPECT_FALSE(mxtest::file_exists(b.channel("1CHAN") + "/TOPIC.TXT"));

    // Whatever was queued for Cid in the main channel would be shown before
    // he leaves.
    cid.type("x\r");
    EXPECT_EQ(cid.wait_exit(), 0);
    EXPECT_EQ(cid.pending(), "x\r\n");
}

// A visit that ended without the leave procedure left node 1's ON file in
// Games.  It is planted once more after the next caller of node 1 started
// (which removes such leftovers): the move replaces it and the caller goes
// on; the ON file of another node there is never touched.
TEST(Channels, StaleOnFileInTheTargetIsReplaced)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    b.write_home("CHANNELS.DAT", "Main\r\nGames");
    std::filesystem::create_directories(b.channel("1CHAN"));
    mxtest::write_file(b.channel("1CHAN") + "/ON.1", "Dee\r\n20");
    mxtest::write_file(b.channel("1CHAN") + "/ON.3", "Cid\r\n90");
    auto n = scenario::start_nodes(b, 2);
    EXPECT_FALSE(mxtest::file_exists(b.channel("1CHAN") + "/ON.1"));  // removed at start-up
    mxtest::write_file(b.channel("1CHAN") + "/ON.1", "Dee\r\n20");
    n[0]->type("j\r2");
    EXPECT_TRUE(n[0]->next_is(std::string(LIST).substr(0, std::string(LIST).find("(3)")) +
                              "\r\nSelection: 2\r\nYou are in the Games public channel.\r\n"
                              "There is no topic for this room yet.\r\nCid is here with you.\r\n:"));
    EXPECT_TRUE(n[1]->next_is(delivered("Ann left the channel.\r\n")));
    EXPECT_EQ(mxtest::read_file(b.channel("1CHAN") + "/ON.1"), "Ann\r\n20");
    EXPECT_EQ(mxtest::read_file(b.channel("1CHAN") + "/ON.3"), "Cid\r\n90");
    n[0]->type("x\r");
    EXPECT_EQ(n[0]->wait_exit(), 0);
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\n");
}
