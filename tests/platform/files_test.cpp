// Opens with DOS sharing modes between opens and between processes, the
// read-only flag, deletes refused under a sharing lock, the name check after
// locking, renames that never replace, directories and file sizes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/tmpdir.h"
#include "tests/support/host_calls.h"
#include "tests/support/small_disk.h"

namespace {

using host::Err;
using host::Share;
using mxtest::file_exists;
using mxtest::read_file;
using mxtest::write_file;

class Files : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int fd : opened) (void)h.close(fd);  // the test is done with them
    }
    int open(const std::string& rel, int flags, Share share, Err* err = nullptr)
    {
        host::Result<int> fd = h.open(tmp.dos(rel), flags, share);
        if (err) *err = fd.err;
        if (!fd) return -1;
        opened.push_back(*fd);
        return *fd;
    }
    void close(int fd)
    {
        std::erase(opened, fd);
        EXPECT_EQ(h.close(fd), host::OK);
    }
    mxtest::TempDir tmp;
    host::PosixHost h;
    std::vector<int> opened;
};

TEST_F(Files, SharingModesBetweenTwoOpensOfOneProcess)
{
    // DenyAll excludes DenyAll and DenyWrite in either order, DenyWrite shares with itself, and a
    // DenyNone or Compat open does not keep a later DenyAll out. The access flags do not soften
    // this.
    struct Case {
        Share first;
        int first_flags;
        Share second;
        int second_flags;
        Err expect;
    } cases[] = {
        {Share::DenyAll, host::RDWR, Share::DenyAll, host::RDWR, host::E_SHARE},
        {Share::DenyWrite, host::RD, Share::DenyAll, host::WR, host::E_SHARE},
        {Share::DenyAll, host::WR, Share::DenyWrite, host::RD, host::E_SHARE},
        {Share::DenyAll, host::RD, Share::DenyAll, host::RD, host::E_SHARE},  // a read open still excludes
        {Share::DenyWrite, host::RD, Share::DenyWrite, host::RD, host::OK},
        {Share::DenyNone, host::RDWR, Share::DenyAll, host::RDWR, host::OK},
        {Share::Compat, host::RDWR, Share::DenyAll, host::RDWR, host::OK},
    };
    write_file(tmp / "F.DAT", "DATA");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        int a = open("F.DAT", c.first_flags, c.first);
        ASSERT_GE(a, 0);
        Err err = host::OK;
        int b = open("F.DAT", c.second_flags, c.second, &err);
        EXPECT_EQ(err, c.expect);
        EXPECT_EQ(b >= 0, c.expect == host::OK);
        if (b >= 0) close(b);
        close(a);
        // The close released the lock.
        b = open("F.DAT", c.second_flags, c.second, &err);
        EXPECT_GE(b, 0) << host::strerr(err);
        if (b >= 0) close(b);
    }
}

TEST_F(Files, ClosingOneHandleReleasesOnlyItsOwnLock)
{
    write_file(tmp / "F.DAT", "");
    int a = open("F.DAT", host::RD, Share::DenyWrite);
    int b = open("F.DAT", host::RD, Share::DenyWrite);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // With classic per-process fcntl locks, closing one descriptor drops all of the process's
    // locks on the file; b's lock would go too and the open below would succeed.
    close(a);
    Err err = host::OK;
    EXPECT_EQ(open("F.DAT", host::WR, Share::DenyAll, &err), -1);
    EXPECT_EQ(err, host::E_SHARE);
    close(b);
    EXPECT_GE(open("F.DAT", host::WR, Share::DenyAll), 0);
}

