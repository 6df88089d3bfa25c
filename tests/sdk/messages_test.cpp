// The BBS's short messages: files appended by senders, flags raised in the
// receivers' NODE.DAB records, shown and emptied by the readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/sdk/node_files_helper.h"

namespace {

using mxtest::read_file;
using mxtest::write_file;
using nodefiles::record;

// User numbers count from 1 through the fixture's name list, so 7 is "Alice", the seventh name,
// and 5 is "Eve". Eve is on none of the fixture's nodes, which makes her the offline receiver.
constexpr int ALICE = 7, BOB = 8, CAROL = 9, EVE = 5;

// A disk on which a file cannot be cut to length 0.
class NoTruncateHost : public host::FakeHost {
public:
    // While set, chsize returns E_IO without reaching the base class, so the file keeps its bytes.
    // Tests switch it on and off between polls.
    bool chsize_fails = false;
    host::Err chsize(int h, long size) override { return chsize_fails ? host::E_IO : FakeHost::chsize(h, size); }
};

// Five nodes with this process as node 1. The host is declared first, so it is constructed before
// the kit reset and the BBS files and destroyed after them; keep that order when adding members.
class Messages : public ::testing::Test {
protected:
    // Nodes 1, 2, 4 and 5 are in use by Alice, Bob, Carol and user 10 (Dave); node 3 waits for a
    // call. Tests that need another state overwrite single records with put_node.
    Messages()
        : bbs({record(NS_INUSE, ALICE), record(NS_INUSE, BOB), record(NS_WAITCALL), record(NS_INUSE, CAROL),
               record(NS_INUSE, 10)},
              {"Ann", "Ben", "Cid", "Dee", "Eve", "Fay", "Alice", "Bob", "Carol", "Dave"})
    {
        node_num = 1;
        user_number = ALICE;
        // Showing a message sets this to 1, so it has to start at 0 for a test to tell a poll that
        // showed something from one that did not.
        dots_again = 0;
    }
    NoTruncateHost fake;
    nodefiles::KitReset reset;
    nodefiles::KitBbs bbs;
};

TEST_F(Messages, TwoNodeMessagesBeforeAPollAreShownTogetherInOrder)
{
    putnmsg(1, "\1h\1cfrom Bob\r\n");
    putnmsg(1, "from Dave\r\n");
    // The file holds the sender's bytes as given, colour codes included; the codes are dropped
    // when the text is shown to a caller without ANSI.
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(1)), "\1h\1cfrom Bob\r\nfrom Dave\r\n");
    EXPECT_EQ(+bbs.node(1).misc, NM_NMSG);

    getnmsg();
    // One line end leads the whole batch, not each message. Action is 0 here, where getsmsg would
    // put two.
    EXPECT_EQ(fake.take_out(), "\r\nfrom Bob\r\nfrom Dave\r\n");
    EXPECT_EQ(dots_again, 1);
    EXPECT_EQ(+bbs.node(1).misc, 0);
    // Reading cuts the file to length 0 and leaves it in place, so existence and emptiness are
    // checked separately.
    EXPECT_TRUE(mxtest::file_exists(bbs.node_msg(1)));
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(1)).value_or(""), "");

    dots_again = 0;
    getnmsg();
    EXPECT_EQ(fake.out, "");
    EXPECT_EQ(dots_again, 0);
    EXPECT_EQ(fake.std_out, "");
}

TEST_F(Messages, NodeFlagIsClearedOnEveryPollKeepingOtherBits)
{
    // The flag is raised but no message file is written: getnmsg must still drop NM_NMSG, and must
    // leave NM_NOPAGE as it was.
    bbs.put_node(1, record(NS_INUSE, ALICE, 0, 0, NM_NMSG | NM_NOPAGE));
    getnmsg();
    EXPECT_EQ(+bbs.node(1).misc, NM_NOPAGE);
    EXPECT_EQ(fake.out, "");
}

