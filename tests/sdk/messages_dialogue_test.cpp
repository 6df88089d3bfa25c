// The node-message dialogue: who may be messaged, the default node, the
// texts sent to one node and to all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/sdk/node_files_helper.h"

namespace {

using mxtest::read_file;
using nodefiles::record;

// Runs the nodemsg() dialogue with typed keys on a board of five nodes and checks what the sender
// sees, which node lastnodemsg remembers and which bytes land in each node's message file. The
// fixture makes this node Alice's at level 20; tests rewrite node records with put_node() or raise
// user_level to 90 to act as sysop. The expected screens and messages are put together by
// prompt(), to_one() and to_all().
constexpr int ALICE = 7, BOB = 8, CAROL = 9, DAVE = 10;

// Node 1, the sender's own, and the idle node 3 are left out. The (P) marks Carol's NM_NOPAGE.
const char* const listing = "Node  2: Bob at main menu locally\r\n"
                            "Node  4: Carol at main menu locally (P)\r\n"
                            "Node  5: Dave at main menu locally\r\n";

std::string prompt(int def)
{
    return "\r\nNumber of node to send message to, All, or Quit [" + std::to_string(def) + "]: ";
}

// The 4 stands in a literal of its own because \14 would be read as a single octal escape instead
// of the byte 1 followed by a digit.
std::string to_one(const char* from, const char* line)
{
    return std::string("\a\1_\1w\1hNode  1: \1g") + from +
        "\1n\1g sent you a message:\r\n\1w\1h\1"
        "4" +
        line + "\1n\r\n";
}

std::string to_all(const char* from, const char* line)
{
    return std::string("\a\1_\1w\1hNode  1: \1g") + from +
        "\1n\1g sent all nodes a message:\r\n\1w\1h\1"
        "4" +
        line + "\1n\r\n";
}

// Node 1 is this node (Alice); 2 Bob; 3 idle; 4 Carol, do not disturb; 5 Dave.
class Dialogue : public ::testing::Test {
protected:
    // User numbers count from 1 in the name list: ALICE is 7, and Alice is the seventh name.
    Dialogue()
        : bbs({record(NS_INUSE, ALICE), record(NS_INUSE, BOB), record(NS_WAITCALL),
               record(NS_INUSE, CAROL, 0, 0, NM_NOPAGE), record(NS_INUSE, DAVE)},
              {"Ann", "Ben", "Cid", "Dee", "Eve", "Fay", "Alice", "Bob", "Carol", "Dave"})
    {
        node_num = 1;
        user_number = ALICE;
        std::snprintf(user_name, sizeof user_name, "Alice");
        user_level = 20;
    }
    // Looks for the files themselves, so even an empty one left behind by a refused message fails.
    void expect_no_messages()
    {
        for (int n = 1; n <= 5; ++n) EXPECT_FALSE(mxtest::file_exists(bbs.node_msg(n))) << n;
    }
    host::FakeHost fake;
    nodefiles::KitReset reset;
    nodefiles::KitBbs bbs;
};

TEST_F(Dialogue, RefusalsForOrdinaryUsers)
{
    struct Case {
        const char* keys;
        std::uint16_t carol_misc;
        const char* after_prompt;
        int last;
    };
    const Case cases[] = {
        {"3", NM_NOPAGE, "3\r\n\r\nNode 3 is not in use.\r\n", 3},
        {"1", NM_NOPAGE, "1\r\n\r\nThere's no need to send a message to yourself.\r\n", 1},
        {"4", NM_NOPAGE, "4\r\n\r\nDon't bug Carol.\r\n", 4},
        {"4", NM_NOPAGE | NM_ANON, "4\r\n\r\nDon't bug UNKNOWN USER.\r\n", 4},
        {"q", NM_NOPAGE, "Q\r\nMessage not sent.\r\n", 2},
    };
    for (const Case& c : cases) {
        bbs.put_node(4, record(NS_INUSE, CAROL, 0, 0, c.carol_misc));
        lastnodemsg = 0;
        fake.type(c.keys);
        nodemsg();
        const bool anon = c.carol_misc & NM_ANON;
        const std::string list = anon ? "Node  2: Bob at main menu locally\r\n"
                                        "Node  4: UNKNOWN USER at main menu locally (P)\r\n"
                                        "Node  5: Dave at main menu locally\r\n"
                                      : listing;
        EXPECT_EQ(fake.take_out(), list + prompt(2) + c.after_prompt) << c.keys;
        EXPECT_EQ(lastnodemsg, c.last) << c.keys;
    }
    expect_no_messages();
}

TEST_F(Dialogue, RestrictedUserAndNobodyElseOnline)
{
    std::snprintf(user_rest, sizeof user_rest, "AC");
    nodemsg();
    EXPECT_EQ(fake.take_out(), "You cannot send messages.\r\n");

    user_rest[0] = 0;
    for (int n : {2, 4, 5}) bbs.put_node(n, record(NS_WAITCALL));
    // What was typed ahead for the page goes with it: none of it is left
    // for the program's line.
    fake.type("2hello\r");
    nodemsg();
    EXPECT_EQ(fake.take_out(), "No other active nodes.\r\n");
    EXPECT_EQ(inkey(0), 0);
    expect_no_messages();
}

// The program's own command starts the dialogue without the hot key: the
// hot key pressed inside it starts no second dialogue, at the node's number
// or in the text, and works again afterwards.
TEST_F(Dialogue, HotKeyInsideTheDialogueStartsNoSecondOne)
{
    fake.type("\x10q");
    nodemsg();
    EXPECT_EQ(fake.take_out(), listing + prompt(2) + "Q\r\nMessage not sent.\r\n");
    fake.type("2\x10hi\r");
    nodemsg();
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(2)), to_one("Alice", "hi"));
    const std::string out = fake.take_out();
    EXPECT_EQ(out.find("Number of node"), out.rfind("Number of node")) << out;
    // Bob now has a message waiting (M).
    const std::string after = "Node  2: Bob at main menu locally (M)\r\n"
                              "Node  4: Carol at main menu locally (P)\r\n"
                              "Node  5: Dave at main menu locally\r\n";
    fake.type("\x10q");
    EXPECT_EQ(inkey(0), 0);
    EXPECT_EQ(fake.take_out(), "\r\n" + after + prompt(2) + "Q\r\nMessage not sent.\r\n\r\n");
}

