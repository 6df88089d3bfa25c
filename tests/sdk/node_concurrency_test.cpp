// NODE.DAB shared by real processes: record locks between separate opens,
// as between the nodes of a BBS.  Children report through their exit status
// and end with _exit, never through the test framework.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/support/child_process.h"
#include "tests/sdk/node_files_helper.h"

namespace {

using nodefiles::record;

constexpr int FLIPPERS = 16;
constexpr int FLIPS = 1000;

int wait_exit(mxtest::Child& child)
{
    const mxtest::Ended e = child.wait(120000);
    return e.signal ? 128 + e.signal : e.code;
}

class SharedNodeFile : public ::testing::Test {
protected:
    SharedNodeFile() : bbs({record(NS_INUSE, 7), record(NS_INUSE, 8, 0, 2400)}, {"Ann", "Ben"}) {}
    // A child's own open of NODE.DAB, so that its locks are its own.
    void reopen_in_child()
    {
        nodefile = nopen((std::string(ctrl_dir) + "NODE.DAB").c_str(), int(host::RDWR) | O_DENYNONE);
        if (nodefile < 0) _exit(90);
    }
    host::FakeHost fake;
    nodefiles::KitReset reset;
    nodefiles::KitBbs bbs;
};

// Each child owns one bit of node 1's misc word and flips it under the
// record lock; reading its bit back different from what it last wrote means
// another process wrote back a stale record.
TEST_F(SharedNodeFile, SixteenProcessesFlippingTheirOwnBitsLoseNoUpdate)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<mxtest::Child> kids;
    for (int bit = 0; bit < FLIPPERS; ++bit) {
        kids.push_back(mxtest::forked([&, bit] {
            close(go[1]);
            reopen_in_child();
            char c;
            if (read(go[0], &c, 1) != 0) return 91;  // all start together
            const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
            std::uint16_t mine = 0;
            int failed_reads = 0;
            for (int i = 0; i < FLIPS;) {
                node_t n;
                if (!getnodedat(1, &n, 1)) {
                    if (++failed_reads > 20) return 92;
                    continue;
                }
                if ((n.misc & mask) != mine) return 93;
                n.misc ^= mask;
                mine ^= mask;
                putnodedat(1, n);
                ++i;
            }
            return 0;
        }));
    }
    close(go[0]);
    close(go[1]);
    for (mxtest::Child& kid : kids) EXPECT_EQ(wait_exit(kid), 0) << "a child saw a lost update or could not read";
    const node_t n = bbs.node(1);
    EXPECT_EQ(+n.misc, 0);  // every bit as its owner last wrote it
    EXPECT_EQ(n.status, NS_INUSE);
    EXPECT_EQ(+n.useron, 7);
    EXPECT_EQ(+bbs.node(2).connection, 2400);
}

// Another node holds node 2's record, with a write lock (it is changing the
// record) or a read lock (it is reading it), for longer than the retries
// last.  lock_type: F_WRLCK or F_RDLCK.
class HeldRecord : public SharedNodeFile {
protected:
    // The holder says "r" on its standard output once it holds the lock,
    // and lets go at the end of its standard input.
    void hold(short lock_type)
    {
        mxtest::Spawn how;
        how.in = how.out = mxtest::Stream::pipe();
        how.body = [this, lock_type] {
            const int fd = open(bbs.node_dab.c_str(), O_RDWR);
            struct flock fl = {};
            fl.l_type = lock_type;
            fl.l_whence = SEEK_SET;
            fl.l_start = 15;
            fl.l_len = 15;
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) return 94;
            if (write(1, "r", 1) != 1) return 95;
            char c;
            (void)!read(0, &c, 1);  // until the parent closes it
            return 0;
        };
        holder = mxtest::Child(how);
        std::string ready;
        holder.read(mxtest::End::Out, ready, mxtest::Child::WAIT_MS);
        ASSERT_EQ(ready, "r");
    }
    int let_go()
    {
        holder.close(mxtest::End::In);
        return wait_exit(holder);
    }
    bool can_lock_record2()
    {
        const int fd = open(bbs.node_dab.c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 15;
        fl.l_len = 15;
        const bool ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }
    mxtest::Child holder;  // killed, if still there, when the test ends
};

const char* const read_error = "\aError unlocking and reading NODE.DAB\r\n";

TEST_F(HeldRecord, ReadsFailWhileAnotherNodeChangesTheRecord)
{
    hold(F_WRLCK);
    for (char lockit : {1, 0}) {
        node_t n = record(NS_OFFLINE, 99);
        EXPECT_FALSE(getnodedat(2, &n, lockit));
        EXPECT_EQ(+n.useron, 99);
        EXPECT_EQ(fake.take_out(), lockit ? read_error : "") << "reported once while the record is held";
    }
    node_t n;
    EXPECT_TRUE(getnodedat(1, &n, 1)) << "other records stay free";
    putnodedat(1, n);
    EXPECT_EQ(let_go(), 0);
    EXPECT_TRUE(can_lock_record2()) << "a failed read holds no lock";
    ASSERT_TRUE(getnodedat(2, &n, 0));
    EXPECT_EQ(+n.useron, 8);
}

TEST_F(HeldRecord, MessageFlagsAreNotWrittenBackAfterAFailedLockedRead)
{
    const std::string before = bbs.raw_nodes();
    hold(F_RDLCK);  // the unlocked look succeeds, the locked read does not
    putnmsg(2, "for node 2\r\n");
    EXPECT_EQ(fake.take_out(), read_error);
    node_num = 2;
    getnmsg();
    EXPECT_EQ(fake.take_out(), "\r\nfor node 2\r\n") << "no read of the record succeeded since the report";
    putsmsg(8, "for Ben\r\n");
    EXPECT_EQ(fake.take_out(), read_error);
    EXPECT_EQ(let_go(), 0);
    EXPECT_EQ(bbs.raw_nodes(), before);
    EXPECT_EQ(mxtest::read_file(bbs.user_msg(8)), "for Ben\r\n");
    EXPECT_TRUE(can_lock_record2());
}

}  // namespace