TEST_F(Messages, UserMessagesShownOnceWithBlankLineAtMenus)
{
    struct Case {
        std::uint8_t action;
        std::uint16_t misc;
        const char* lead;
    };
    // The lead depends on the record's action: 0 and 10 get two line ends, 1 gets one. The last
    // case has a file but no NM_UMSG, so the file decides whether there is something to show, not
    // the flag.
    const Case cases[] = {
        {0, NM_UMSG | NM_NOPAGE, "\r\n\r\n"},
        {10, NM_UMSG, "\r\n\r\n"},
        {1, NM_UMSG, "\r\n"},
        {1, NM_NOPAGE, "\r\n"},  // shown even when the flag was lost
    };
    for (const Case& c : cases) {
        bbs.put_node(1, record(NS_INUSE, ALICE, c.action, 0, c.misc));
        mxtest::write_file(bbs.user_msg(ALICE), "one\r\ntwo\r\n");
        dots_again = 0;
        getsmsg(ALICE);
        EXPECT_EQ(fake.take_out(), std::string(c.lead) + "one\r\ntwo\r\n") << int(c.action);
        // Only the message bit may go: the first case ends as NM_NOPAGE, the second as 0, and the
        // last keeps the NM_NOPAGE it started with.
        EXPECT_EQ(+bbs.node(1).misc, c.misc & ~NM_UMSG);
        EXPECT_EQ(mxtest::read_file(bbs.user_msg(ALICE)).value_or(""), "");
        EXPECT_EQ(dots_again, 1);
        getsmsg(ALICE);
        EXPECT_EQ(fake.take_out(), "");
    }
}

TEST_F(Messages, EmptyOrMissingUserFileIsNothingWaiting)
{
    bbs.put_node(1, record(NS_INUSE, ALICE, 0, 0, NM_UMSG));
    getsmsg(ALICE);
    mxtest::write_file(bbs.user_msg(ALICE), "");
    getsmsg(ALICE);
    EXPECT_EQ(fake.out, "");
    // Unlike getnmsg, which clears its flag on every poll, getsmsg leaves NM_UMSG standing when it
    // finds nothing to show.
    EXPECT_EQ(+bbs.node(1).misc, NM_UMSG);
    EXPECT_EQ(dots_again, 0);
}

TEST_F(Messages, UserMessageFlagsEveryNodeTheUserIsOn)
{
    // With node 4 from the fixture, Carol is now on four records in three states: in use (2 and
    // 4), quiet (3) and waiting for a call (5).
    bbs.put_node(2, record(NS_INUSE, CAROL, 0, 0, NM_NOPAGE));
    bbs.put_node(3, record(NS_QUIET, CAROL));
    bbs.put_node(5, record(NS_WAITCALL, CAROL));  // logged off since
    putsmsg(CAROL, "\1yhello Carol\r\n");
    EXPECT_EQ(mxtest::read_file(bbs.user_msg(CAROL)), "\1yhello Carol\r\n");
    EXPECT_EQ(+bbs.node(1).misc, 0);
    EXPECT_EQ(+bbs.node(2).misc, NM_NOPAGE | NM_UMSG);
    EXPECT_EQ(+bbs.node(3).misc, NM_UMSG);
    EXPECT_EQ(+bbs.node(4).misc, NM_UMSG);
    // The record still carries Carol's number, but its status is NS_WAITCALL; matching on the user
    // number alone would flag it wrongly.
    EXPECT_EQ(+bbs.node(5).misc, 0);
    EXPECT_EQ(fake.out, "");
}

TEST_F(Messages, UserMessageForSomeoneOfflineWaitsForTheirDoor)
{
    const std::string before = bbs.raw_nodes();
    putsmsg(EVE, "see you\r\n");
    // With Eve on no node, no record may change, and the raw bytes are compared to show it. The
    // text waits in her file alone.
    EXPECT_EQ(bbs.raw_nodes(), before);
    EXPECT_EQ(mxtest::read_file(bbs.user_msg(EVE)), "see you\r\n");

    user_number = EVE;  // Eve's door, later
    // The new record has no NM_UMSG, so this delivery rests on the file. Action 1 gives the single
    // leading line end.
    bbs.put_node(1, record(NS_INUSE, EVE, 1));
    getsmsg(EVE);
    EXPECT_EQ(fake.out, "\r\nsee you\r\n");
}

