// Directed lines (">") and whispers ("/") between four real copies of the
// chat: Ann, Bob, Cid (a sysop) and Dee.  Cid gets a copy of every whisper
// that is not for him; Dee hears of a whisper nothing at all.
#include <gtest/gtest.h>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

class Addressed : public ::testing::Test {
protected:
    Addressed() : b(callers(), plain_nodes(4)), n(scenario::start_nodes(b, 4)) {}
    bbs::Node& ann() { return *n[0]; }
    bbs::Node& bob() { return *n[1]; }
    bbs::Node& cid() { return *n[2]; }
    bbs::Node& dee() { return *n[3]; }
    // Dee says something; the next thing Ann, Bob and Cid receive must be
    // that line, so nothing else was queued for them before it.
    void sync_with_dee()
    {
        dee().type("over\r");
        ASSERT_TRUE(dee().next_is("over\r\n-- Message Sent --\r\n:"));
        for (bbs::Node* other : {&ann(), &bob(), &cid()}) EXPECT_TRUE(other->next_is(delivered("From Dee: over\r\n")));
    }
    bbs::Bbs b;
    std::vector<std::unique_ptr<bbs::Node>> n;
};

TEST_F(Addressed, DirectedLineIsSeenByAllButSentToOne)
{
    ann().type(">BOB see you\r");
    EXPECT_TRUE(ann().next_is(">BOB see you\r\n-- Message Sent To Bob --\r\n:"));
    EXPECT_TRUE(bob().next_is(delivered("From Ann (to you): see you\r\n")));
    EXPECT_TRUE(cid().next_is(delivered("From Ann (to Bob): see you\r\n")));
    EXPECT_TRUE(dee().next_is(delivered("From Ann (to Bob): see you\r\n")));
}

TEST_F(Addressed, WhisperReachesTheAddresseeAndTheSysopOnly)
{
    ann().type("/bob psst\r");
    EXPECT_TRUE(ann().next_is("/bob psst\r\n-- Message Sent Only To Bob --\r\n:"));
    EXPECT_TRUE(bob().next_is(delivered("From Ann (whispered to you): psst\r\n")));
    EXPECT_TRUE(cid().next_is(delivered("From Ann (whispered to Bob): psst\r\n")));
    sync_with_dee();
}

TEST_F(Addressed, WhisperToTheSysopBringsNoCopy)
{
    dee().type("/cid ahem\r");
    EXPECT_TRUE(dee().next_is("/cid ahem\r\n-- Message Sent Only To Cid --\r\n:"));
    EXPECT_TRUE(cid().next_is(delivered("From Dee (whispered to you): ahem\r\n")));
    sync_with_dee();
}

TEST_F(Addressed, PatternsThatAddressNobody)
{
    struct Case {
        const char* typed;
        const char* shown;  // to Ann, after her line
    };
    const Case cases[] = {
        {">bo hello", ""},  // pattern too short
        {">bob", ""},  // no message part
        {"> bob hello", ""},  // no letter after ">"
        {"/ZeD hi", "Sorry, \"zed\" is not the User-ID of anyone present in Murmurex.\r\n"},
    };
    for (const Case& c : cases) {
        ann().type(std::string(c.typed) + "\r");
        EXPECT_TRUE(ann().next_is(std::string(c.typed) + "\r\n" + c.shown + ":")) << c.typed;
    }
    sync_with_dee();
}
