// DOS paths on the host: the drive map, separators, host paths by their
// longest drive prefix, full-path expansion, case-insensitive lookup and the
// current directory of each drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/platform/tmpdir.h"
#include "tests/support/host_calls.h"

namespace {

using mxtest::file_exists;
using mxtest::TempDir;

std::string process_cwd()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

class Paths : public ::testing::Test {
protected:
    mxtest::DriveMapGuard guard;
    TempDir tmp;
    host::PosixHost h;
};

TEST_F(Paths, DriveMapAndDefaults)
{
    guard.map('D', tmp.path);
    EXPECT_EQ(*h.host_path("D:\\X\\Y.TXT"), tmp / "X/Y.TXT");
    EXPECT_EQ(*h.host_path("d:\\"), tmp.path);
    // Unset C: and Z: both stand for the host's root.
    EXPECT_EQ(*h.host_path("C:\\etc"), "/etc");
    EXPECT_EQ(*h.host_path("Z:\\etc"), "/etc");
    // Any other unmapped drive is missing.
    EXPECT_EQ(h.host_path("E:\\X").err, host::E_NODRIVE);
    EXPECT_EQ(h.fullpath("E:\\X").err, host::E_NODRIVE);
    EXPECT_EQ(h.open("E:\\X", host::RD, host::Share::DenyNone).err, host::E_NODRIVE);
    EXPECT_EQ(h.mkdir("E:\\X"), host::E_NODRIVE);
    EXPECT_EQ(h.setdrive(4), host::E_NODRIVE);
    // A mapping with a trailing slash is the same directory.
    guard.map('C', tmp.path + "/");
    EXPECT_EQ(*h.host_path("C:\\A"), tmp / "A");
}

TEST_F(Paths, BothSeparatorsAndEmptyComponents)
{
    guard.map('D', tmp.path);
    EXPECT_EQ(*h.host_path("D:\\CHAT/\\12//ON.3"), tmp / "CHAT/12/ON.3");
    EXPECT_EQ(*h.fullpath("D:/CHAT\\\\12/"), "D:\\CHAT\\12\\");
    EXPECT_EQ(*h.fullpath("D:\\\\"), "D:\\");
}

TEST_F(Paths, HostPathsTakeTheLongestDrivePrefix)
{
    ASSERT_EQ(::mkdir((tmp / "sub").c_str(), 0777), 0);
    guard.map('D', tmp.path);
    guard.map('E', tmp / "sub");
    guard.map('F', tmp.path);  // same root as D: the earlier letter wins
    struct Case {
        std::string host, dos;
    } cases[] = {
        {tmp / "sub/x", "E:\\x"},
        {tmp / "sub", "E:\\"},
        {tmp / "subway/x", "D:\\subway\\x"},  // a prefix ends at a separator
        {tmp / "y", "D:\\y"},
        {"/srv/bbs/ctrl/", "C:\\srv\\bbs\\ctrl\\"},  // C: and Z: both "/": C:
        {"/", "C:\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*h.dos_path(c.host), c.dos) << c.host;
        EXPECT_EQ(*h.fullpath(c.host), c.dos) << c.host;
    }
    EXPECT_EQ(*h.host_path(tmp / "sub/x"), tmp / "sub/x");
}

TEST_F(Paths, FullPathResolvesDotsLexically)
{
    ASSERT_EQ(::mkdir((tmp / "A").c_str(), 0777), 0);
    guard.map('D', tmp.path);
    ASSERT_EQ(h.setdrive(3), host::OK);
    ASSERT_EQ(h.chdir("D:\\A"), host::OK);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"D:\\A\\.\\B\\..\\C", "D:\\A\\C"},
        {"D:\\..\\..\\X", "D:\\X"},
        {"D:\\A\\B\\", "D:\\A\\B\\"},
        {"D:\\A\\..", "D:\\"},
        {"X\\..\\Y", "D:\\A\\Y"},
        {"..\\Q", "D:\\Q"},
        {"\\Q\\.\\R", "D:\\Q\\R"},
        {"D:F", "D:\\A\\F"},
        {"c:\\x", "C:\\x"},
        {"", "D:\\A"},
    };
    for (const Case& c : cases) EXPECT_EQ(*h.fullpath(c.in), c.out) << c.in;
}