TEST_F(Messages, NodeMessageToNodeNotInUseIsWrittenButNotFlagged)
{
    const std::string before = bbs.raw_nodes();
    putnmsg(3, "anyone?\r\n");
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(3)), "anyone?\r\n");
    EXPECT_EQ(bbs.raw_nodes(), before);

    // A quiet node counts as in use and is flagged. NM_NOPAGE does not stop putnmsg; refusing to
    // disturb such a node is left to the nodemsg dialogue.
    bbs.put_node(4, record(NS_QUIET, CAROL, 0, 0, NM_NOPAGE));
    putnmsg(4, "quiet one\r\n");
    EXPECT_EQ(+bbs.node(4).misc, NM_NOPAGE | NM_NMSG);
    EXPECT_EQ(fake.out, "");
    EXPECT_EQ(fake.std_out, "");
}

TEST_F(Messages, LargeFilesAreDeliveredWholeOnce)
{
    std::string big;
    for (int i = 0; big.size() < 40000; ++i) big += "\1cline " + std::to_string(i) + " of a long message\r\n";
    // The cut falls inside a line: 1326 whole lines take 39996 bytes, and the last four are
    // "\1cli". A final text without a line end must therefore come through too.
    big.resize(40000);
    std::string shown;  // the codes do nothing for a caller without ANSI
    // Dropping every 'c' works because the generated lines have no 'c' outside the colour code.
    // New wording with that letter would make the expected text wrong.
    for (char ch : big)
        if (ch != '\1' && ch != 'c') shown += ch;

    bbs.put_node(1, record(NS_INUSE, ALICE, 1));
    mxtest::write_file(bbs.node_msg(1), big);
    mxtest::write_file(bbs.user_msg(ALICE), big);
    getnmsg();
    EXPECT_EQ(fake.take_out(), "\r\n" + shown);
    getsmsg(ALICE);
    EXPECT_EQ(fake.take_out(), "\r\n" + shown);
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(1)).value_or(""), "");
    EXPECT_EQ(mxtest::read_file(bbs.user_msg(ALICE)).value_or(""), "");
    getnmsg();
    getsmsg(ALICE);
    EXPECT_EQ(fake.out, "");
}

// The host of the drain test: counts the bytes the reads ask for.
class ReadCountingHost : public NoTruncateHost {
public:
    // Adds up the sizes requested, not the bytes returned, so a read with an oversized buffer
    // counts in full.
    long asked = 0;
    host::Result<long> read(int h, void* buf, std::size_t n) override
    {
        asked += static_cast<long>(n);
        return NoTruncateHost::read(h, buf, n);
    }
};

