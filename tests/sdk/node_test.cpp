// NODE.DAB records: where they lie, their bytes, the locked read and the
// write-back, the node line of the who-is-online list, and a door's reaction
// to its own record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/sdk/node_files_helper.h"
#include "tests/support/exit_code.h"

namespace {

using nodefiles::record;

// User numbers count from 1 in names(), so 7 is "Alice"; the tests below also rely on 8 being
// "Bob" and 9 "Carol". Reordering the list changes the expected lines.
constexpr std::uint16_t ALICE = 7;

std::vector<std::string> names()
{
    return {"Ann", "Ben", "Cid", "Dee", "Eve", "Fay", "Alice", "Bob", "Carol", "Dave"};
}

// Another open of NODE.DAB in this process: its locks conflict with the
// kit's as another node's would.
struct OtherOpen {
    explicit OtherOpen(const nodefiles::KitBbs& bbs)
    {
        host::Result<int> opened = host::sys().open(bbs.node_dab, host::RDWR, host::Share::DenyNone);
        // A failed open leaves -1 rather than throwing, so a test checks h with ASSERT_GE before
        // it probes any lock.
        h = opened ? *opened : -1;
    }
    ~OtherOpen()
    {
        if (h >= 0) (void)host::sys().close(h);  // the test is done with it
    }
    bool can_lock(int n)
    {
        // Covers exactly one record: for node 2 that is offset 15, length 15. A refused lock means
        // that someone else holds the record.
        if (host::sys().lock(h, (n - 1) * 15L, 15) != host::OK) return false;
        // The probe gives its lock back at once, otherwise it would itself block the kit's next
        // locked read of that record.
        EXPECT_EQ(host::sys().unlock(h, (n - 1) * 15L, 15), host::OK);
        return true;
    }
    int h = -1;
};

// Three nodes: node 1 is the door's own, in use by Alice, and nodes 2 and 3 wait for a call.
class NodeFile : public ::testing::Test {
protected:
    NodeFile() : bbs({record(NS_INUSE, ALICE), record(NS_WAITCALL), record(NS_WAITCALL)}, names())
    {
        // The body runs after the reset member is built, so these values stay. The cleanup counter
        // and hook are cleared too, so that nothing carries over from an earlier test.
        node_num = 1;
        user_number = ALICE;
        cleanup_calls = 0;
        cleanup_hook = nullptr;
    }
    // Members are built in this order and destroyed in reverse. The fake host comes first, the
    // reset next, and the BBS last, because its constructor sets kit variables that a later reset
    // would wipe. On the way out the BBS closes `nodefile` while the fake host still exists.
    host::FakeHost fake;
    nodefiles::KitReset reset;
    nodefiles::KitBbs bbs;
};

TEST_F(NodeFile, RecordsLieAtFifteenByteStridesLittleEndian)
{
    // Every byte distinct, so a field read from the wrong place shows.
    const std::string raw3("\x03\x02\x11\x34\x12\xcd\xab\x11\x08\x78\x56\xef\xcd\xab\x89", 15);
    // The 30 zero bytes stand for records 1 and 2, so record 3 begins at offset (3 - 1) * 15 = 30.
    mxtest::write_file(bbs.node_dab, std::string(30, '\0') + raw3);

    node_t n;
    ASSERT_TRUE(getnodedat(3, &n, 0));
    EXPECT_EQ(n.status, 3);
    EXPECT_EQ(n.errors, 2);
    EXPECT_EQ(n.action, 0x11);
    // The bytes 34 12 must read as 0x1234. The unary plus hands the check a promoted copy of the
    // value instead of a reference to the field.
    EXPECT_EQ(+n.useron, 0x1234);
    EXPECT_EQ(+n.connection, 0xabcd);
    EXPECT_EQ(+n.misc, 0x0811);
    EXPECT_EQ(+n.aux, 0x5678);
    EXPECT_EQ(+n.extaux, 0x89abcdefu);

    // Record 3 is copied to record 1 and then overwritten with a waiting record, which encodes as
    // 15 zero bytes. With record 2 untouched, the file must end up as the pattern followed by 30
    // zeros.
    ASSERT_TRUE(getnodedat(3, &n, 1));
    putnodedat(1, n);
    putnodedat(3, record(NS_WAITCALL));
    EXPECT_EQ(bbs.raw_nodes(), raw3 + std::string(30, '\0'));
    EXPECT_EQ(fake.out, "");
}

TEST_F(NodeFile, NothingHappensWithoutNodeFile)
{
    const int saved = nodefile;
    nodefile = -1;
    // The 99 is a marker: it shows afterwards that a refused read left the caller's record alone.
    node_t n = record(NS_OFFLINE, 99);
    EXPECT_FALSE(getnodedat(1, &n, 1));
    EXPECT_EQ(+n.useron, 99);
    putnodedat(1, record(NS_WAITCALL));
    // The handle goes back before the fixture ends, because the KitBbs destructor closes whatever
    // `nodefile` holds.
    nodefile = saved;
    EXPECT_EQ(bbs.node(1).status, NS_INUSE);
    EXPECT_EQ(fake.out, "");
}

TEST_F(NodeFile, LockIsHeldFromLockedReadUntilWriteBack)
{
    OtherOpen other(bbs);
    ASSERT_GE(other.h, 0);
    node_t n;
    ASSERT_TRUE(getnodedat(2, &n, 1));
    EXPECT_FALSE(other.can_lock(2));
    EXPECT_TRUE(other.can_lock(1));  // only the one record
    // The record has to change here, since a write-back of unchanged bytes is left out and the
    // file check below would show nothing.
    n.misc |= NM_NMSG;
    putnodedat(2, n);
    EXPECT_TRUE(other.can_lock(2));
    EXPECT_EQ(+bbs.node(2).misc, NM_NMSG);
}

// A record beyond the end of NODE.DAB: the read fails, the record is left
// as it was and no lock stays behind.  The failure is reported once, and
// again only after a read of that record has succeeded in between.
TEST_F(NodeFile, MissingRecordFailsWithTextOncePerEpisodeAndHoldsNoLock)
{
    OtherOpen other(bbs);
    ASSERT_GE(other.h, 0);
    const std::string text = "\aError unlocking and reading NODE.DAB\r\n";
    // Record 5 lies past the three in the file. Three failing reads in a row, unlocked, locked and
    // unlocked again, must give one message in total, and the probe inside the loop shows that the
    // locked one leaves no lock.
    for (char lockit : {0, 1, 0}) {
        node_t n = record(NS_OFFLINE, 99);
        EXPECT_FALSE(getnodedat(5, &n, lockit));
        EXPECT_EQ(+n.useron, 99) << "record left untouched";
        EXPECT_TRUE(other.can_lock(5));
    }
    // take_out returns the captured output and empties it, so each later check sees just what came
    // after this one.
    EXPECT_EQ(fake.take_out(), text);
    node_t n;
    EXPECT_FALSE(getnodedat(4, &n, 0));
    EXPECT_EQ(fake.take_out(), text) << "another record is another episode";
    // Record 5 is written so that one read of it succeeds, then the file shrinks back to its three
    // records. That success ends the episode, so the next failure is reported again.
    const std::string before = bbs.raw_nodes();
    bbs.put_node(5, record(NS_INUSE, 3));
    EXPECT_TRUE(getnodedat(5, &n, 0));
    mxtest::write_file(bbs.node_dab, before);
    EXPECT_FALSE(getnodedat(5, &n, 1));
    EXPECT_EQ(fake.take_out(), text);
}

TEST_F(NodeFile, ShortWriteIsReportedAndUnlocks)
{
    OtherOpen other(bbs);
    ASSERT_GE(other.h, 0);
    node_t n;
    ASSERT_TRUE(getnodedat(2, &n, 1));
    // Added after the locked read, so the fault meets the write-back.
    fake.faults.push_back({host::FaultRule::ShortWrite, "NODE.DAB"});
    // Without a changed field the write would be skipped, and the fault would never be met.
    n.misc = NM_NMSG;
    putnodedat(2, n);
    EXPECT_EQ(fake.out, "\aError writing NODE.DAB for node 2\r\n");
    EXPECT_TRUE(other.can_lock(2));
}

// A write-back of the very bytes read under the lock is left out (a write of
// NODE.DAB fails here, so any write attempted shows); the lock goes all the
// same.  Changed bytes, and a write-back without a locked read of that
// record, are written.
TEST_F(NodeFile, UnchangedWriteBackIsLeftOutAndUnlocks)
{
    OtherOpen other(bbs);
    ASSERT_GE(other.h, 0);
    fake.faults.push_back({host::FaultRule::ShortWrite, "NODE.DAB"});
    node_t n;
    ASSERT_TRUE(getnodedat(1, &n, 1));
    putnodedat(1, n);
    EXPECT_EQ(fake.take_out(), "");
    EXPECT_TRUE(other.can_lock(1));

    ASSERT_TRUE(getnodedat(1, &n, 1));
    n.misc |= NM_NMSG;
    putnodedat(1, n);
    EXPECT_EQ(fake.take_out(), "\aError writing NODE.DAB for node 1\r\n");
    EXPECT_TRUE(other.can_lock(1));

    node_t two;
    // One locked read is remembered at a time. Writing node 1 spends the one made for node 2, so
    // the write-back to node 2 is attempted even though its bytes are the same as those read.
    ASSERT_TRUE(getnodedat(2, &two, 1));
    putnodedat(1, two);  // not the record read under the lock
    EXPECT_EQ(fake.take_out(), "\aError writing NODE.DAB for node 1\r\n");
    putnodedat(2, two);  // its locked read was used up by the write-back above
    EXPECT_EQ(fake.take_out(), "\aError writing NODE.DAB for node 2\r\n");
    // The lock on record 2 is gone although a write to another record came in between and both
    // writes failed.
    EXPECT_TRUE(other.can_lock(2));
}

// ---- the node line -------------------------------------------------------------------

struct LineCase {
    // A label for the failure message, so that a broken row of the table can be found.
    const char* what;
    std::uint8_t number;
    node_t node;
    // Chooses the viewer's level: 90 for a sysop, 20 for an ordinary user.
    bool sysop;
    const char* expected;
};

// record() leaves errors at 0, so the rows about errors set it here, on a copy taken by value.
node_t with_errors(node_t n, std::uint8_t e)
{
    n.errors = e;
    return n;
}

class NodeLine : public NodeFile {
protected:
    NodeLine()
    {
        std::snprintf(sys_op, sizeof sys_op, "Sam");
        std::snprintf(sys_guru, sizeof sys_guru, "The Guru");
        // For action 8 the aux field counts programs from 1: 2 is programs[1], "Chess", 3 is the
        // entry with an empty name and 4 is past the table. The last two both fall back to
        // "external program".
        total_xtrns = 3;
        xtrn = programs;
    }
    // xtrn points into this object, so it is cleared before the array goes away.
    ~NodeLine() override { xtrn = nullptr; }
    // Arrays rather than literals, because programs holds char* and a string literal does not
    // convert to that.
    char trade[11] = "Trade Wars";
    char chess[6] = "Chess";
    char empty[1] = "";
    char* programs[3] = {trade, chess, empty};
};

// Checks the line printed for a node as an ordinary user and as a sysop see it. Error counts,
// letters in brackets and the real name of an anonymous user are for sysops, and a quiet node
// looks to others like one waiting for a call.
TEST_F(NodeLine, PlainTextForEveryStatusActionAndFlag)
{
    // What aux means depends on the action. For a download it is the minute of the day at which it
    // ends: 810 is 13 * 60 + 30, shown as 01:30 pm. For multinode chat the low byte is the channel
    // and a non-zero high byte adds the star, so 0x0103 is "3*", while 0 is the global channel. A
    // connection of 0 prints as "locally". In the row with every bracket letter, six letters come
    // from the six bits of 0x03c5 and Q comes from the quiet status.
    const LineCase cases[] = {
        {"in use", 2, record(NS_INUSE, ALICE, 0, 2400), false, "Node  2: Alice at main menu at 2400bps\r\n"},
        {"local, two digits", 12, record(NS_INUSE, ALICE, 0, 0), false, "Node 12: Alice at main menu locally\r\n"},
        {"anonymous to a user", 2, record(NS_INUSE, ALICE, 0, 2400, 0x0009), false,
         "Node  2: UNKNOWN USER at main menu at 2400bps (M)\r\n"},
        {"anonymous to a sysop", 2, record(NS_INUSE, ALICE, 0, 2400, 0x0009), true,
         "Node  2: Alice at main menu at 2400bps (M) [A]\r\n"},
        {"ETA 750", 2, record(NS_INUSE, ALICE, 11, 2400, 0, 750), false,
         "Node  2: Alice downloading at 2400bps ETA 12:30 am\r\n"},
        {"ETA 810", 2, record(NS_INUSE, ALICE, 11, 2400, 0, 810), false,
         "Node  2: Alice downloading at 2400bps ETA 01:30 pm\r\n"},
        {"ETA 30", 2, record(NS_INUSE, ALICE, 11, 2400, 0, 30), false,
         "Node  2: Alice downloading at 2400bps ETA 12:30 am\r\n"},
        {"chat channel, flagged", 2, record(NS_INUSE, ALICE, 17, 2400, 0, 0x0103), false,
         "Node  2: Alice in multinode chat channel 3* at 2400bps\r\n"},
        {"chat channel", 2, record(NS_INUSE, ALICE, 17, 2400, 0, 0x0003), false,
         "Node  2: Alice in multinode chat channel 3 at 2400bps\r\n"},
        {"global chat", 2, record(NS_INUSE, ALICE, 17, 2400, 0, 0), false,
         "Node  2: Alice in multinode global chat channel at 2400bps\r\n"},
        {"external program", 2, record(NS_INUSE, ALICE, 8, 2400, 0, 2), false,
         "Node  2: Alice running Chess at 2400bps\r\n"},
        {"external program past the table", 2, record(NS_INUSE, ALICE, 8, 2400, 0, 4), false,
         "Node  2: Alice running external program at 2400bps\r\n"},
        {"external program without a name", 2, record(NS_INUSE, ALICE, 8, 2400, 0, 3), false,
         "Node  2: Alice running external program at 2400bps\r\n"},
        {"external program menu", 2, record(NS_INUSE, ALICE, 8, 2400, 0, 0), false,
         "Node  2: Alice at external program menu at 2400bps\r\n"},
        {"local chat", 2, record(NS_INUSE, ALICE, 16, 0), false, "Node  2: Alice in local chat with Sam locally\r\n"},
        {"guru", 2, record(NS_INUSE, ALICE, 18, 0), false, "Node  2: Alice chatting with The Guru locally\r\n"},
        {"private chat", 2, record(NS_INUSE, ALICE, 22, 0, 0, 5), false,
         "Node  2: Alice in private chat with node 5 locally\r\n"},
        {"paging", 2, record(NS_INUSE, ALICE, 23, 0, 0, 5), false,
         "Node  2: Alice paging node 5 for private chat locally\r\n"},
        {"device", 2, record(NS_INUSE, ALICE, 24, 0, 0, 5), false,
         "Node  2: Alice retrieving from device #5 locally\r\n"},
        {"QWK", 2, record(NS_INUSE, ALICE, 21, 0), false, "Node  2: Alice transferring QWK packet locally\r\n"},
        {"action above 24", 2, record(NS_INUSE, ALICE, 30, 2400), false, "Node  2: Alice 30 at 2400bps\r\n"},
        {"new user, local", 2, record(NS_NEWUSER), false, "Node  2: New user applying for access Locally\r\n"},
        {"new user, at a rate", 2, record(NS_NEWUSER, 0, 0, 2400), false,
         "Node  2: New user applying for access at 2400bps\r\n"},
        {"quiet, sysop", 2, record(NS_QUIET, ALICE, 0, 2400), true, "Node  2: Alice at main menu at 2400bps [Q]\r\n"},
        {"quiet, user", 2, record(NS_QUIET, ALICE, 0, 2400, NM_UMSG), false, "Node  2: Waiting for call\r\n"},
        {"waiting for a node", 2, record(NS_NODEWAIT, 0, 0, 0, 0, 4), false,
         "Node  2: Waiting for node 4 to finish external event\r\n"},
        {"one error", 2, with_errors(record(NS_INUSE, ALICE, 0, 2400), 1), true,
         "Node  2: Alice at main menu at 2400bps 1 error\r\n"},
        {"two errors", 2, with_errors(record(NS_INUSE, ALICE, 0, 2400), 2), true,
         "Node  2: Alice at main menu at 2400bps 2 errors\r\n"},
        {"errors hidden from users", 2, with_errors(record(NS_INUSE, ALICE, 0, 2400), 2), false,
         "Node  2: Alice at main menu at 2400bps\r\n"},
        {"L to everyone", 2, record(NS_WAITCALL, 0, 0, 0, NM_LOCK | NM_UMSG), false,
         "Node  2: Waiting for call (L)\r\n"},
        {"every letter in parentheses", 2, record(NS_INUSE, ALICE, 0, 0, 0x083a), false,
         "Node  2: Alice at main menu locally (ALMP)\r\n"},
        {"every letter in brackets", 2, record(NS_QUIET, ALICE, 0, 0, 0x03c5), true,
         "Node  2: Alice at main menu locally [AIRUQED]\r\n"},
        {"brackets hidden from users", 2, record(NS_INUSE, ALICE, 0, 0, 0x03c5), false,
         "Node  2: UNKNOWN USER at main menu locally\r\n"},
        {"status above 9", 2, record(10), false, "Node  2: \r\n"},
        {"offline", 2, record(NS_OFFLINE), false, "Node  2: Offline\r\n"},
        {"event", 2, record(NS_EVENTWAIT), false, "Node  2: Waiting for all nodes to become inactive\r\n"},
    };
    for (const LineCase& c : cases) {
        user_level = c.sysop ? 90 : 20;
        printnodedat(c.number, c.node);
        // Emptying the output after each row keeps a wrong line from spoiling the rows that
        // follow.
        EXPECT_EQ(fake.take_out(), c.expected) << c.what;
    }
}

TEST_F(NodeLine, ColoursForAnsiCallers)
{
    user_misc = UM_ANSI | UM_COLOR;
    // Starts from plain grey on black, so the first escape sequence expected is the one that turns
    // bold on.
    curatr = 7;
    user_level = 90;
    printnodedat(2, with_errors(record(NS_INUSE, ALICE, 0, 2400), 2));
    EXPECT_EQ(fake.out,
              "\x1b[1mNode  2: \x1b[0m\x1b[32m\x1b[1mAlice\x1b[0m\x1b[32m at main menu at 2400bps"
              "\x1b[5m\x1b[1m\x1b[31m 2 errors\r\n");
    // The attribute stays at what the error text set last: blink 0x80, bright 0x08 and red 0x04
    // make 0x8c. The line does not return to 7 by itself.
    EXPECT_EQ(curatr, 0x8c);
}

// ---- who is online ---------------------------------------------------------------------

class WhosOnline : public NodeFile {
protected:
    WhosOnline()
    {
        for (int n = 2; n <= 3; ++n) bbs.put_node(n, record(NS_WAITCALL));
    }
};

// The result counts other nodes in use. With argument 1 the caller's own node is listed too, but
// it does not count, so both calls return 0, and lastnodemsg stays unset.
TEST_F(WhosOnline, OnlyThisNodeInUse)
{
    EXPECT_EQ(whos_online(1), 0);
    EXPECT_EQ(fake.take_out(), "Node  1: Alice at main menu locally\r\nNo other active nodes.\r\n");
    EXPECT_EQ(whos_online(0), 0);
    EXPECT_EQ(fake.take_out(), "No other active nodes.\r\n");
    EXPECT_EQ(lastnodemsg, 0);
}

TEST_F(WhosOnline, QuietNodeOnlyForSysops)
{
    // User 8 is Bob. For a user below sysop level his quiet node is neither listed nor counted,
    // nor does it become the default for messages.
    bbs.put_node(3, record(NS_QUIET, 8));
    user_level = 20;
    EXPECT_EQ(whos_online(0), 0);
    EXPECT_EQ(fake.take_out(), "No other active nodes.\r\n");
    EXPECT_EQ(lastnodemsg, 0);
    user_level = 90;
    EXPECT_EQ(whos_online(0), 1);
    EXPECT_EQ(fake.take_out(), "Node  3: Bob at main menu locally [Q]\r\n");
    EXPECT_EQ(lastnodemsg, 3);
}

TEST_F(WhosOnline, FirstListedNodeBecomesDefaultOnlyWhenNoneYet)
{
    // Emptying the file first leaves just the five records written below, with nodes[0] as node 1.
    mxtest::write_file(bbs.node_dab, "");
    const node_t nodes[] = {record(NS_INUSE, ALICE), record(NS_INUSE, 8), record(NS_OFFLINE), record(NS_WAITCALL),
                            record(NS_INUSE, 9, 1, 9600)};
    for (int i = 0; i < 5; ++i) bbs.put_node(i + 1, nodes[i]);
    // The fixture set this to 3; the list has to reach node 5.
    sys_nodes = 5;
    // Nodes 2 and 5 count. Node 1 is the caller's own, node 3 is offline and node 4 waits for a
    // call.
    EXPECT_EQ(whos_online(0), 2);
    EXPECT_EQ(fake.take_out(),
              "Node  2: Bob at main menu locally\r\n"
              "Node  5: Carol reading messages at 9600bps\r\n");
    EXPECT_EQ(lastnodemsg, 2);
    // A default other than 0 is kept, even though node 2 is again the first one listed.
    lastnodemsg = 5;
    EXPECT_EQ(whos_online(1), 2);
    EXPECT_EQ(lastnodemsg, 5);
}

TEST_F(WhosOnline, NothingWithoutControlDirectory)
{
    // An empty control directory ends the call before any output, so not even the line about no
    // other active nodes appears.
    ctrl_dir[0] = 0;
    EXPECT_EQ(whos_online(1), 0);
    EXPECT_EQ(fake.out, "");
}

// ---- a door's own record -----------------------------------------------------------------

TEST_F(NodeFile, SyncShowsBothMessagesThenEndsTheSessionOnce)
{
    mxtest::write_file(bbs.user_msg(ALICE), "for Alice\r\n");
    mxtest::write_file(bbs.node_msg(1), "for node 1\r\n");
    // Both message flags and the interrupt flag are set at once, to check the order: user
    // messages, then node messages, then the end of the session.
    bbs.put_node(1, record(NS_INUSE, ALICE, 0, 0, NM_UMSG | NM_NMSG | NM_INTR));
    std::string seen_by_cleanup;
    // Records what the caller had been sent when cleanup ran, which proves that both messages came
    // out before the session ended.
    cleanup_hook = [&] { seen_by_cleanup = fake.out; };
    EXPECT_EQ(mxtest::exit_code([&] { nodesync(); }), 0);
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_EQ(seen_by_cleanup, "\r\n\r\nfor Alice\r\n\r\nfor node 1\r\n");
    // Both message flags are cleared in the file, while the interrupt flag is left standing.
    EXPECT_EQ(+bbs.node(1).misc, NM_INTR);
    // Each message file is emptied once shown, so its text does not come up a second time.
    EXPECT_EQ(mxtest::read_file(bbs.user_msg(ALICE)).value_or(""), "");
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(1)).value_or(""), "");
}

TEST_F(NodeFile, SyncWithoutFlagsShowsNothing)
{
    // The flags in the record decide, not the files: a waiting message without its flag is not
    // shown.
    mxtest::write_file(bbs.node_msg(1), "waits for the next poll\r\n");
    nodesync();
    EXPECT_EQ(fake.out, "");
    EXPECT_EQ(cleanup_calls, 0);
    // Without a control directory even set flags are ignored, and the interrupt flag does not end
    // the session.
    ctrl_dir[0] = 0;
    bbs.put_node(1, record(NS_INUSE, ALICE, 0, 0, NM_NMSG | NM_INTR));
    nodesync();
    EXPECT_EQ(fake.out, "");
    EXPECT_EQ(cleanup_calls, 0);
}

}  // namespace
