// Actions between three real copies of the chat: Ann (sex F), Bob and
// Cidney (a name long enough to be aimed at by name; Bob's is not).
// The action file is the test's own, in plain text, so that the bytes each
// caller receives can be written out.
#include <gtest/gtest.h>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

namespace {

// Word, response, others, all, reciever: the order of the file's lines.
const char ACTIONS_DAT[] =
    "HF\r\nYou raise your hand.\r\n%s high-fives %s!\r\n%s wants a high five from ~s~ friends!\r\n"
    "%s high-fives you!\r\n"
    "WAVE\r\nYou wave.\r\n%s waves at %s.\r\n%s waves.\r\n%s waves at you.\r\n"
    "BOW\r\nYou bow.\r\n%s bows to %s.\r\n%s bows.\r\n%s bows to you.\r\n"
    "NOD\r\nYou nod.\r\n%s nods at %s.\r\n%s nods.\r\n%s nods at you.\r\n"
    "GRIN\r\nYou grin.\r\n%s grins at %s.\r\n%s grins.\r\n%s grins at you.\r\n"
    "SIGH\r\nYou sigh.\r\n%s sighs at %s.\r\n%s sighs.\r\n%s sighs at you.\r\n"
    "CHEERFUL\r\nYou cheer.\r\n%s cheers %s.\r\n%s cheers.\r\n%s cheers you.\r\n"
    "POKE\r\nYou poke.\r\n%s pokes %s.\r\n%s pokes the air.\r\n%s pokes you.\r\n";

// An action's text and its line end are queued one after the other, so a
// receiver's idle pass may fall between the two.
::testing::AssertionResult received_action(bbs::Node& node, const std::string& text)
{
    ::testing::AssertionResult head = node.next_is("\r\n" + text);
    if (!head) return head;
    // Reads on to the first line end that is directly followed by a prompt. In ":\r\n\r\n:" the
    // first line end is followed by another one, so reading goes on to the final colon.
    std::string tail = node.until("\r\n:");
    // The first form means text and line end came in one pass. In the second, the receiver's pass
    // ended after the text and drew a prompt, and the line end then came with a prompt of its own.
    if (tail == "\r\n:" || tail == ":\r\n\r\n:") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after \"" << bbs::visible(text) << "\" came \"" << bbs::visible(tail)
                                         << "\"";
}

class Actions : public ::testing::Test {
protected:
    static std::vector<bbs::User> users()
    {
        auto u = callers();
        // Index 2 is the caller on node 3. The longer name lets the tests aim at him by name,
        // which the three letters of "Cid" would not allow.
        u[2].name = "Cidney";
        return u;
    }
    Actions() : b(users(), plain_nodes(3))
    {
        // The action file is written before the nodes start, so all three copies find the same
        // list from the beginning.
        b.write_home("ACTIONS.LST", ACTIONS_DAT);
        n = scenario::start_nodes(b, 3);
    }
    bbs::Node& ann() { return *n[0]; }
    bbs::Node& bob() { return *n[1]; }
    bbs::Node& cid() { return *n[2]; }
    // Declared before n because the constructor starts the nodes from it; members are destroyed in
    // reverse order, so the nodes go before the board they run on.
    bbs::Bbs b;
    std::vector<std::unique_ptr<bbs::Node>> n;
};

}  // namespace

TEST_F(Actions, WithoutTargetTheOthersReadAllWithThePronoun)
{
    // The mixed case shows that the word is matched without regard to case. With no target, Bob
    // and Cidney get the "all" line, where ~s~ becomes "her" because Ann's sex is F.
    ann().type("hF\r");
    EXPECT_TRUE(ann().next_is("hF\r\nYou raise your hand.\r\n:"));
    EXPECT_TRUE(received_action(bob(), "Ann wants a high five from her friends!"));
    EXPECT_TRUE(received_action(cid(), "Ann wants a high five from her friends!"));
}

TEST_F(Actions, ByNodeNumberAndByName)
{
    // Node 2 is Bob, so he gets the line written for the receiver, while Cidney gets the one for
    // the others with both names filled in.
    ann().type("hf 2\r");
    EXPECT_TRUE(ann().next_is("hf 2\r\nYou raise your hand.\r\n:"));
    EXPECT_TRUE(received_action(bob(), "Ann high-fives you!"));
    EXPECT_TRUE(received_action(cid(), "Ann high-fives Bob!"));

    // "DNE" stands in the middle of "Cidney", so a target may be any matching part of a name, in
    // either case, and not only its beginning.
    ann().type("wave DNE\r");
    EXPECT_TRUE(ann().next_is("wave DNE\r\nYou wave.\r\n:"));
    EXPECT_TRUE(received_action(cid(), "Ann waves at you."));
    EXPECT_TRUE(received_action(bob(), "Ann waves at Cidney."));
}