// A file far longer than one part (written by something else than these
// senders) is shown in parts of at most the cap, each ending at a line end,
// nothing lost or shown twice, one pass after the other without a wait;
// every part reads only its own bytes, so the whole file costs one reading
// of it.  A message appended meanwhile waits behind what was there.
TEST(MessageParts, LongFileIsShownInBoundedPartsReadOnce)
{
    // A plain TEST with its own objects, since the Messages fixture is tied to NoTruncateHost. The
    // order of construction is the fixture's: host, reset, BBS.
    ReadCountingHost fake;
    nodefiles::KitReset reset;
    nodefiles::KitBbs bbs({record(NS_INUSE, ALICE, 1)}, {"Ann", "Ben", "Cid", "Dee", "Eve", "Fay", "Alice"});
    node_num = 1;
    user_number = ALICE;
    std::string big;
    for (int i = 0; big.size() < 10 * MESSAGE_FILE_CAP; ++i) big += "message " + std::to_string(i) + " of many\r\n";
    for (const std::string& path : {bbs.node_msg(1), bbs.user_msg(ALICE)}) {
        const bool node_file = path == bbs.node_msg(1);
        mxtest::write_file(path, big);
        fake.asked = 0;
        std::string shown;
        int parts = 0;
        // The limit of 20 ends the loop if a file is not being used up; the count of 11 below then
        // fails instead of the test hanging.
        for (; parts < 20 && mxtest::read_file(path).value_or("") != ""; ++parts) {
            // After three parts have been shown, the file is rewritten with what it holds plus one
            // more line, standing in for a sender that appends between two polls.
            if (parts == 3) mxtest::write_file(path, mxtest::read_file(path).value() + "late one\r\n");
            if (node_file)
                getnmsg();
            else
                getsmsg(ALICE);
            std::string out = fake.take_out();
            if (mxtest::read_file(path).value_or("") != "") {  // more waits: the next pass comes at once
                const std::uint64_t now = fake.ms;
                // Change with the clock unmoved means the wait of 100 returned at once because
                // more text is ready.
                EXPECT_EQ(idle_wait(100, true, 0), host::Wake::Change);
                EXPECT_EQ(fake.ms, now);
            }
            ASSERT_EQ(out.substr(0, 2), "\r\n");
            // Each pass puts its own line end before the part. It is taken off first, since it
            // belongs neither to the file's text nor to the cap.
            out = out.substr(2);
            ASSERT_LE(out.size(), MESSAGE_FILE_CAP);
            ASSERT_TRUE(out.ends_with("\r\n"));
            shown += out;
        }
        // The text is at least ten caps long and the late line adds 10 bytes, so ten parts cannot
        // hold it. Exactly 11 also shows that parts are filled close to the cap rather than cut
        // short.
        EXPECT_EQ(parts, 11) << path;
        EXPECT_EQ(shown, big + "late one\r\n") << path;
        // Leaves 100 bytes of slack for each of the 11 passes. Reading all that remains on every
        // pass would ask for about 10 + 9 + ... + 1 = 55 caps instead of ten.
        EXPECT_LT(fake.asked, static_cast<long>(big.size()) + 11 * 100) << "each byte read once";
        EXPECT_EQ(fake.std_out, "");
    }
}

TEST_F(Messages, NothingWithoutDataDirectory)
{
    // Both flags are up and a file is waiting, so each call would have work to do. Even getnmsg's
    // usual clearing of NM_NMSG must not happen without a data directory.
    bbs.put_node(1, record(NS_INUSE, ALICE, 0, 0, NM_NMSG | NM_UMSG));
    mxtest::write_file(bbs.node_msg(1), "waiting\r\n");
    const std::string before = bbs.raw_nodes();
    data_dir[0] = 0;
    putnmsg(2, "x");
    putsmsg(BOB, "x");
    getnmsg();
    getsmsg(ALICE);
    EXPECT_EQ(bbs.raw_nodes(), before);
    EXPECT_FALSE(mxtest::file_exists(bbs.node_msg(2)));
    EXPECT_FALSE(mxtest::file_exists(bbs.user_msg(BOB)));
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(1)), "waiting\r\n");
    EXPECT_EQ(fake.out, "");
}

// ---- failures ----------------------------------------------------------------------------

// Beside the text of a message file that cannot be opened, the sysop's
// line: which file, in both forms, and why.
std::string open_failure_line(host::FaultRule::Kind fault, bool node_file, const std::string& dos,
                              const std::string& hostp)
{
    // Other faults yield an empty string, so the caller can append the result in every case.
    if (fault != host::FaultRule::FailOpen) return "";
    return std::string("murmurex: the ") + (node_file ? "node's" : "user's") + " message file " + dos + " (" + hostp +
        "): Input/output error\r\n";
}