TEST_F(Paths, NamesAreFoundWithoutRegardToCaseAndCreatedAsGiven)
{
    ASSERT_EQ(::mkdir((tmp / "Chat").c_str(), 0777), 0);
    mxtest::write_file(tmp / "Chat/OnFile.Txt", "x");
    mxtest::write_file(tmp / "abc", "lower");
    mxtest::write_file(tmp / "ABC", "upper");
    guard.map('D', tmp.path);
    EXPECT_EQ(*h.host_path("D:\\CHAT\\ONFILE.TXT"), tmp / "Chat/OnFile.Txt");
    // An upper-cased host path reaches the real one.
    std::string upper = tmp.path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(*h.host_path(upper + "/CHAT/onfile.txt"), tmp / "Chat/OnFile.Txt");
    // The exact name is taken first.
    EXPECT_EQ(*h.host_path("D:\\abc"), tmp / "abc");
    EXPECT_EQ(*h.host_path("D:\\ABC"), tmp / "ABC");
    // Missing components are kept as given, below the ones found.
    EXPECT_EQ(*h.host_path("D:\\CHAT\\New\\Name.Dat"), tmp / "Chat/New/Name.Dat");

    host::Result<int> fd = h.open("D:\\CHAT\\NewFile.Dat", host::WR | host::CREAT, host::Share::DenyAll);
    ASSERT_TRUE(fd) << host::strerr(fd.err);
    EXPECT_EQ(h.close(*fd), host::OK);
    EXPECT_TRUE(file_exists(tmp / "Chat/NewFile.Dat"));
    EXPECT_EQ(h.mkdir("D:\\chat\\SubDir"), host::OK);
    EXPECT_TRUE(file_exists(tmp / "Chat/SubDir"));
    EXPECT_EQ(h.mkdir("D:\\CHAT\\subdir"), host::E_EXIST);
}

// A name found in no case is not looked for again while its directory is
// unchanged; any change of the directory (an entry added, the directory made
// anew) brings the look-up back, and a directory changed a moment ago is
// never taken on trust.
class AbsentNames : public Paths {
protected:
    // The host layer's wall clock runs `ahead` seconds ahead of the real
    // one (a directory's last change is older than it seems), and its
    // directory reads are counted.
    AbsentNames()
    {
        ahead = 10;
        scans = 0;
        host::posix::os.clock_gettime = [](clockid_t clock, struct timespec* ts) {
            const int r = host::posix::real_calls.clock_gettime(clock, ts);
            if (clock == CLOCK_REALTIME) ts->tv_sec += ahead;
            return r;
        };
        host::posix::os.opendir = [](const char* path) {
            ++scans;
            return host::posix::real_calls.opendir(path);
        };
    }
    static inline int ahead = 0;
    static inline unsigned long scans = 0;
    mxtest::CallsGuard calls;

    // Sets a directory's modification time into the past, so that an entry
    // made later changes it whatever the clock's granularity.
    void age(const std::string& dir)
    {
        timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    }
    unsigned long scans_for(const std::string& dos)
    {
        const unsigned long before = scans;
        EXPECT_EQ(h.stat(dos).err, host::E_NOENT) << dos;
        return scans - before;
    }
};

TEST_F(AbsentNames, AreRememberedWhileTheDirectoryIsUnchanged)
{
    ASSERT_EQ(::mkdir((tmp / "MSGS").c_str(), 0777), 0);
    age(tmp / "MSGS");
    guard.map('D', tmp.path);
    EXPECT_EQ(scans_for("D:\\MSGS\\N001.MSG"), 1u);
    EXPECT_EQ(scans_for("D:\\MSGS\\N001.MSG"), 0u);
    EXPECT_EQ(scans_for("D:\\MSGS\\n001.msg"), 0u);  // the same name in another case
    EXPECT_EQ(scans_for("D:\\MSGS\\0001.MSG"), 1u);  // another name is looked for once

    // A file made in another case changes the directory: it is found.
    mxtest::write_file(tmp / "MSGS/n001.msg", "hi");
    EXPECT_EQ(*h.host_path("D:\\MSGS\\N001.MSG"), tmp / "MSGS/n001.msg");
    EXPECT_TRUE(h.stat("D:\\MSGS\\N001.MSG"));

    // The same path, the directory made anew: looked for again.
    ASSERT_EQ(::unlink((tmp / "MSGS/n001.msg").c_str()), 0);
    age(tmp / "MSGS");
    EXPECT_EQ(scans_for("D:\\MSGS\\N001.MSG"), 1u);
    ASSERT_EQ(::rmdir((tmp / "MSGS").c_str()), 0);
    ASSERT_EQ(::mkdir((tmp / "MSGS").c_str(), 0777), 0);
    EXPECT_EQ(scans_for("D:\\MSGS\\N001.MSG"), 1u);
}

