// The look at the watched files where no change is reported: it finds what
// another process did to them (an append, a file made or removed, the
// directory removed and made anew under the handle it holds), finds nothing
// in other nodes' files, and costs one status call for a directory whose
// watched files are missing and one for each file that is there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake_host.h"
#include "platform/posix.h"
#include "tests/platform/tmpdir.h"
#include "tests/support/host_calls.h"

namespace {

using host::FakeHost;
namespace fs = std::filesystem;

// Appends as another node's copy does, in a process of its own.
void append_elsewhere(const std::string& hp, const std::string& text)
{
    ASSERT_EQ(mxtest::in_child([&] {
                  const int fd = ::open(hp.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
                  if (fd < 0) return 1;
                  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                  ::close(fd);
                  return whole ? 0 : 2;
              }),
              0);
}

struct LookCase {
    const char* name;
    bool queue_exists;  // N001.MRX is there before the looks
    std::function<void(const mxtest::TempDir&)> meanwhile;  // what another process does between two looks
    bool queue_look;  // the look at the queue alone finds a change
    bool full_look;  // the look at every file finds one
};

void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.name;
}

class Look : public ::testing::TestWithParam<LookCase> {};

TEST_P(Look, FindsWhatChangedInTheWatchedFilesAlone)
{
    const LookCase& c = GetParam();
    for (const bool all : {false, true}) {
        mxtest::TempDir dir;
        fs::create_directory(dir / "MSGS");
        if (c.queue_exists) append_elsewhere(dir / "N001.MRX", "old\r\n");
        FakeHost f;
        f.notify = false;
        EXPECT_FALSE(f.watch_files({dir.dos("N001.MRX"), dir.dos("MSGS/N001.MSG"), dir.dos("MSGS/0001.MSG")}));
        const std::size_t count = all ? SIZE_MAX : 1;
        EXPECT_TRUE(f.watched_changed(count)) << "the first look counts as a change";
        EXPECT_FALSE(f.watched_changed(count)) << "nothing happened";
        c.meanwhile(dir);
        EXPECT_EQ(f.watched_changed(count), all ? c.full_look : c.queue_look) << (all ? "every file" : "the queue");
        EXPECT_FALSE(f.watched_changed(count)) << "seen once";
    }
}

const LookCase LOOK_CASES[] = {
    {"AppendToTheQueue", true, [](const auto& d) { append_elsewhere(d / "N001.MRX", "hi\r\n"); }, true, true},
    {"QueueMadeByAnotherProcess", false, [](const auto& d) { append_elsewhere(d / "N001.MRX", "hi\r\n"); }, true, true},
    {"QueueMadeEmpty", false, [](const auto& d) { append_elsewhere(d / "N001.MRX", ""); }, true, true},
    {"QueueRemoved", true, [](const auto& d) { fs::remove(d / "N001.MRX"); }, true, true},
    {"AnotherNodesQueueMade", false, [](const auto& d) { append_elsewhere(d / "N002.MRX", "hi\r\n"); }, false, false},
    {"AnotherNodesQueueAppended", true, [](const auto& d) { append_elsewhere(d / "N002.MRX", "hi\r\n"); }, false,
     false},
    {"NodeMessageFileMade", false, [](const auto& d) { append_elsewhere(d / "MSGS/N001.MSG", "page\r\n"); }, false,
     true},
    {"UserMessageFileMade", true, [](const auto& d) { append_elsewhere(d / "MSGS/0001.MSG", "mail\r\n"); }, false,
     true},
    {"MessageDirectoryMadeAnewWithAMessage", false,
     [](const auto& d) {
         fs::remove_all(d / "MSGS");
         fs::create_directory(d / "MSGS");
         append_elsewhere(d / "MSGS/N001.MSG", "page\r\n");
     },
     false, true},
};

INSTANTIATE_TEST_SUITE_P(Looks, Look, ::testing::ValuesIn(LOOK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The calls a look makes, counted through the table of POSIX calls.
struct Counted {
    static inline int calls = 0;
    mxtest::CallsGuard guard;
    Counted()
    {
        calls = 0;
        host::posix::os.fstat = [](int fd, struct stat* st) { return ++calls, host::posix::real_calls.fstat(fd, st); };
        host::posix::os.fstatat = [](int dfd, const char* name, struct stat* st, int flags) {
            return ++calls, host::posix::real_calls.fstatat(dfd, name, st, flags);
        };
        host::posix::os.stat = [](const char* path, struct stat* st) {
            return ++calls, host::posix::real_calls.stat(path, st);
        };
        host::posix::os.lstat = [](const char* path, struct stat* st) {
            return ++calls, host::posix::real_calls.lstat(path, st);
        };
        host::posix::os.open = [](const char* path, int flags, mode_t mode) {
            return ++calls, host::posix::real_calls.open(path, flags, mode);
        };
        host::posix::os.openat = [](int dfd, const char* name, int flags, mode_t mode) {
            return ++calls, host::posix::real_calls.openat(dfd, name, flags, mode);
        };
        host::posix::os.opendir = [](const char* path) { return ++calls, host::posix::real_calls.opendir(path); };
    }
};

TEST(Look, CostsAStatusCallForEachDirectoryOfMissingFilesAndEachFileThere)
{
    struct Cost {
        bool queue, node_msg, user_msg;  // which files are there
        int queue_look, full_look;  // calls of a look at the queue alone, at every file
    } costs[] = {
        {false, false, false, 1, 2},  // each directory's status
        {true, false, false, 1, 2},  // the queue's status; MSGS's
        {false, true, true, 1, 3},  // the chat directory's; each message file's
        {true, true, false, 1, 3},  // the queue's; N001.MSG's and MSGS's for 0001.MSG
    };
    for (const Cost& c : costs) {
        mxtest::TempDir dir;
        fs::create_directory(dir / "MSGS");
        if (c.queue) append_elsewhere(dir / "N001.MRX", "");
        if (c.node_msg) append_elsewhere(dir / "MSGS/N001.MSG", "");
        if (c.user_msg) append_elsewhere(dir / "MSGS/0001.MSG", "");
        FakeHost f;
        f.notify = false;
        EXPECT_FALSE(f.watch_files({dir.dos("N001.MRX"), dir.dos("MSGS/N001.MSG"), dir.dos("MSGS/0001.MSG")}));
        EXPECT_TRUE(f.watched_changed(SIZE_MAX));  // the directories opened, the first state taken
        Counted counted;
        for (int i = 0; i < 5; ++i) {
            Counted::calls = 0;
            EXPECT_FALSE(f.watched_changed(1));
            EXPECT_EQ(Counted::calls, c.queue_look) << c.queue << c.node_msg << c.user_msg;
            Counted::calls = 0;
            EXPECT_FALSE(f.watched_changed(SIZE_MAX));
            EXPECT_EQ(Counted::calls, c.full_look) << c.queue << c.node_msg << c.user_msg;
        }
    }
}

// A look that cannot be made (the directory is gone) counts as a change,
// each time, so that the full pass finds out why; once the directory is
// back the look is cheap again.
TEST(Look, AMissingDirectoryIsAChangeUntilItIsBack)
{
    mxtest::TempDir dir;
    fs::create_directory(dir / "SUB");
    FakeHost f;
    f.notify = false;
    EXPECT_FALSE(f.watch_files({dir.dos("SUB/N001.MRX")}));
    EXPECT_TRUE(f.watched_changed(1));
    EXPECT_FALSE(f.watched_changed(1));
    fs::remove(dir / "SUB");
    EXPECT_TRUE(f.watched_changed(1)) << "removed under the held handle";
    EXPECT_TRUE(f.watched_changed(1)) << "still missing";
    fs::create_directory(dir / "SUB");
    EXPECT_FALSE(f.watched_changed(1)) << "opened anew, and the queue is not there";
    append_elsewhere(dir / "SUB/N001.MRX", "hi\r\n");
    EXPECT_TRUE(f.watched_changed(1)) << "the queue made in the new directory";
}

// A watched file that goes and another that comes in the same directory
// between two looks: both are seen, and the one that came is looked at
// from then on (a later append to it is a change too).
TEST(Look, AFileThatGoesDoesNotHideOneThatCameInTheSameDirectory)
{
    mxtest::TempDir dir;
    fs::create_directory(dir / "MSGS");
    append_elsewhere(dir / "MSGS/N001.MSG", "page\r\n");
    FakeHost f;
    f.notify = false;
    EXPECT_FALSE(f.watch_files({dir.dos("N001.MRX"), dir.dos("MSGS/N001.MSG"), dir.dos("MSGS/0001.MSG")}));
    EXPECT_TRUE(f.watched_changed(SIZE_MAX));
    EXPECT_FALSE(f.watched_changed(SIZE_MAX));
    fs::remove(dir / "MSGS/N001.MSG");
    append_elsewhere(dir / "MSGS/0001.MSG", "mail\r\n");
    EXPECT_TRUE(f.watched_changed(SIZE_MAX));
    EXPECT_FALSE(f.watched_changed(SIZE_MAX)) << "seen once";
    append_elsewhere(dir / "MSGS/0001.MSG", "more mail\r\n");
    EXPECT_TRUE(f.watched_changed(SIZE_MAX)) << "the file that came is looked at";
}

}  // namespace