// A text that cannot be written whole leaves nothing of itself behind; the
// failure is reported with the sysop's line, once per episode.
TEST_F(Messages, WriteFailuresAreReportedOnceAndRaiseNoFlag)
{
    struct Case {
        host::FaultRule::Kind fault;
        bool node_file;
        const char* caller;  // "%s": the file's DOS path
        const char* plain;  // "%s": the path, "%h": its host path
    };
    // Node message failures are reported on standard output alone; user message failures also go
    // to the caller's screen, with a bell. The 6 bytes are "hello\n", and user 8 is BOB.
    const Case cases[] = {
        {host::FaultRule::FailOpen, true, "",
         "Couldn't open %s for append\r\nmurmurex: the node's message file %s (%h): Input/output error\r\n"},
        {host::FaultRule::ShortWrite, true, "",
         "Error writing 6 bytes to %s\r\nmurmurex: the node's message file %s (%h): No space left on device, "
         "messages for node 2 are not sent; make room on the data directory's file system\r\n"},
        {host::FaultRule::FailOpen, false, "\aError opening/creating %s for creat/append access\r\n",
         "murmurex: the user's message file %s (%h): Input/output error\r\n"},
        {host::FaultRule::ShortWrite, false, "\aError writing 6 bytes to %s\r\n",
         "murmurex: the user's message file %s (%h): No space left on device, messages for user 8 are not sent; "
         "make room on the data directory's file system\r\n"},
    };
    // Each search starts again from the beginning, so a replacement that itself contained its
    // placeholder would loop forever.
    auto expand = [](std::string t, const std::string& dos, const std::string& hp) {
        for (std::size_t at; (at = t.find("%s")) != std::string::npos;) t.replace(at, 2, dos);
        for (std::size_t at; (at = t.find("%h")) != std::string::npos;) t.replace(at, 2, hp);
        return t;
    };
    const std::string before = bbs.raw_nodes();
    for (const Case& c : cases) {
        const std::string path = c.node_file ? bbs.node_msg_dos(2) : bbs.user_msg_dos(BOB);
        const std::string host_path = c.node_file ? bbs.node_msg(2) : bbs.user_msg(BOB);
        auto send = [&](const char* text) {
            if (c.node_file)
                putnmsg(2, text);
            else
                putsmsg(BOB, text);
        };
        // Reports are held back within an episode. Without a new generation, a case could be
        // silenced by the one before it.
        ++failure_generation;  // an episode of its own
        fake.faults = {{c.fault, c.node_file ? "N002.MSG" : "0008.MSG", host::OK, 2}};
        send("hello\n");
        EXPECT_EQ(fake.take_out(), expand(c.caller, path, host_path)) << path;
        EXPECT_EQ(fake.std_out, expand(c.plain, path, host_path)) << path;
        EXPECT_EQ(mxtest::read_file(host_path).value_or(""), "") << "no fragment";
        fake.std_out.clear();
        send("again\n");  // the same episode
        EXPECT_EQ(fake.take_out(), "");
        EXPECT_EQ(fake.std_out, "");
        // The receiver must not be flagged for a text that was not stored, neither on the first
        // attempt nor on the silent second one.
        EXPECT_EQ(bbs.raw_nodes(), before);
        std::remove(host_path.c_str());
    }
}