TEST_F(Actions, AtOneselfByNodeNumber)
{
    // Ann is both actor and target: she reads her own response and then the receiver's line, while
    // Bob gets the others' line with her name in both places.
    ann().type("bow 1\r");
    EXPECT_TRUE(ann().next_is("bow 1\r\nYou bow.\r\nAnn bows to you.\r\n:"));
    EXPECT_TRUE(received_action(bob(), "Ann bows to Ann."));
}

TEST_F(Actions, RefusalsShownOnlyToTheActor)
{
    struct Case {
        const char* typed;
        const char* shown;
    };
    // A number outside the three nodes gets one of two messages, a name that matches nobody is
    // quoted back, and the remaining forms end silently. "%s%n" must be quoted literally and not
    // be taken as a format.
    const Case cases[] = {
        {"nod 9", "Node 9 doesn't exist!\r\n"},
        {"nod 0", "Node 0 is not in Murmurex.\r\n"},
        {"nod  bob", ""},  // two blanks: nothing at all
        {"nod !", ""},
        {"nod zed", "Sorry, \"zed\" is not the User-ID of anyone present in Murmurex.\r\n"},
        {"nod %s%n", "Sorry, \"%s%n\" is not the User-ID of anyone present in Murmurex.\r\n"},
        {"nod bob", ""},  // Bob's name is too short to be aimed at by name
    };
    for (const Case& c : cases) {
        ann().type(std::string(c.typed) + "\r");
        // The echo, the message and the prompt must follow one another directly; for "nod bob"
        // that leaves just "nod bob", a line end and the colon.
        EXPECT_TRUE(ann().next_is(std::string(c.typed) + "\r\n" + c.shown + ":")) << c.typed;
    }
    // Cidney's line serves as a marker: if a refused action had queued anything for Bob, he would
    // receive that before "done" and the comparison would fail.
    cid().type("done\r");
    EXPECT_TRUE(bob().next_is(delivered("From Cidney: done\r\n")));
}

TEST_F(Actions, HelpPreviewsWithoutQueueing)
{
    // The preview fills in the "all" line and the others' line from the action file, with "SysOp"
    // as the sample target.
    ann().type("HF help\r");
    EXPECT_TRUE(ann().next_is("HF help\r\n"
                              "If you just type \"HF\", others will see this:\r\n"
                              "Ann wants a high five from her friends!\r\n"
                              "If you type something like \"HF SYSOP\", others will see this:\r\n"
                              "Ann high-fives SysOp!\r\n:"));
    cid().type("done\r");
    EXPECT_TRUE(bob().next_is(delivered("From Cidney: done\r\n")));
}

TEST_F(Actions, BuiltInListInColumnsOfThirteen)
{
    // Both headings are 15 characters wide, like the rule beneath them, so 32 blanks in front
    // centre them on a line of 79.
    const std::string pad(32, ' ');
    const std::string rule(15, '\xC4');
    // Each word is padded to 13 columns, the last in a row too. Six of them fill 78 columns, so
    // the eight actions take a row of six and a row of two.
    ann().type("A\r");
    EXPECT_TRUE(ann().next_is("A\r\n" + pad + "List Of Actions\r\n" + pad + rule + "\r\n\r\n" +
                              "HF           WAVE         BOW          NOD          GRIN         SIGH         \r\n"
                              "CHEERFUL     POKE         \r\n\r\n" +
                              pad + "Help On Actions\r\n" + pad + rule + "\r\n\r\n" +
                              "To do an action, just type it's name.  To direct an action to someone, type\r\n"
                              "the action's name, then the user's name.  For example, to give a high five to\r\n"
                              "your friend Ravenel, type \"HF RAVENEL\" or \"HF RAV\".  Instead of the user name,\r\n"
                              "you can also type the node number the user is on.  To see what an action looks\r\n"
                              "like to other users, type the action's name, then \"HELP\" (Ex: \"HF HELP\")\r\n:"));
}
