// Lines said to the channel, between real copies of the chat: the bytes a
// caller without ANSI receives, talking alone, an anonymous node, text that
// looks like a format, the queue file and NODE.DAB's message bit while the
// receiver types, and many lines from several nodes at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

TEST(Talk, ReachesEveryoneElseInTheChannel)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    n[0]->type("Hello there, Bob\r");
    EXPECT_TRUE(n[0]->next_is("Hello there, Bob\r\n-- Message Sent --\r\n:"));
    EXPECT_TRUE(n[1]->next_is(delivered("From Ann: Hello there, Bob\r\n")));
    EXPECT_TRUE(n[2]->next_is(delivered("From Ann: Hello there, Bob\r\n")));
}

TEST(Talk, AloneNothingIsQueued)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    auto n = scenario::start_nodes(b, 1);
    n[0]->type("anyone?\r");
    EXPECT_TRUE(n[0]->next_is("anyone?\r\nYou are currently alone.\r\n:"));
    EXPECT_EQ(b.queue(2), std::nullopt);
}

TEST(Talk, AnonymousNodeTalksAsUnknownUser)
{
    auto nodes = plain_nodes(2);
    nodes[0].anonymous = true;
    bbs::Bbs b(callers(), nodes);
    auto n = scenario::start_nodes(b, 2);  // the arrival still names Ann
    n[0]->type("guess who\r");
    EXPECT_TRUE(n[1]->next_is(delivered("From UNKNOWN USER: guess who\r\n")));
}

TEST(Talk, TextLikeAFormatArrivesAsTyped)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    auto n = scenario::start_nodes(b, 3);
    n[0]->type("%s%n%x said the cat\r");
    EXPECT_TRUE(n[1]->next_is(delivered("From Ann: %s%n%x said the cat\r\n")));
    EXPECT_TRUE(n[2]->next_is(delivered("From Ann: %s%n%x said the cat\r\n")));
    ASSERT_FALSE(n[0]->until("-- Message Sent --\r\n:").empty());  // the prompt comes on the next pass
    n[0]->type(">bob %n%s%p\r");
    EXPECT_TRUE(n[0]->next_is(">bob %n%s%p\r\n-- Message Sent To Bob --\r\n:"));
    EXPECT_TRUE(n[1]->next_is(delivered("From Ann (to you): %n%s%p\r\n")));
    EXPECT_TRUE(n[2]->next_is(delivered("From Ann (to Bob): %n%s%p\r\n")));
    n[0]->type(">%s%s hi\r");  // not a letter after ">": nothing
    EXPECT_TRUE(n[0]->next_is(">%s%s hi\r\n:"));
    n[0]->type(">x%s%d hi\r");
    EXPECT_TRUE(n[0]->next_is(">x%s%d hi\r\n"
                              "Sorry, \"x%s%d\" is not the User-ID of anyone present in Murmurex.\r\n:"));
}

// While Bob is typing, Ann's line waits in Bob's queue file and NODE.DAB
// tells the BBS a message is waiting; Bob sees it once his line is done.
TEST(Talk, WaitsInTheQueueWhileTheReceiverTypes)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    auto n = scenario::start_nodes(b, 2);
    n[1]->type("z");
    ASSERT_TRUE(n[1]->next_is("z"));
    n[0]->type("hi\r");
    ASSERT_TRUE(n[0]->next_is("hi\r\n-- Message Sent --\r\n:"));
    EXPECT_EQ(b.queue(2), "\1_\1n\1gFrom Ann\1h\1c: \1whi\r\n");
    EXPECT_EQ(b.record(2).misc & 0x0800, 0x0800);
    n[1]->type("\r");
    EXPECT_TRUE(n[1]->next_is("\r\n-- Message Sent --\r\n:" + delivered("From Ann: hi\r\n")));
    EXPECT_EQ(b.queue(2).value_or(""), "");
    EXPECT_EQ(b.record(2).misc & 0x0800, 0);
}

// Three callers each send a burst of lines at the same moment: every line
// reaches both others once, whole and in the order sent.  Lines beyond the
// first five come a second apart, and each sysop is told so once.
TEST(Talk, BurstsFromSeveralNodesArriveOnceAndWhole)
{
    constexpr int LINES = 8;
    auto nodes = plain_nodes(3);
    for (auto& c : nodes) c.rows = 127;
    bbs::Bbs b(callers(), nodes);
    auto n = scenario::start_nodes(b, 3);
    auto line = [](const std::string& who, int i) {
        char text[80];
        std::snprintf(text, sizeof text, "line %02d from %s, with some words to make it longer", i, who.c_str());
        return std::string(text);
    };
    for (int k = 0; k < 3; ++k) {
        std::string burst;
        for (int i = 1; i <= LINES; ++i) burst += line(b.user_on(k + 1).name, i) + "\r";
        n[static_cast<std::size_t>(k)]->type(burst);
    }
    for (int k = 0; k < 3; ++k) {
        bbs::Node& receiver = *n[static_cast<std::size_t>(k)];
        std::vector<std::string> lasts;
        for (int s = 0; s < 3; ++s) {
            const std::string& who = b.user_on(s + 1).name;
            if (s != k) lasts.push_back("From " + who + ": " + line(who, LINES) + "\r\n");
        }
        ASSERT_TRUE(receiver.expect_all(lasts));
        const std::string& all = receiver.output();
        for (int s = 0; s < 3; ++s) {
            if (s == k) continue;
            const std::string& who = b.user_on(s + 1).name;
            std::size_t previous = 0;
            for (int i = 1; i <= LINES; ++i) {
                std::string text = "From " + who + ": " + line(who, i) + "\r\n";
                std::size_t at = all.find(text);
                ASSERT_NE(at, std::string::npos) << text;
                EXPECT_EQ(all.find(text, at + 1), std::string::npos) << "twice: " << text;
                EXPECT_GT(at, previous) << "out of order: " << text;
                previous = at;
            }
        }
    }
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(n[static_cast<std::size_t>(k - 1)]->std_out(),
                  "murmurex: " + b.user_on(k).name + " on node " + std::to_string(k) +
                      " sends more than 5 lines at once, slowed to one a second\r\n");
}