TEST_F(Files, SharingModesBetweenProcesses)
{
    write_file(tmp / "Q.MRX", "");
    mxtest::Signal held, release;
    mxtest::Child holder = mxtest::forked([&] {
        host::PosixHost ch;
        host::Result<int> fd = ch.open(tmp.dos("Q.MRX"), host::WR, Share::DenyAll);
        held.post();
        release.wait();
        if (fd) (void)ch.close(*fd);  // a child that ends now
        return fd ? 0 : 1;
    });
    held.wait();
    for (Share s : {Share::DenyAll, Share::DenyWrite}) {
        Err err = host::OK;
        EXPECT_EQ(open("Q.MRX", host::RD, s, &err), -1);
        EXPECT_EQ(err, host::E_SHARE);
    }
    EXPECT_GE(open("Q.MRX", host::RD, Share::DenyNone), 0);
    release.post();
    EXPECT_EQ(holder.wait().code, 0);
    EXPECT_GE(open("Q.MRX", host::RDWR, Share::DenyAll), 0);
}

TEST_F(Files, TruncateWaitsForTheLock)
{
    write_file(tmp / "Q.MRX", "DATA");
    int reader = open("Q.MRX", host::RD, Share::DenyWrite);
    ASSERT_GE(reader, 0);
    Err err = host::OK;
    // If TRUNC went straight to the system's open, the file would be emptied before the lock was
    // even tried. The refused open has to leave DATA in place.
    EXPECT_EQ(open("Q.MRX", host::WR | host::TRUNC, Share::DenyAll, &err), -1);
    EXPECT_EQ(err, host::E_SHARE);
    EXPECT_EQ(read_file(tmp / "Q.MRX"), "DATA");
    close(reader);
    int fd = open("Q.MRX", host::WR | host::TRUNC, Share::DenyAll, &err);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_file(tmp / "Q.MRX").value_or(""), "");
}

