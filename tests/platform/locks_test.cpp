// Record locks on NODE.DAB-like files: exclusive byte ranges between opens and
// processes, reads under a shared lock that wait for a writer, and sixteen
// nodes changing one record at once.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "tests/platform/tmpdir.h"

namespace {

using host::Err;
using host::Share;

constexpr long REC = 15;  // one NODE.DAB record
constexpr int KIT_ATTEMPTS = 100;

class Locks : public ::testing::Test {
protected:
    void SetUp() override { mxtest::write_file(tmp / "NODE.DAB", std::string(4 * REC, '\0')); }
    int open_node(host::Host& hh, Share s = Share::DenyNone)
    {
        host::Result<int> fd = hh.open(tmp.dos("NODE.DAB"), host::RDWR, s);
        return fd ? *fd : -1;
    }
    mxtest::TempDir tmp;
    host::PosixHost h;
};

TEST_F(Locks, ARecordLockedByAnotherProcessRefusesLockAndSharedRead)
{
    mxtest::Signal locked, release;
    mxtest::Child holder = mxtest::forked([&] {
        host::PosixHost ch;
        int fd = open_node(ch);
        bool ok = fd >= 0 && ch.lock(fd, REC, REC) == host::OK;
        locked.post();
        release.wait();
        ok = ok && ch.unlock(fd, REC, REC) == host::OK;
        release.wait();  // keep the handle open: the unlock alone frees the record
        return ok ? 0 : 1;
    });
    locked.wait();
    int fd = open_node(h);
    ASSERT_GE(fd, 0);
    char buf[REC];
    EXPECT_EQ(h.lock(fd, REC, REC), host::E_SHARE);
    EXPECT_EQ(h.lock(fd, REC + 14, 1), host::E_SHARE);  // an overlapping range
    EXPECT_EQ(h.read_at_shared(fd, REC, buf, REC).err, host::E_SHARE);
    // The neighbouring records are free.
    EXPECT_EQ(*h.read_at_shared(fd, 2 * REC, buf, REC), REC);
    EXPECT_EQ(h.lock(fd, 0, REC), host::OK);
    EXPECT_EQ(h.unlock(fd, 0, REC), host::OK);

    release.post();
    // Once the holder unlocks, both succeed (each waits its short while).
    for (int i = 0; i < 200 && h.lock(fd, REC, REC) != host::OK; ++i) {}
    EXPECT_EQ(h.unlock(fd, REC, REC), host::OK);
    EXPECT_EQ(*h.read_at_shared(fd, REC, buf, REC), REC);
    release.post();
    EXPECT_EQ(holder.wait().code, 0);
    EXPECT_EQ(h.close(fd), host::OK);
}

// A lock far beyond the file's end, held while a door runs, as the door's own
// NODE.DAB has them: another open's try_lock is refused at once, without
// the wait of lock, and takes it once the holder's process has gone.
TEST_F(Locks, ALockBeyondTheEndIsTriedWithoutWaiting)
{
    const long live = (1L << 20) + 3;
    mxtest::Signal locked, release;
    mxtest::Child holder = mxtest::forked([&] {
        host::PosixHost ch;
        int fd = open_node(ch);
        bool ok = fd >= 0 && ch.lock(fd, live, 1) == host::OK;
        locked.post();
        release.wait();
        return ok ? 0 : 1;  // the process's end gives the lock up
    });
    locked.wait();
    int fd = open_node(h);
    ASSERT_GE(fd, 0);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    EXPECT_EQ(h.try_lock(fd, live, 1), host::E_SHARE);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    EXPECT_LT((t1.tv_sec - t0.tv_sec) * 1000000000L + (t1.tv_nsec - t0.tv_nsec), 5000000L);
    EXPECT_EQ(h.try_lock(fd, live + 1, 1), host::OK);  // the next node's byte is free
    release.post();
    EXPECT_EQ(holder.wait().code, 0);
    EXPECT_EQ(h.try_lock(fd, live, 1), host::OK);
    EXPECT_EQ(*h.filelength(fd), 4 * REC);  // a lock makes the file no longer
    EXPECT_EQ(h.close(fd), host::OK);
}

TEST_F(Locks, TwoOpensOfOneProcessConflictAndCloseReleasesOnlyItsOwn)
{
    int a = open_node(h);
    int b = open_node(h);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(h.lock(a, 0, REC), host::OK);
    EXPECT_EQ(h.lock(b, 0, REC), host::E_SHARE);
    ASSERT_EQ(h.lock(b, REC, REC), host::OK);
    EXPECT_EQ(h.close(a), host::OK);
    EXPECT_EQ(h.lock(b, 0, REC), host::OK);
    int c = open_node(h);
    EXPECT_EQ(h.lock(c, REC, REC), host::E_SHARE);  // b still holds it
    EXPECT_EQ(h.close(b), host::OK);
    EXPECT_EQ(h.close(c), host::OK);
    EXPECT_EQ(h.lock(a, 0, 0), host::E_INVAL);
}

TEST_F(Locks, ASharedReadKeepsTheReadersOwnLock)
{
    int a = open_node(h);
    int b = open_node(h);
    ASSERT_EQ(h.lock(a, REC, REC), host::OK);
    char buf[REC];
    EXPECT_EQ(*h.read_at_shared(a, REC, buf, REC), REC);
    EXPECT_EQ(h.lock(b, REC, REC), host::E_SHARE);
    EXPECT_EQ(h.close(a), host::OK);
    EXPECT_EQ(h.close(b), host::OK);
}

TEST_F(Locks, UnlockUnderASharingLockGivesTheRangeBackToIt)
{
    int plain = open_node(h);
    int excl = open_node(h, Share::DenyAll);
    ASSERT_GE(plain, 0);
    ASSERT_GE(excl, 0);
    ASSERT_EQ(h.lock(excl, 0, REC), host::OK);
    ASSERT_EQ(h.unlock(excl, 0, REC), host::OK);
    EXPECT_EQ(h.lock(plain, 0, REC), host::E_SHARE);
    char buf[REC];
    EXPECT_EQ(*h.read_at_shared(excl, 0, buf, REC), REC);
    EXPECT_EQ(h.lock(plain, 0, REC), host::E_SHARE);
    EXPECT_EQ(h.close(excl), host::OK);
    EXPECT_EQ(h.lock(plain, 0, REC), host::OK);
    EXPECT_EQ(h.close(plain), host::OK);
}

// A record holds a counter twice (bytes 0-3 and 8-11), written in two
// halves: a shared read that did not wait for the writer sees them differ.
struct Record {
    std::uint32_t a, b;
};

Record decode(const unsigned char* r)
{
    Record x;
    std::memcpy(&x.a, r, 4);
    std::memcpy(&x.b, r + 8, 4);
    return x;
}

int writer(const std::string& path, int rounds)
{
    host::PosixHost hh;
    host::Result<int> opened = hh.open(path, host::RDWR, Share::DenyNone);
    if (!opened) return 2;
    const int fd = *opened;
    for (int i = 0; i < rounds; ++i) {
        int tries = 0;
        while (hh.lock(fd, REC, REC) != host::OK)
            if (++tries == KIT_ATTEMPTS) return 3;
        unsigned char r[REC];
        if (hh.seek(fd, REC, 0).value_or(-1) != REC || hh.read(fd, r, REC).value_or(-1) != REC) return 4;
        std::uint32_t v = decode(r).a + 1;
        std::memcpy(r, &v, 4);
        std::memcpy(r + 8, &v, 4);
        if (hh.seek(fd, REC, 0).value_or(-1) != REC || hh.write(fd, r, 7).value_or(-1) != 7) return 4;
        timespec midway{0, 20000};  // a node interrupted halfway through its write-back
        nanosleep(&midway, nullptr);
        if (hh.write(fd, r + 7, REC - 7).value_or(-1) != REC - 7) return 4;
        if (hh.unlock(fd, REC, REC) != host::OK) return 5;
    }
    (void)hh.close(fd);  // a child that ends now
    return 0;
}

// Reads the record until the writers are through (or a bounded number of
// times).
int reader(const std::string& path, std::uint32_t last)
{
    host::PosixHost hh;
    host::Result<int> opened = hh.open(path, host::RD, Share::DenyNone);
    if (!opened) return 2;
    const int fd = *opened;
    for (int i = 0; i < 2000000; ++i) {
        unsigned char r[REC];
        int tries = 0;
        while (hh.read_at_shared(fd, REC, r, REC).value_or(-1) != REC)
            if (++tries == KIT_ATTEMPTS) return 3;
        Record x = decode(r);
        if (x.a != x.b) return 6;
        if (x.a == last) break;
    }
    (void)hh.close(fd);  // a child that ends now
    return 0;
}

TEST_F(Locks, SixteenNodesChangingOneRecordNeverExhaustTheirAttempts)
{
    constexpr int WRITERS = 12, READERS = 4, ROUNDS = 150;
    const std::string path = tmp.dos("NODE.DAB");
    std::vector<mxtest::Child> nodes;
    for (int i = 0; i < WRITERS + READERS; ++i)
        nodes.push_back(
            mxtest::forked([&, i] { return i < WRITERS ? writer(path, ROUNDS) : reader(path, WRITERS * ROUNDS); }));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const mxtest::Ended e = nodes[i].wait(240000);
        EXPECT_EQ(e.signal, 0) << "node " << i;
        EXPECT_EQ(e.code, 0) << "node " << i;  // 3: attempts exhausted, 6: a torn record
    }
    std::string bytes = mxtest::read_file(tmp / "NODE.DAB").value_or("");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(4 * REC));
    Record x = decode(reinterpret_cast<const unsigned char*>(bytes.data()) + REC);
    EXPECT_EQ(x.a, static_cast<std::uint32_t>(WRITERS * ROUNDS));
    EXPECT_EQ(x.b, x.a);
}

}  // namespace