TEST_F(Messages, ReadFailuresLeaveTheFileForTheNextPoll)
{
    struct Case {
        host::FaultRule::Kind fault;
        bool node_file;
        const char* caller;
        const char* plain;
    };
    // The node reader reports on standard output, the user reader on the caller's screen. The 9
    // bytes are "waiting\r\n": seven letters and the line end.
    const Case cases[] = {
        {host::FaultRule::FailOpen, true, "", "Couldn't open %s for read/write\r\n"},
        {host::FaultRule::FailRead, true, "", "Couldn't read 9 bytes from %s\r\n"},
        {host::FaultRule::FailOpen, false, "\aError opening %s for read/write access\r\n", ""},
        {host::FaultRule::FailRead, false, "\aError reading 9 bytes from %s\r\n", ""},
    };
    for (const Case& c : cases) {
        // NM_UMSG is set for the node file cases too: there it checks that getnmsg leaves the
        // other kind's flag alone, and for user files that a failed read does not clear it.
        bbs.put_node(1, record(NS_INUSE, ALICE, 1, 0, NM_UMSG));
        const std::string host_path = c.node_file ? bbs.node_msg(1) : bbs.user_msg(ALICE);
        const std::string path = c.node_file ? bbs.node_msg_dos(1) : bbs.user_msg_dos(ALICE);
        mxtest::write_file(host_path, "waiting\r\n");
        fake.faults = {{c.fault, c.node_file ? "N001.MSG" : "0007.MSG"}};
        dots_again = 0;
        if (c.node_file)
            getnmsg();
        else
            getsmsg(ALICE);
        char caller[256], plain[256];
        // An empty format gives an empty string; printf functions ignore surplus arguments, so the
        // path can be passed in every case.
        std::snprintf(caller, sizeof caller, c.caller, path.c_str());
        std::snprintf(plain, sizeof plain, c.plain, path.c_str());
        EXPECT_EQ(fake.take_out(), caller) << path;
        EXPECT_EQ(fake.std_out, plain + open_failure_line(c.fault, c.node_file, path, host_path)) << path;
        fake.std_out.clear();
        EXPECT_EQ(mxtest::read_file(host_path), "waiting\r\n");
        EXPECT_EQ(+bbs.node(1).misc, NM_UMSG);
        EXPECT_EQ(dots_again, 0);

        // The fault goes but the file and the record stay as the failed poll left them, so the
        // delivery below shows that nothing was lost.
        fake.faults.clear();
        if (c.node_file)
            getnmsg();
        else
            getsmsg(ALICE);
        EXPECT_EQ(fake.take_out(), "\r\nwaiting\r\n") << "delivered by the next poll";
    }
}

// A file that cannot be emptied is not shown, or it would be shown again on
// every poll; the failure is reported on the first poll only, and the file
// is delivered once it can be emptied.
TEST_F(Messages, FileThatCannotBeEmptiedIsShownOnlyOnceEmptied)
{
    struct Case {
        bool node_file;
        const char* caller;
        const char* plain;
    };
    const Case cases[] = {
        {true, "", "Couldn't truncate %s\r\n"},
        {false, "\aError truncating %s\r\n", ""},
    };
    for (const Case& c : cases) {
        bbs.put_node(1, record(NS_INUSE, ALICE, 1, 0, NM_UMSG));
        const std::string host_path = c.node_file ? bbs.node_msg(1) : bbs.user_msg(ALICE);
        const std::string path = c.node_file ? bbs.node_msg_dos(1) : bbs.user_msg_dos(ALICE);
        mxtest::write_file(host_path, "waiting\r\n");
        fake.chsize_fails = true;
        dots_again = 0;
        // The second poll meets the same failure and must be silent in both outputs, while the
        // text stays unshown.
        for (int poll = 0; poll < 2; ++poll) {
            if (c.node_file)
                getnmsg();
            else
                getsmsg(ALICE);
            char caller[256], plain[256];
            std::snprintf(caller, sizeof caller, c.caller, path.c_str());
            std::snprintf(plain, sizeof plain, c.plain, path.c_str());
            EXPECT_EQ(fake.take_out(), poll == 0 ? caller : "") << path << " poll " << poll;
            EXPECT_EQ(fake.std_out, poll == 0 ? plain : "") << path << " poll " << poll;
            fake.std_out.clear();
        }
        // The text is still whole and its flag still up after two failed polls, which is what lets
        // the next successful poll deliver it.
        EXPECT_EQ(mxtest::read_file(host_path), "waiting\r\n");
        EXPECT_EQ(+bbs.node(1).misc, NM_UMSG);
        EXPECT_EQ(dots_again, 0);

        fake.chsize_fails = false;
        if (c.node_file)
            getnmsg();
        else
            getsmsg(ALICE);
        EXPECT_EQ(fake.take_out(), "\r\nwaiting\r\n") << path;
        EXPECT_EQ(mxtest::read_file(host_path).value_or(""), "");
    }
}

}  // namespace