TEST_F(AbsentNames, AreNotRememberedInADirectoryThatJustChanged)
{
    ahead = 0;
    ASSERT_EQ(::mkdir((tmp / "CHAT").c_str(), 0777), 0);
    guard.map('D', tmp.path);
    EXPECT_EQ(scans_for("D:\\CHAT\\N003.MRX"), 1u);
    EXPECT_EQ(scans_for("D:\\CHAT\\N003.MRX"), 1u);
}

TEST_F(Paths, EachDriveKeepsItsCurrentDirectory)
{
    for (const char* d : {"d", "d/Sub", "e", "e/deep", "e/deep/er"}) ASSERT_EQ(::mkdir((tmp / d).c_str(), 0777), 0);
    mxtest::write_file(tmp / "d/file", "");
    guard.map('D', tmp / "d");
    guard.map('E', tmp / "e");

    ASSERT_EQ(h.setdrive(3), host::OK);
    EXPECT_EQ(h.getdrive(), 3);
    EXPECT_EQ(*h.getcurdir(0), "");
    EXPECT_EQ(process_cwd(), tmp / "d");

    ASSERT_EQ(h.chdir("D:\\SUB"), host::OK);
    EXPECT_EQ(*h.getcurdir(0), "Sub");  // the name as on disk
    EXPECT_EQ(process_cwd(), tmp / "d/Sub");

    // Another drive's directory changes without moving the process.
    ASSERT_EQ(h.chdir("E:\\DEEP\\er"), host::OK);
    EXPECT_EQ(*h.getcurdir(5), "deep\\er");
    EXPECT_EQ(h.getcurdir(27).err, host::E_INVAL);
    EXPECT_EQ(*h.getcurdir(4), "Sub");
    EXPECT_EQ(process_cwd(), tmp / "d/Sub");
    EXPECT_EQ(*h.fullpath("E:x"), "E:\\deep\\er\\x");

    ASSERT_EQ(h.setdrive(4), host::OK);
    EXPECT_EQ(process_cwd(), tmp / "e/deep/er");
    EXPECT_EQ(*h.fullpath("x"), "E:\\deep\\er\\x");
    ASSERT_EQ(h.chdir(".."), host::OK);
    EXPECT_EQ(*h.getcurdir(0), "deep");
    ASSERT_EQ(h.setdrive(3), host::OK);
    EXPECT_EQ(process_cwd(), tmp / "d/Sub");

    EXPECT_EQ(h.chdir("D:\\missing"), host::E_NOENT);
    EXPECT_EQ(h.chdir("D:\\file"), host::E_NOTDIR);
    EXPECT_EQ(*h.getcurdir(0), "Sub");
}

TEST_F(Paths, InitialDriveAndDirectoryComeFromTheProcess)
{
    ASSERT_EQ(::mkdir((tmp / "KBBS").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((tmp / "KBBS/XTRN").c_str(), 0777), 0);
    guard.map('D', tmp.path);
    ASSERT_EQ(::chdir((tmp / "KBBS/XTRN").c_str()), 0);
    host::posix::reset_current_dirs();
    EXPECT_EQ(h.getdrive(), 3);
    EXPECT_EQ(*h.getcurdir(0), "KBBS\\XTRN");
    EXPECT_EQ(*h.getcurdir(4), "KBBS\\XTRN");
    EXPECT_EQ(*h.fullpath("NODE.DAB"), "D:\\KBBS\\XTRN\\NODE.DAB");
}

}  // namespace
