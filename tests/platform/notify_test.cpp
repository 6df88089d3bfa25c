// The event wait on the virtual clock: a watched file that gains content ends
// it at the moment of the write, a key ends it, and everything else (the
// node's own emptying, an open that writes nothing, other files of the
// directory, notification switched off) leaves it to run to its end.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake_host.h"
#include "platform/posix.h"
#include "tests/platform/tmpdir.h"
#include "tests/support/host_calls.h"

namespace {

using host::FakeHost;
using host::Wake;

// Appends as another node's copy does: its own open, write, close.
void append(const std::string& hp, const std::string& text)
{
    int fd = ::open(hp.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Empties a file as its owner does: through the host, under its lock.
void empty_own(const std::string& dos)
{
    host::Result<int> h = host::sys().open(dos, host::RDWR, host::Share::DenyAll);
    ASSERT_TRUE(h);
    EXPECT_EQ(host::sys().chsize(*h, 0), host::OK);
    EXPECT_EQ(host::sys().close(*h), host::OK);
}

struct WaitCase {
    const char* name;
    bool queue_exists;  // N001.MRX is there (with text already seen) before the wait
    std::function<void(const mxtest::TempDir&)> at_300ms;  // what happens 300 ms into the wait
    Wake expected;
    std::uint64_t ends_at;  // virtual ms at which the wait ends
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(EventWait, EndsOnlyWhenTheWatchedFileGainsContent)
{
    const WaitCase& c = GetParam();
    mxtest::TempDir dir;
    std::filesystem::create_directory(dir / "MSGS");
    FakeHost f;
    if (c.queue_exists) append(dir / "N001.MRX", "old\r\n");
    ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX"), dir.dos("MSGS/N001.MSG")}));
    f.at(300, [&] { c.at_300ms(dir); });
    EXPECT_EQ(f.wait_event(1000, true), c.expected);
    EXPECT_EQ(f.ms, c.ends_at);
    EXPECT_EQ(f.take_change(), c.expected == Wake::Change);
    EXPECT_FALSE(f.take_change());
}

const WaitCase WAIT_CASES[] = {
    {"AppendToTheQueue", true, [](const auto& d) { append(d / "N001.MRX", "hi\r\n"); }, Wake::Change, 300},
    {"QueueCreatedWithText", false, [](const auto& d) { append(d / "N001.MRX", "hi\r\n"); }, Wake::Change, 300},
    {"QueueCreatedUnderAnotherCase", false, [](const auto& d) { append(d / "n001.mrx", "hi\r\n"); }, Wake::Change, 300},
    {"QueueCreatedEmpty", false,
     [](const auto& d) {
         int fd = ::open((d / "N001.MRX").c_str(), O_WRONLY | O_CREAT, 0666);
         ::close(fd);
     },
     Wake::Timeout, 1000},
    {"OwnEmptying", true, [](const auto& d) { empty_own(d.dos("N001.MRX")); }, Wake::Timeout, 1000},
    {"OpenForWritingThatWritesNothing", true,
     [](const auto& d) {
         int fd = ::open((d / "N001.MRX").c_str(), O_RDWR);
         ::close(fd);
     },
     Wake::Timeout, 1000},
    {"AnotherNodesQueue", false, [](const auto& d) { append(d / "N002.MRX", "hi\r\n"); }, Wake::Timeout, 1000},
    {"NodeMessageFileCreated", false, [](const auto& d) { append(d / "MSGS/N001.MSG", "page\r\n"); }, Wake::Change,
     300},
};

INSTANTIATE_TEST_SUITE_P(Notify, EventWait, ::testing::ValuesIn(WAIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class Notify : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(dir / "MSGS"); }
    mxtest::TempDir dir;
};

TEST_F(Notify, KeyEndsTheWaitWhenItComes)
{
    FakeHost f;
    f.watch_files({dir.dos("N001.MRX")});
    f.type_at(250, "k");
    EXPECT_EQ(f.wait_event(1000, true), Wake::Input);
    EXPECT_EQ(f.ms, 250u);
    EXPECT_EQ(f.wait_event(1000, false), Wake::Input);  // still waiting to be read
    EXPECT_EQ(f.key_poll(), 'k');
    EXPECT_EQ(f.wait_event(100, false), Wake::Timeout);
    EXPECT_EQ(f.ms, 350u);
}

// Without `changes` (the line editor) a file's news waits for a later wait.
TEST_F(Notify, ChangesOnlyEndAWaitThatAsksForThem)
{
    FakeHost f;
    ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
    f.at(100, [&] { append(dir / "N001.MRX", "hi\r\n"); });
    EXPECT_EQ(f.wait_event(500, false), Wake::Timeout);
    EXPECT_EQ(f.ms, 500u);
    EXPECT_EQ(f.wait_event(500, true), Wake::Change);
    EXPECT_EQ(f.ms, 500u);
}

TEST_F(Notify, SwitchedOffNothingButTheClockEndsTheWait)
{
    FakeHost f;
    f.notify = false;
    EXPECT_FALSE(f.watch_files({dir.dos("N001.MRX")}));
    EXPECT_FALSE(f.notify_reliable());
    f.at(100, [&] { append(dir / "N001.MRX", "hi\r\n"); });
    EXPECT_EQ(f.wait_event(500, true), Wake::Timeout);
    EXPECT_EQ(f.ms, 500u);
}

TEST_F(Notify, SwitchedOffByTheSysop)
{
    FakeHost f;
    setenv("DOSNOTIFY", "off", 1);
    EXPECT_FALSE(f.watch_files({dir.dos("N001.MRX")}));
    unsetenv("DOSNOTIFY");
    EXPECT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
    EXPECT_TRUE(f.notify_reliable());
}

// The watch follows the caller: the file of the channel left no longer
// counts, the one of the channel entered does.
TEST_F(Notify, WatchesMoveWithTheFilesNamed)
{
    std::filesystem::create_directory(dir / "1CHAN");
    FakeHost f;
    ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
    ASSERT_TRUE(f.watch_files({dir.dos("1CHAN/N001.MRX")}));
    f.at(100, [&] { append(dir / "N001.MRX", "old channel\r\n"); });
    f.at(200, [&] { append(dir / "1CHAN/N001.MRX", "new channel\r\n"); });
    EXPECT_EQ(f.wait_event(1000, true), Wake::Change);
    EXPECT_EQ(f.ms, 200u);
}

// A file removed and created again under the same name is watched anew;
// its owner's removal itself is no news.
TEST_F(Notify, QueueRemovedAndCreatedAgainIsWatchedAgain)
{
    FakeHost f;
    append(dir / "N001.MRX", "x");
    ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
    f.at(100, [&] { ::unlink((dir / "N001.MRX").c_str()); });
    EXPECT_EQ(f.wait_event(300, true), Wake::Timeout);
    f.at(400, [&] { append(dir / "N001.MRX", "again\r\n"); });
    EXPECT_EQ(f.wait_event(300, true), Wake::Change);
    EXPECT_EQ(f.ms, 400u);
}

// What a pass could not take is known to be there, so that the idle pass
// tries it again at the cadence instead of sleeping.
TEST_F(Notify, ContentLeftInAWatchedFileIsKnown)
{
    FakeHost f;
    ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
    EXPECT_FALSE(f.watched_hold_content());
    append(dir / "N001.MRX", "hi\r\n");
    EXPECT_TRUE(f.watched_hold_content());
    EXPECT_TRUE(f.take_change());
    empty_own(dir.dos("N001.MRX"));
    EXPECT_FALSE(f.watched_hold_content());
    EXPECT_FALSE(f.take_change());
}

// Reports about a watched file are told from those about the other files
// of its directory: the wait pauses for the others (a burst of them costs a
// few wake-ups), not for a queue of this node's created empty, whose text
// follows at once; and a write to a file already there reports nothing
// unless the file is watched.
TEST_F(Notify, ReportsAreToldByTheFileTheyName)
{
    FakeHost f;
    ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
    struct Step {
        const char* what;
        std::function<void()> act;
        bool events, ours, change;
    };
    const Step steps[] = {
        {"another node's queue created", [&] { append(dir / "N002.MRX", "hi\r\n"); }, true, false, false},
        {"another node's queue written again", [&] { append(dir / "N002.MRX", "hi\r\n"); }, false, false, false},
        {"the queue created empty", [&] { ::close(::open((dir / "N001.MRX").c_str(), O_WRONLY | O_CREAT, 0666)); },
         true, true, false},
        {"the queue written", [&] { append(dir / "N001.MRX", "hi\r\n"); }, true, true, true},
    };
    for (const Step& s : steps) {
        s.act();
        host::posix::Watcher::Drain d = host::posix::watcher().drain();
        EXPECT_EQ(d.events, s.events) << s.what;
        EXPECT_EQ(d.ours, s.ours) << s.what;
        EXPECT_EQ(d.change, s.change) << s.what;
    }
}

// A sender creates the queue at any moment while the watches are put in
// place (at start-up, after a move, after the node removed its own empty
// queue): whichever watch call it follows, its text is reported at once and
// the wait does not run to its ceiling.
TEST_F(Notify, QueueCreatedWhileTheWatchesArePutInPlaceIsReported)
{
    static int calls = 0, create_after = 0;
    static std::string queue;
    queue = dir / "N001.MRX";
    mxtest::WatchWindow window([](const std::string&) {
        if (++calls == create_after) ::close(::open(queue.c_str(), O_WRONLY | O_CREAT, 0666));
    });
    for (bool after_removal : {false, true}) {
        for (create_after = 1; create_after <= 3; ++create_after) {
            FakeHost f;
            ::unlink(queue.c_str());
            if (after_removal) {
                append(queue, "seen\r\n");
                ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
                ::unlink(queue.c_str());  // the node's own removal of its empty queue
                calls = 0;
                host::posix::watcher().drain();  // re-arms
            } else {
                calls = 0;
                ASSERT_TRUE(f.watch_files({dir.dos("N001.MRX")}));
            }
            append(queue, "hi\r\n");  // the sender's text
            EXPECT_EQ(f.wait_event(30000, true), Wake::Change) << after_removal << " " << create_after;
            EXPECT_EQ(f.ms, 0u) << after_removal << " " << create_after;
        }
    }
}

struct RemakeCase {
    const char* name;
    const char* file;  // watched, below the directory that is made anew
    bool exists;  // the file is there (watched itself) before
    bool moved;  // the directory is moved away rather than removed
};

void PrintTo(const RemakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DirectoryMadeAnew : public Notify, public ::testing::WithParamInterface<RemakeCase> {};

// A watched directory removed (or moved away) and made anew, as a
// maintenance job does with MSGS: the watches follow the name, and what
// arrives in the new directory is reported; while it is missing the
// watches are not reliable, so that the passes keep the cadence.
TEST_P(DirectoryMadeAnew, KeepsReportingWhatArrives)
{
    const RemakeCase& c = GetParam();
    const std::filesystem::path file = dir / c.file;
    const std::filesystem::path sub = file.parent_path();
    std::filesystem::create_directories(sub);
    if (c.exists) append(file, "old\r\n");
    FakeHost f;
    ASSERT_TRUE(f.watch_files({dir.dos(c.file)}));
    f.at(100, [&] {
        if (c.moved)
            std::filesystem::rename(sub, sub.string() + ".OLD");
        else
            std::filesystem::remove_all(sub);
    });
    EXPECT_EQ(f.wait_event(150, true), Wake::Timeout);
    EXPECT_FALSE(f.notify_reliable()) << "missing for now";
    f.at(200, [&] { std::filesystem::create_directory(sub); });
    f.at(300, [&] {
        if (c.moved) append(sub.string() + ".OLD/" + file.filename().string(), "to the old one\r\n");
    });
    f.at(400, [&] { append(file, "new\r\n"); });
    EXPECT_EQ(f.wait_event(30000, true), Wake::Change);
    EXPECT_EQ(f.ms, 400u);
    EXPECT_TRUE(f.notify_reliable());
}

INSTANTIATE_TEST_SUITE_P(Notify, DirectoryMadeAnew,
                         ::testing::Values(RemakeCase{"MessagesRemoved", "MSGS/N001.MSG", false, false},
                                           RemakeCase{"MessagesMoved", "MSGS/N001.MSG", false, true},
                                           RemakeCase{"ChannelWithQueueRemoved", "1CHAN/N001.MRX", true, false},
                                           RemakeCase{"ChannelWithQueueMoved", "1CHAN/N001.MRX", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