TEST_F(Dialogue, SysopMayMessageIdleAndUndisturbableNodes)
{
    user_level = 90;
    // Holds the keys for two dialogues: each digit picks a node at once, and the text after it
    // runs up to the return.
    fake.type("3hello\r4do not bug me\r");
    nodemsg();
    nodemsg();
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(3)), to_one("Alice", "hello"));
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(4)), to_one("Alice", "do not bug me"));
    EXPECT_EQ(+bbs.node(3).misc, 0);  // not in use: written, not flagged
    EXPECT_EQ(+bbs.node(4).misc, NM_NOPAGE | NM_NMSG);
}

// The remembered node goes only when its record is read and shows it not in
// use; node 6 is past the end of this NODE.DAB, its record unreadable.
TEST_F(Dialogue, RememberedNodeForgottenOnlyWhenSeenNotInUse)
{
    struct {
        // Node 3 is idle and is forgotten; node 4 is kept, as do not disturb still counts as in
        // use.
        std::uint8_t last, after;
    } const cases[] = {{3, 0}, {2, 2}, {4, 4}, {6, 6}, {0, 0}};
    for (const auto& c : cases) {
        lastnodemsg = c.last;
        forget_idle_lastnodemsg();
        // The plus turns the 8-bit number into an int, which would otherwise be printed as a
        // character.
        EXPECT_EQ(lastnodemsg, c.after) << +c.last;
    }
}

TEST_F(Dialogue, EnterTakesTheFirstListedNode)
{
    bbs.put_node(4, record(NS_WAITCALL));
    lastnodemsg = 3;  // no longer in use: forgotten
    // The first return accepts the offered node 2, and the second ends the message.
    fake.type("\rhi there\r");
    nodemsg();
    EXPECT_EQ(fake.out,
              "Node  2: Bob at main menu locally\r\nNode  5: Dave at main menu locally\r\n" + prompt(2) +
                  "\r\nMessage: hi there\r\n");
    EXPECT_EQ(lastnodemsg, 2);
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(2)), to_one("Alice", "hi there"));
    EXPECT_EQ(+bbs.node(2).misc, NM_NMSG);
    EXPECT_FALSE(mxtest::file_exists(bbs.node_msg(5)));
}