TEST_F(Files, CreateAppendAndOrdinaryPermissions)
{
    Err err = host::OK;
    EXPECT_EQ(open("NEW.DAT", host::WR, Share::DenyAll, &err), -1);
    EXPECT_EQ(err, host::E_NOENT);
    int fd = open("NEW.DAT", host::WR | host::CREAT | host::APPEND, Share::DenyAll, &err);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::stat((tmp / "NEW.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0600, 0600u);
    EXPECT_EQ(*h.write(fd, "abc", 3), 3);
    host::Result<long> start = h.seek(fd, 0, 0);
    EXPECT_EQ(start.err, host::OK);
    EXPECT_EQ(*start, 0);
    EXPECT_EQ(*h.write(fd, "de", 2), 2);
    EXPECT_EQ(read_file(tmp / "NEW.DAT"), "abcde");
    EXPECT_EQ(open("", host::RD, Share::DenyNone, &err), -1);  // a directory
    EXPECT_EQ(err, host::E_ACCES);
}

TEST_F(Files, SizesAndOffsets)
{
    int fd = open("S.DAT", host::RDWR | host::CREAT, Share::DenyAll);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(*h.write(fd, "0123456789", 10), 10);
    EXPECT_EQ(h.chsize(fd, 4), host::OK);
    EXPECT_EQ(*h.filelength(fd), 4);
    EXPECT_EQ(h.chsize(fd, 6), host::OK);
    EXPECT_EQ(read_file(tmp / "S.DAT"), std::string("0123\0\0", 6));
    EXPECT_EQ(*h.seek(fd, 0, 2), 6);
    EXPECT_EQ(*h.seek(fd, -4, 1), 2);
    char buf[8] = {};
    EXPECT_EQ(*h.read(fd, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 2), "23");
    EXPECT_EQ(h.filelength(-1).err, host::E_BADF);
    EXPECT_EQ(h.seek(-1, 0, 0).err, host::E_BADF);
    EXPECT_EQ(h.read(-1, buf, 1).err, host::E_BADF);
}

// A positioned write changes the bytes at its offset and leaves the handle's
// offset where it was; a handle opened for reading refuses it.
TEST_F(Files, PositionedWrites)
{
    int fd = open("NODE.DAB", host::RDWR | host::CREAT, Share::DenyNone);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(*h.write(fd, "aaaaabbbbbccccc", 15), 15);
    ASSERT_EQ(*h.seek(fd, 2, 0), 2);
    EXPECT_EQ(*h.write_at(fd, 5, "BBBBB", 5), 5);
    EXPECT_EQ(*h.seek(fd, 0, 1), 2);
    EXPECT_EQ(read_file(tmp / "NODE.DAB"), "aaaaaBBBBBccccc");
    EXPECT_EQ(*h.write_at(fd, 15, "dd", 2), 2);
    EXPECT_EQ(read_file(tmp / "NODE.DAB"), "aaaaaBBBBBcccccdd");
    int ro = open("NODE.DAB", host::RD, Share::DenyNone);
    ASSERT_GE(ro, 0);
    EXPECT_EQ(h.write_at(ro, 0, "x", 1).err, host::E_ACCES);
    EXPECT_EQ(h.write_at(fd, -1, "x", 1).err, host::E_INVAL);
    EXPECT_EQ(read_file(tmp / "NODE.DAB"), "aaaaaBBBBBcccccdd");
}

TEST_F(Files, DiskFullIsReportedAsSuch)
{
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    host::Result<int> fd = h.open("C:\\dev\\full", host::WR, Share::DenyNone);
    ASSERT_TRUE(fd) << host::strerr(fd.err);
    EXPECT_EQ(h.write(*fd, "x", 1).err, host::E_NOSPC);
    EXPECT_EQ(h.close(*fd), host::OK);
}

TEST_F(Files, ReadOnlyFiles)
{
    write_file(tmp / "RO.DAT", "keep");
    ASSERT_EQ(h.set_readonly(tmp.dos("ro.dat"), true), host::OK);
    EXPECT_TRUE(h.stat(tmp.dos("RO.DAT"))->readonly);
    struct stat st;
    ASSERT_EQ(::stat((tmp / "RO.DAT").c_str(), &st), 0);
    // The flag is kept as the absence of write permission for owner, group and others alike.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // TRUNC counts as writing even next to RD. Root passes the system's permission check, so under
    // root these refusals must come from the host itself.
    for (int flags : std::initializer_list<int>{host::WR, host::RDWR, host::WR | host::TRUNC | host::CREAT,
                                                host::RD | host::TRUNC}) {
        Err err = host::OK;
        EXPECT_EQ(open("RO.DAT", flags, Share::DenyNone, &err), -1) << flags;
        EXPECT_EQ(err, host::E_ACCES) << flags;
    }
    // Read opens work.  An exclusive one still excludes the others where the
    // system grants it a read-write descriptor for its lock (root does).
    int fd = open("RO.DAT", host::RD, Share::DenyAll);
    ASSERT_GE(fd, 0);
    Err err = host::OK;
    if (geteuid() == 0) {
        EXPECT_EQ(open("RO.DAT", host::RD, Share::DenyAll, &err), -1);
        EXPECT_EQ(err, host::E_SHARE);
    }
    // The descriptor may be read-write for the sake of its lock, so the system cannot be relied on
    // to refuse this; the flags given at the open decide.
    EXPECT_EQ(h.write(fd, "x", 1).err, host::E_ACCES);  // a read open does not write
    EXPECT_EQ(h.chsize(fd, 0), host::E_ACCES);
    EXPECT_EQ(read_file(tmp / "RO.DAT"), "keep");
    close(fd);

    // A POSIX unlink looks at the directory's permissions and not the file's, so the read-only
    // flag needs a check of its own.
    EXPECT_EQ(h.remove(tmp.dos("RO.DAT")), host::E_ACCES);
    EXPECT_EQ(read_file(tmp / "RO.DAT"), "keep");
    ASSERT_EQ(h.set_readonly(tmp.dos("RO.DAT"), false), host::OK);
    EXPECT_FALSE(h.stat(tmp.dos("RO.DAT"))->readonly);
    EXPECT_EQ(h.remove(tmp.dos("RO.DAT")), host::OK);
    EXPECT_FALSE(file_exists(tmp / "RO.DAT"));
    EXPECT_EQ(h.set_readonly(tmp.dos("RO.DAT"), true), host::E_NOENT);
}

TEST_F(Files, RemoveIsRefusedUnderASharingLock)
{
    write_file(tmp / "ON.3", "");
    for (Share s : {Share::DenyAll, Share::DenyWrite}) {
        int fd = open("ON.3", host::RD, s);
        ASSERT_GE(fd, 0);
        // The system would unlink a locked file without complaint; the refusal comes from the host
        // testing the lock first.
        EXPECT_EQ(h.remove(tmp.dos("ON.3")), host::E_SHARE);
        EXPECT_TRUE(file_exists(tmp / "ON.3"));
        close(fd);
    }
    int fd = open("ON.3", host::RD, Share::DenyNone);
    ASSERT_GE(fd, 0);
    // An open DenyNone handle does not hold the removal back. The name goes at once while the
    // handle stays open until TearDown.
    EXPECT_EQ(h.remove(tmp.dos("on.3")), host::OK);
    EXPECT_FALSE(file_exists(tmp / "ON.3"));
    EXPECT_EQ(h.remove(tmp.dos("ON.3")), host::E_NOENT);
    ASSERT_EQ(::mkdir((tmp / "DIR").c_str(), 0777), 0);
    EXPECT_EQ(h.remove(tmp.dos("DIR")), host::E_ACCES);
}

TEST_F(Files, RemoveOpenDeletesTheFileItsHandleHolds)
{
    write_file(tmp / "Q.MRX", "");
    int fd = open("Q.MRX", host::RDWR, Share::DenyAll);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(h.remove(tmp.dos("Q.MRX")), host::E_SHARE);  // the holder's own lock refuses others
    EXPECT_EQ(h.remove_open(fd, tmp.dos("q.mrx")), host::OK);
    EXPECT_FALSE(file_exists(tmp / "Q.MRX"));
    // The handle is still valid, but its file no longer has this name, so there is nothing left to
    // remove.
    EXPECT_EQ(h.remove_open(fd, tmp.dos("Q.MRX")), host::E_NOENT);
    close(fd);

    // Another open's sharing lock still refuses it.
    write_file(tmp / "Q.MRX", "");
    fd = open("Q.MRX", host::RD, Share::DenyWrite);
    int other = open("Q.MRX", host::RD, Share::DenyWrite);
    ASSERT_GE(other, 0);
    // Both opens share the DenyWrite lock; fd's own share is not enough while the other one lasts.
    EXPECT_EQ(h.remove_open(fd, tmp.dos("Q.MRX")), host::E_SHARE);
    EXPECT_TRUE(file_exists(tmp / "Q.MRX"));
    close(other);
    close(fd);

    // The name now refers to another file: nothing is removed.
    fd = open("Q.MRX", host::RDWR, Share::DenyAll);
    // Renamed behind the host's back: fd still holds the old file, now OLD, while the name goes to
    // a new one. Removing by name alone would delete the wrong file.
    ASSERT_EQ(::rename((tmp / "Q.MRX").c_str(), (tmp / "OLD").c_str()), 0);
    write_file(tmp / "Q.MRX", "new");
    EXPECT_EQ(h.remove_open(fd, tmp.dos("Q.MRX")), host::E_NOENT);
    EXPECT_EQ(read_file(tmp / "Q.MRX"), "new");
}

// The hooks below capture nothing and reach their state through these two variables, so each test
// sets both before installing its hook.
std::string window_target;
int window_calls = 0;

TEST_F(Files, AnOpenWhoseFileWasRemovedMeanwhileLandsOnTheNewFile)
{
    write_file(tmp / "N002.MRX", "old");
    window_target = tmp / "N002.MRX";
    window_calls = 0;
    // The reader empties and deletes the queue while the sender's open waits.
    mxtest::LockWindow window([](const std::string& hp) {
        if (window_calls++ == 0 && hp == window_target) ::unlink(hp.c_str());
    });
    int fd = open("N002.MRX", host::WR | host::CREAT | host::APPEND, Share::DenyAll);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(window_calls, 2);
    EXPECT_EQ(*h.write(fd, "hello", 5), 5);
    EXPECT_EQ(read_file(tmp / "N002.MRX"), "hello");
}

TEST_F(Files, AnOpenWhoseFileWasRenamedMeanwhileFollowsTheName)
{
    write_file(tmp / "ON.3", "mine");
    window_target = tmp / "ON.3";
    window_calls = 0;
    mxtest::LockWindow window([](const std::string& hp) {
        if (window_calls++ == 0) ::rename(hp.c_str(), (hp + ".MOVED").c_str());
    });
    Err err = host::OK;
    EXPECT_EQ(open("ON.3", host::RDWR, Share::DenyAll, &err), -1);
    EXPECT_EQ(err, host::E_NOENT);
    EXPECT_EQ(read_file(tmp / "ON.3.MOVED"), "mine");
}

// The rules of rename; run with and without the system's no-replace rename.
void rename_never_replaces(const mxtest::TempDir& tmp, host::Host& h)
{
    ASSERT_EQ(::mkdir((tmp / "A").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((tmp / "B").c_str(), 0777), 0);
    write_file(tmp / "A/ON.3", "mover");
    write_file(tmp / "B/ON.3", "stale");
    // Stored in lower case, so a target of ON.4 is a clash only if the host compares names without
    // case.
    write_file(tmp / "B/on.4", "other");
    struct Case {
        const char* from;
        const char* to;
        Err expect;
    } cases[] = {
        {"A\\ON.3", "B\\ON.3", host::E_EXIST},
        {"A\\ON.3", "B\\ON.4", host::E_EXIST},  // the same name in another case
        {"A\\ON.3", "MISSING\\ON.3", host::E_NOENT},
        {"A\\ON.9", "B\\ON.9", host::E_NOENT},
    };
    // A/ON.3 is the source of three refused moves in a row, so each refusal has to leave it where
    // it was.
    for (const Case& c : cases) EXPECT_EQ(h.rename(tmp.dos(c.from), tmp.dos(c.to)), c.expect) << c.from << c.to;
    EXPECT_EQ(read_file(tmp / "A/ON.3"), "mover");
    EXPECT_EQ(read_file(tmp / "B/ON.3"), "stale");
    EXPECT_EQ(read_file(tmp / "B/on.4"), "other");

    // Directory and file are both found despite their case, and the target gets the name as it is
    // written here.
    EXPECT_EQ(h.rename(tmp.dos("a\\on.3"), tmp.dos("B\\ON.5")), host::OK);
    EXPECT_FALSE(file_exists(tmp / "A/ON.3"));
    EXPECT_EQ(read_file(tmp / "B/ON.5"), "mover");
    EXPECT_EQ(h.rename(tmp.dos("A"), tmp.dos("C")), host::OK);
    EXPECT_TRUE(file_exists(tmp / "C"));
    // A directory is held to the same rule as a file: an existing target gives E_EXIST.
    EXPECT_EQ(h.rename(tmp.dos("C"), tmp.dos("B")), host::E_EXIST);
}

TEST_F(Files, RenameNeverReplaces)
{
    rename_never_replaces(tmp, h);
}

// Where RENAME_NOREPLACE is refused (a GlusterFS mount), the same rules hold
// and the moved file ends with one name.
TEST_F(Files, RenameWithoutNoReplaceKeepsOneName)
{
    for (int refusal : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(refusal);
        mxtest::TempDir dir;
        mxtest::CallsGuard guard;
        static int refused;
        refused = refusal;
        host::posix::os.renameat2 = [](int, const char*, int, const char*, unsigned) {
            errno = refused;
            return -1;
        };
        rename_never_replaces(dir, h);
        struct stat st;
        ASSERT_EQ(::stat((dir / "B/ON.5").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
    }
}

TEST_F(Files, DirectoriesAndStatus)
{
    EXPECT_EQ(h.mkdir(tmp.dos("1CHAN")), host::OK);
    // Names differing only in case are one directory to DOS, though the system underneath would
    // hold both.
    EXPECT_EQ(h.mkdir(tmp.dos("1chan")), host::E_EXIST);
    EXPECT_EQ(h.mkdir(tmp.dos("NONE\\X")), host::E_NOENT);
    write_file(tmp / "1CHAN/TOPIC.TXT", "12345");
    EXPECT_EQ(h.rmdir(tmp.dos("1CHAN")), host::E_NOTEMPTY);
    EXPECT_EQ(h.rmdir(tmp.dos("NONE")), host::E_NOENT);

    host::Result<host::FileInfo> f = h.stat(tmp.dos("1chan\\topic.txt"));
    ASSERT_EQ(f.err, host::OK);
    EXPECT_FALSE(f->is_dir);
    EXPECT_FALSE(f->readonly);
    EXPECT_EQ(f->size, 5);
    host::Result<host::FileInfo> d = h.stat(tmp.dos("1CHAN"));
    ASSERT_EQ(d.err, host::OK);
    EXPECT_TRUE(d->is_dir);
    EXPECT_EQ(h.stat(tmp.dos("1CHAN\\NONE")).err, host::E_NOENT);

    // rmdir takes only an empty directory, as the E_NOTEMPTY above showed, so the file goes first.
    ASSERT_EQ(h.remove(tmp.dos("1CHAN\\TOPIC.TXT")), host::OK);
    EXPECT_EQ(h.rmdir(tmp.dos("1Chan")), host::OK);
    EXPECT_FALSE(file_exists(tmp / "1CHAN"));
}

}  // namespace

namespace {

// Below a guarded directory no link is followed and only a regular file is
// opened; its status shows a link as neither a file nor a directory, a
// search does not enter a linked directory and lists no linked file, and
// names are not changed through a linked directory.  Outside, links work as
// before.
TEST_F(Files, GuardedDirectoryFollowsNoLink)
{
    namespace fs = std::filesystem;
    fs::create_directories(tmp.path + "/own/real");
    fs::create_directories(tmp.path + "/elsewhere");
    write_file(tmp.path + "/elsewhere/secret", "secret");
    fs::create_symlink(tmp.path + "/elsewhere/secret", tmp.path + "/own/LINK.TXT");
    fs::create_symlink(tmp.path + "/elsewhere", tmp.path + "/own/LINKDIR");
    ASSERT_EQ(::mkfifo((tmp.path + "/own/FIFO").c_str(), 0600), 0);
    write_file(tmp.path + "/own/real/FILE.TXT", "mine");
    h.guard_directory(tmp.dos("own"));

    struct OpenCase {
        const char* rel;
        int flags;
    };
    for (const OpenCase& c :
         {OpenCase{"own/LINK.TXT", host::RD}, OpenCase{"own/LINK.TXT", host::WR | host::TRUNC},
          OpenCase{"own/LINK.TXT", host::WR | host::CREAT | host::APPEND}, OpenCase{"own/LINKDIR/secret", host::RD},
          OpenCase{"own/FIFO", host::RD}, OpenCase{"own/real", host::RD}}) {
        SCOPED_TRACE(std::string(c.rel) + " " + std::to_string(c.flags));
        Err e = host::OK;
        EXPECT_EQ(open(c.rel, c.flags, Share::DenyAll, &e), -1);
        EXPECT_EQ(e, host::E_ACCES);
    }
    EXPECT_EQ(read_file(tmp.path + "/elsewhere/secret"), "secret");
    EXPECT_GE(open("own/real/FILE.TXT", host::RD, Share::DenyWrite), 0);

    host::Result<host::FileInfo> link = h.stat(tmp.dos("own/LINK.TXT"));
    ASSERT_EQ(link.err, host::OK);
    EXPECT_FALSE(link->regular);
    EXPECT_FALSE(h.stat(tmp.dos("own/LINKDIR"))->is_dir);
    EXPECT_TRUE(h.stat(tmp.dos("own/real"))->is_dir);
    EXPECT_EQ(h.find(tmp.dos("own/LINKDIR/*")).err, host::E_NOENT);
    EXPECT_EQ(h.find(tmp.dos("own/LINK.*")).err, host::E_NOENT);
    EXPECT_EQ(*h.find(tmp.dos("own/real/*")), std::vector<std::string>{"FILE.TXT"});

    EXPECT_EQ(h.rename(tmp.dos("own/real/FILE.TXT"), tmp.dos("own/LINKDIR/FILE.TXT")), host::E_ACCES);
    EXPECT_EQ(h.remove(tmp.dos("own/LINKDIR/secret")), host::E_ACCES);
    EXPECT_EQ(h.mkdir(tmp.dos("own/LINKDIR/new")), host::E_ACCES);
    EXPECT_TRUE(fs::exists(tmp.path + "/elsewhere/secret"));
    EXPECT_FALSE(fs::exists(tmp.path + "/elsewhere/FILE.TXT"));
    EXPECT_EQ(h.remove(tmp.dos("own/LINK.TXT")), host::OK);  // the link itself goes
    EXPECT_TRUE(fs::exists(tmp.path + "/elsewhere/secret"));

    h.guard_directory("");
    EXPECT_GE(open("own/LINKDIR/secret", host::RD, Share::DenyWrite), 0);
}

}  // namespace

// A disk that fills in the middle of an append: under the append's
// exclusive lock (a queue, a message file) the text is written whole or
// not at all, and the file keeps its length; an append without the lock
// reports how much went in.
TEST(FullDisk, AppendUnderItsLockIsWrittenWholeOrNotAtAll)
{
    mxtest::TempDir tmp;
    mxtest::SmallDisk disk(tmp.path, 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    const std::string queue = tmp / "N001.MRX";
    write_file(queue, std::string(4000, 'q'));  // 96 bytes left in its page
    ASSERT_GT(disk.fill(), 0);
    host::PosixHost h;
    for (Share share : {Share::DenyAll, Share::DenyNone}) {
        SCOPED_TRACE(share == Share::DenyAll ? "locked" : "unlocked");
        host::Result<int> fd = h.open(tmp.dos("N001.MRX"), host::WR | host::APPEND, share);
        ASSERT_TRUE(fd);
        const host::Result<long> cut = h.write(*fd, std::string(300, 'x').data(), 300);
        if (share == Share::DenyAll) {
            EXPECT_EQ(cut.err, host::E_NOSPC);
            EXPECT_EQ(read_file(queue), std::string(4000, 'q')) << "nothing of it";
            const host::Result<long> fits = h.write(*fd, "fits\r\n", 6);
            ASSERT_TRUE(fits);
            EXPECT_EQ(*fits, 6);
        } else {
            ASSERT_TRUE(cut);
            EXPECT_EQ(*cut, 90);  // the rest of the page
        }
        EXPECT_EQ(h.close(*fd), host::OK);
    }
    EXPECT_EQ(read_file(queue), std::string(4000, 'q') + "fits\r\n" + std::string(90, 'x'));
}

// ---- the branches that answer what the system calls say ---------------------------------
// The calls are the test's own here (the host layer's table of POSIX calls),
// so that a signal's interruption or a full disk comes exactly where the
// test wants it.

namespace {

// What the replaced calls do, call by call: a script of answers, then the
// real call.  An answer below 0 is that errno with -1; 0 or more is that
// many bytes of the real call (0: nothing written, as on a full disk).
struct Script {
    std::vector<int> answers;
    std::size_t next = 0;
    int calls = 0;
    // The next answer, or INT_MAX for the real call.
    int take()
    {
        ++calls;
        return next < answers.size() ? answers[next++] : INT_MAX;
    }
};
Script script;

ssize_t scripted_write(int fd, const void* buf, size_t n)
{
    const int a = script.take();
    if (a < 0) {
        errno = -a;
        return -1;
    }
    return host::posix::real_calls.write(fd, buf, std::min<size_t>(n, static_cast<size_t>(a)));
}

ssize_t scripted_read(int fd, void* buf, size_t n)
{
    const int a = script.take();
    if (a < 0) {
        errno = -a;
        return -1;
    }
    return host::posix::real_calls.read(fd, buf, std::min<size_t>(n, static_cast<size_t>(a)));
}

ssize_t scripted_pread(int fd, void* buf, size_t n, off_t off)
{
    const int a = script.take();
    if (a < 0) {
        errno = -a;
        return -1;
    }
    return host::posix::real_calls.pread(fd, buf, std::min<size_t>(n, static_cast<size_t>(a)), off);
}

ssize_t scripted_pwrite(int fd, const void* buf, size_t n, off_t off)
{
    const int a = script.take();
    if (a < 0) {
        errno = -a;
        return -1;
    }
    return host::posix::real_calls.pwrite(fd, buf, std::min<size_t>(n, static_cast<size_t>(a)), off);
}

int scripted_lock(int fd, int cmd, struct flock* lock)
{
    const int a = script.take();
    if (a < 0) {
        errno = -a;
        return -1;
    }
    return host::posix::real_calls.fcntl_lock(fd, cmd, lock);
}

}  // namespace

// A call interrupted by a signal is made again, and a short write goes on
// where it stopped: the caller gets the whole text, the whole read, the lock.
TEST_F(Files, InterruptedAndShortCallsAreTakenUpAgain)
{
    int fd = open("Q.MRX", host::RDWR | host::CREAT, Share::DenyNone);
    ASSERT_GE(fd, 0);
    mxtest::CallsGuard guard;
    host::posix::os.write = scripted_write;
    host::posix::os.read = scripted_read;
    host::posix::os.pread = scripted_pread;
    host::posix::os.pwrite = scripted_pwrite;
    host::posix::os.fcntl_lock = scripted_lock;

    script = {{-EINTR, 3, -EINTR, 2}};
    EXPECT_EQ(*h.write(fd, "0123456789", 10), 10);
    EXPECT_EQ(script.calls, 5);
    EXPECT_EQ(read_file(tmp / "Q.MRX"), "0123456789");

    script = {{-EINTR, -EINTR}};
    ASSERT_EQ(*h.seek(fd, 0, 0), 0);
    char buf[16] = {};
    EXPECT_EQ(*h.read(fd, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");

    script = {{-EINTR, 1, -EINTR}};
    EXPECT_EQ(*h.write_at(fd, 10, "ab", 2), 2);
    EXPECT_EQ(read_file(tmp / "Q.MRX"), "0123456789ab");

    script = {{-EINTR}};  // the lock, then the read at 2
    EXPECT_EQ(h.lock(fd, 0, 15), host::OK);
    script = {{-EINTR, 3, -EINTR}};
    EXPECT_EQ(*h.read_at_shared(fd, 2, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "23456");
    EXPECT_EQ(h.unlock(fd, 0, 15), host::OK);

    script = {{-EIO}};
    EXPECT_EQ(h.read(fd, buf, 1).err, host::E_IO);
}

// The disk fills in the middle of an append under an exclusive open: the
// text is taken out again, so that no fragment of it stays for the next
// text to be glued to, and the caller is told the disk is full.  A write
// that writes nothing is a full disk as well; a positioned write keeps
// what it wrote.
TEST_F(Files, ADiskThatFillsMidwayLeavesNoFragmentOfAnAppend)
{
    write_file(tmp / "N002.MRX", "before\r\n");
    int fd = open("N002.MRX", host::WR | host::APPEND, Share::DenyAll);
    ASSERT_GE(fd, 0);
    mxtest::CallsGuard guard;
    host::posix::os.write = scripted_write;
    host::posix::os.pwrite = scripted_pwrite;

    script = {{4, -ENOSPC}};
    EXPECT_EQ(h.write(fd, "Bob: hello\r\n", 12).err, host::E_NOSPC);
    EXPECT_EQ(read_file(tmp / "N002.MRX"), "before\r\n");

    script = {{0}};
    EXPECT_EQ(h.write(fd, "x", 1).err, host::E_NOSPC);
    EXPECT_EQ(*h.write(fd, "after\r\n", 7), 7);
    EXPECT_EQ(read_file(tmp / "N002.MRX"), "before\r\nafter\r\n");

    int at = open("N002.MRX", host::WR, Share::DenyNone);  // (a positioned write on an append appends)
    ASSERT_GE(at, 0);
    script = {{-ENOSPC}};
    EXPECT_EQ(h.write_at(at, 0, "B", 1).err, host::E_NOSPC);
    script = {{2, -ENOSPC}};
    EXPECT_EQ(*h.write_at(at, 0, "BEFORE", 6), 2);
    EXPECT_EQ(read_file(tmp / "N002.MRX"), "BEfore\r\nafter\r\n");
}