TEST_F(Dialogue, TypedNodeIsRememberedAndTheLineIsTakenLiterally)
{
    // Text carried over from an earlier line must not get into the message, and the buffer has to
    // be empty afterwards.
    std::snprintf(wordwrap, sizeof wordwrap, "carry");
    // The sender's own NM_ANON makes the message come from UNKNOWN USER.
    bbs.put_node(1, record(NS_INUSE, ALICE, 0, 0, NM_ANON));
    fake.type("5100%s %n\r");
    nodemsg();
    EXPECT_EQ(lastnodemsg, 5);
    EXPECT_EQ(wordwrap[0], 0);
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(5)), to_one("UNKNOWN USER", "100%s %n"));
}

// An empty message cancels the page, and the caller is told.  The Enter
// after a node number that was complete without it (one digit of five
// nodes) belongs to the number; after "A" none is needed.
TEST_F(Dialogue, EmptyLineSendsNothing)
{
    const std::string field = "Message: ";  // no field drawn without ANSI
    fake.type("2\r\rA\r");
    nodemsg();
    EXPECT_EQ(fake.take_out(), listing + prompt(2) + "2\r\n" + field + "\r\nMessage not sent.\r\n");
    nodemsg();
    EXPECT_EQ(fake.take_out(), listing + prompt(2) + "A\r\n" + field + "\r\nMessage not sent.\r\n");
    expect_no_messages();
}

TEST_F(Dialogue, AllSkipsOwnQuietAndUndisturbableNodesForUsers)
{
    bbs.put_node(3, record(NS_QUIET, 6));
    struct Case {
        bool sysop;
        std::vector<int> reached;
    };
    const Case cases[] = {{false, {2, 5}}, {true, {2, 3, 4, 5}}};
    for (const Case& c : cases) {
        user_level = c.sysop ? 90 : 20;
        fake.type("aanyone up?\r");
        nodemsg();
        for (int n = 1; n <= 5; ++n) {
            const bool reached = std::find(c.reached.begin(), c.reached.end(), n) != c.reached.end();
            EXPECT_EQ(mxtest::read_file(bbs.node_msg(n)).value_or(""), reached ? to_all("Alice", "anyone up?") : "")
                << n;
            std::remove(bbs.node_msg(n).c_str());
        }
    }
}

// Messages to single nodes, pasted: a burst of five goes at once, each one
// after it waits for its second; nothing is refused, and the sysop hears of
// it once.
TEST_F(Dialogue, MessagesToOneNodeArePacedLikeLines)
{
    std::vector<std::uint64_t> sent_at;
    std::size_t seen = 0;
    fake.on_sleep = [&](unsigned) {};
    for (int k = 1; k <= 8; ++k) {
        fake.type("2m" + std::to_string(k) + "\r");
        nodemsg();
        const std::string now = mxtest::read_file(bbs.node_msg(2)).value_or("");
        ASSERT_GT(now.size(), seen) << "message " << k << " was sent";
        seen = now.size();
        sent_at.push_back(fake.ms);
    }
    EXPECT_EQ(sent_at[4], sent_at[0]) << "the burst waits for nothing";
    for (std::size_t k = 5; k < sent_at.size(); ++k)
        EXPECT_GE(sent_at[k] - sent_at[k - 1], 950u) << "message " << k + 1;
    EXPECT_EQ(fake.std_out,
              "murmurex: Alice on node 1 sends more than 5 messages to single nodes at once, slowed to one "
              "a second\r\n");
}

// A node whose message file is at its cap gets no more: what waits is kept,
// the sender is told on the screen and the sysop once per episode; once the
// receiver has read the file, messages go through again.
TEST_F(Dialogue, FullMessageFileRefusesTheSender)
{
    const std::string waiting(MESSAGE_FILE_CAP - 20, 'w');
    mxtest::write_file(bbs.node_msg(2), waiting);
    for (int k = 0; k < 2; ++k) {
        fake.type("2hello\r");
        nodemsg();
        EXPECT_TRUE(fake.take_out().ends_with(
            "Message: hello\r\n\r\nNot delivered to node 2: too much is waiting for it.\r\n"));
    }
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(2)), waiting);
    EXPECT_EQ(fake.std_out,
              "murmurex: the node's message file " + sysop_path(bbs.node_msg_dos(2)) + ": full (" +
                  std::to_string(waiting.size()) + " bytes), messages for node 2 are not sent until it is read\r\n");
    EXPECT_EQ(+bbs.node(2).misc, 0);

    mxtest::write_file(bbs.node_msg(2), "");
    fake.type("2hello\r");
    nodemsg();
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(2)), to_one("Alice", "hello"));
    EXPECT_EQ(+bbs.node(2).misc, NM_NMSG);
}

}  // namespace
