// Whole visits in-process, from murmurex_main to the end, on the fake host's
// virtual clock: the start-up's refusals, the time-left warnings, the end
// after inactivity, and the leave procedure undoing only what was done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bbs/bbs.h"
#include "chat/murmurex.h"
#include "platform/fake_host.h"
#include "tests/chat/door_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/exit_code.h"
#include "tests/support/host_calls.h"
#include "tests/support/kit_reset.h"

namespace fs = std::filesystem;

namespace {

std::vector<bbs::NodeConf> two_nodes()
{
    std::vector<bbs::NodeConf> nodes(2);
    nodes[0].user = 1;
    nodes[1].user = 2;
    return nodes;
}

// Ann on node 1 of a two-node BBS; Bob's node has no chat running, but an
// ON file in the main channel, so that what Ann's chat queues for the
// channel lands in his queue file.
class Visit : public DoorTest {
protected:
    Visit() : DoorTest({{"Ann", 20, 'F'}, {"Bob", 20, 'M'}}, two_nodes())
    {
        mxtest::write_file(b.channel() + "/ON.2", "Bob\r\n20");
    }
    void configure(int node, void (*change)(bbs::NodeConf&))
    {
        change(b.nodes[static_cast<std::size_t>(node - 1)]);
        b.write_node(node);
    }
    std::string bob_queue() { return b.queue(2).value_or(""); }
};

const char ARRIVAL[] = "\1h\1gAnn \1n\1ghas entered.\r\n";
const char DEPARTURE[] = "\1h\1gAnn \1n\1ghas left.\r\n";

// The texts between a line break and the prompt that the main loop showed
// for the time left, in order.
std::vector<std::string> warnings(const std::string& out)
{
    std::vector<std::string> found;
    for (std::size_t at = out.find("\r\nYou only have "); at != std::string::npos;
         at = out.find("\r\nYou only have ", at + 1)) {
        std::size_t end = out.find("\r\n:", at + 2);
        found.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end + 3 - at));
    }
    return found;
}

}  // namespace

TEST_F(Visit, WithoutKbbsnodeNothingStarts)
{
    unsetenv("KBBSNODE");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.std_out, "\nKBBSNODE environment variable must be set\n");
    EXPECT_EQ(fake.out, "");
    EXPECT_FALSE(mxtest::file_exists(b.home + "/ROOMS.LST"));
}

class NodeDirectory : public Visit, public ::testing::WithParamInterface<const char*> {};

TEST_P(NodeDirectory, GetsItsBackslash)
{
    setenv("KBBSNODE", (b.root + GetParam()).c_str(), 1);
    fake.type("x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::string(node_dir), b.root + "/node1\\");
    EXPECT_EQ(bob_queue(), std::string(ARRIVAL) + DEPARTURE);
}

INSTANTIATE_TEST_SUITE_P(Kbbsnode, NodeDirectory, ::testing::Values("/node1", "/node1\\"), [](const auto& info) {
    return std::string(std::string_view(info.param).ends_with('\\') ? "with" : "without") + "_final_backslash";
});

TEST_F(Visit, TooLongNodeDirectoryIsRefused)
{
    setenv("KBBSNODE", std::string(200, 'n').c_str(), 1);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fake.std_out, "\nKBBSNODE environment variable is too long\n");
}

// Ten minutes to go: a warning at five, four, three, two minutes and at the
// last minute, each once, then the end of the session when time is up.
TEST_F(Visit, TimeLeftWarningsEachOnceThenTimeIsUp)
{
    configure(1, [](bbs::NodeConf& c) { c.timeleft = 310; });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(warnings(fake.out),
              (std::vector<std::string>{
                  "\r\nYou only have 5 minutes left.\r\n:",
                  "\r\nYou only have 4 minutes left.\r\n:",
                  "\r\nYou only have 3 minutes left.\r\n:",
                  "\r\nYou only have 2 minutes left.\r\n:",
                  "\r\nYou only have 1 minute left.\r\n:",
              }));
    EXPECT_TRUE(ends_with(fake.out, ":\nTime's up.\n"));
    EXPECT_EQ(bob_queue(), std::string(ARRIVAL) + DEPARTURE);
}

// The loop sleeps between the times it has something to do, yet each
// warning comes within the two ticks of a pass after its second begins, as
// with a pass every two ticks.
TEST_F(Visit, WarningsComeAtTheirSecondsWhileTheLoopSleeps)
{
    configure(1, [](bbs::NodeConf& c) { c.timeleft = 310; });
    std::vector<std::uint64_t> shown_at;
    int polls = 0;
    fake.on_poll = [&] {
        ++polls;
        if (warnings(fake.out).size() > shown_at.size()) shown_at.push_back(fake.ms);
    };
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(shown_at.size(), 5u);
    const std::uint64_t due_s[] = {10, 70, 130, 190, 250};  // 300, 240, 180, 120 and 60 seconds left
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_GE(shown_at[i], due_s[i] * 1000) << "warning " << i;
        EXPECT_LE(shown_at[i], due_s[i] * 1000 + 110) << "warning " << i;
    }
    EXPECT_LT(polls, 100);  // a pass every two ticks would have polled about 5600 times
    EXPECT_TRUE(ends_with(fake.out, ":\nTime's up.\n"));
}

struct Arrival {
    const char* name;
    bool notify;
    std::uint64_t earliest, latest;  // virtual ms at which Bob's line is shown
};

void PrintTo(const Arrival& a, std::ostream* os)
{
    *os << a.name;
}

class Sleeping : public Visit, public ::testing::WithParamInterface<Arrival> {};

// Bob's line lands in Ann's queue 5 s into her visit, while her loop sleeps
// (she is a sysop: nothing is due on the clock).  With notification the
// pass follows the write at once; without it, the next pass of the cadence
// shows it.
TEST_P(Sleeping, LineQueuedMeanwhileIsShown)
{
    fake.notify = GetParam().notify;
    b.users[0].level = 90;
    std::uint64_t shown_at = 0;
    fake.at(5000, [&] { mxtest::write_file(b.channel() + "/N001.MRX", "\1_\1n\1gFrom Bob\1h\1c: \1whi Ann\r\n"); });
    fake.on_poll = [&] {
        if (!shown_at && fake.out.find(":\r\nFrom Bob: hi Ann\r\n") != std::string::npos) shown_at = fake.ms;
    };
    fake.type_at(20000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_GE(shown_at, GetParam().earliest);
    EXPECT_LE(shown_at, GetParam().latest);
    EXPECT_NE(fake.out.find(":\r\nFrom Bob: hi Ann\r\n:x\r\n"), std::string::npos) << bbs::visible(fake.out);
    EXPECT_FALSE(b.queue(1).has_value());  // emptied, and gone when Ann left
}

INSTANTIATE_TEST_SUITE_P(Visit, Sleeping,
                         ::testing::Values(Arrival{"Notified", true, 5000, 5000},
                                           Arrival{"Cadence", false, 5001, 5110}),
                         [](const auto& info) { return std::string(info.param.name); });

// Text lands while Ann's loop sleeps, and its message bit is set in her
// NODE.DAB record.  Bob's chat sets the bit before it closes her queue, so
// the close wakes her loop with the bit already set: the text and the prompt
// go out, the bit is cleared, and the next wait sleeps until the key.  The
// BBS sets the bit of a node message after it wrote the file: the next wait
// lasts the cadence's two ticks, after which the bit is clear and the loop
// sleeps again.
struct Landing {
    const char* name;
    bool node_message;  // the BBS's, else a chat line in the queue
};

class SleepingLoop : public Visit, public ::testing::WithParamInterface<Landing> {};

TEST_P(SleepingLoop, ALineCostsOneWaitAndAMessageOfTheBbsTwo)
{
    const bool bbs_message = GetParam().node_message;
    b.users[0].level = 90;  // nothing due on the clock
    const std::uint64_t queued = 5000;
    auto set_bit = [&] {
        bbs::Record r = b.record(1);
        r.misc |= 0x0800;
        b.set_record(1, r);
    };
    fake.at(queued, [&] {
        if (bbs_message) {
            mxtest::write_file(b.node_msg(1), "\1n\1gpage from the sysop\r\n");
        } else {
            set_bit();
            mxtest::write_file(b.channel() + "/N001.MRX", "\1_\1n\1gFrom Bob\1h\1c: \1whi Ann\r\n");
        }
    });
    if (bbs_message) fake.at(queued + 1, set_bit);
    struct Wait {
        std::uint64_t at;
        unsigned request;
        std::string shown;
        bool bit;
    };
    std::vector<Wait> waits;  // from the write on
    fake.on_wait = [&](unsigned n) {
        if (fake.ms >= queued) waits.push_back({fake.ms, n, fake.out, (b.record(1).misc & 0x0800) != 0});
    };
    fake.type_at(20000, "x\r");
    EXPECT_EQ(run(), 0);
    ASSERT_GE(waits.size(), 1u);
    EXPECT_EQ(waits[0].at, queued);
    EXPECT_TRUE(ends_with(waits[0].shown, bbs_message ? ":\r\npage from the sysop\r\n:" : ":\r\nFrom Bob: hi Ann\r\n:"))
        << bbs::visible(waits[0].shown);
    std::size_t asleep = 0;  // the wait that lasts until the key
    if (bbs_message) {
        ASSERT_GE(waits.size(), 2u);
        const std::uint64_t second_tick =
            ((queued * 1000 / host::TICK_US + 2) * host::TICK_US + 999) / 1000;  // its first ms
        EXPECT_EQ(waits[1].at, second_tick);
        asleep = 1;
    }
    EXPECT_FALSE(waits[asleep].bit);
    EXPECT_GT(waits[asleep].request, 110u);  // asleep until the key
    for (std::size_t i = asleep + 1; i < waits.size(); ++i)
        EXPECT_GE(waits[i].at, 20000u) << "woken before the key came";
}

INSTANTIATE_TEST_SUITE_P(Visit, SleepingLoop,
                         ::testing::Values(Landing{"ChatLine", false}, Landing{"NodeMessage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without notification every wait is for the next tick, two a pass, as the
// cadence has always been.
TEST_F(Visit, WithoutNotificationEveryWaitIsForTheNextTick)
{
    fake.notify = false;
    std::vector<std::pair<std::uint64_t, unsigned>> waits;
    fake.on_wait = [&](unsigned n) {
        if (fake.ms >= 5000 && fake.ms < 6000) waits.emplace_back(fake.ms, n);
    };
    fake.type_at(6000, "x\r");
    EXPECT_EQ(run(), 0);
    ASSERT_GE(waits.size(), 18u);
    ASSERT_LE(waits.size(), 19u);
    for (const auto& [at, request] : waits) {
        EXPECT_LE(request, 55u) << "at " << at;
        EXPECT_EQ(at, ((at * 1000 / host::TICK_US) * host::TICK_US + 999) / 1000) << "not at a tick";
    }
}

// The door's calls of the file system while counting is on, through the
// table of POSIX calls: all of them, the locks of node 1's NODE.DAB record,
// and the full passes (each looks up node 1's message file once by its
// path).
struct FileCalls {
    static inline bool counting = false;
    static inline int calls = 0, record_locks = 0, passes = 0;
    mxtest::CallsGuard guard;
    FileCalls()
    {
        counting = false;
        calls = record_locks = passes = 0;
        namespace px = host::posix;
        px::os.fstat = [](int fd, struct stat* st) { return count(), px::real_calls.fstat(fd, st); };
        px::os.fstatat = [](int d, const char* n, struct stat* st, int fl) {
            return count(), px::real_calls.fstatat(d, n, st, fl);
        };
        px::os.stat = [](const char* p, struct stat* st) { return count(), px::real_calls.stat(p, st); };
        px::os.lstat = [](const char* p, struct stat* st) {
            const std::string path = p;
            if (counting && path.size() >= 8 && path.compare(path.size() - 8, 8, "N001.MSG") == 0) ++passes;
            return count(), px::real_calls.lstat(p, st);
        };
        px::os.open = [](const char* p, int fl, mode_t m) { return count(), px::real_calls.open(p, fl, m); };
        px::os.openat = [](int d, const char* n, int fl, mode_t m) {
            return count(), px::real_calls.openat(d, n, fl, m);
        };
        px::os.opendir = [](const char* p) { return count(), px::real_calls.opendir(p); };
        px::os.pread = [](int fd, void* b, size_t n, off_t off) {
            return count(), px::real_calls.pread(fd, b, n, off);
        };
        px::os.pwrite = [](int fd, const void* b, size_t n, off_t off) {
            return count(), px::real_calls.pwrite(fd, b, n, off);
        };
        px::os.fcntl_lock = [](int fd, int cmd, struct flock* l) {
            count();
            if (counting && cmd == F_OFD_SETLK && l->l_type == F_WRLCK && l->l_start == 0 && l->l_len == 15 &&
                mxtest::fd_path(fd).find("NODE.DAB") != std::string::npos)
                ++record_locks;
            return px::real_calls.fcntl_lock(fd, cmd, l);
        };
    }
    static void count()
    {
        if (counting) ++calls;
    }
};

// Without notification (a network file system) a quiet tick looks at the
// queue, and every eighth at the message files too, for one call each; the
// full pass, which reads NODE.DAB's record once, follows a line queued by
// another node on the tick after, and without one comes every 10 s.
TEST_F(Visit, WithoutNotificationATickCostsACallAndALineIsShownOnTheTickAfter)
{
    b.users[0].level = 90;  // nothing due on the clock
    fake.notify = false;
    FileCalls files;
    struct Window {
        std::uint64_t from, to;
        int calls = 0, record_locks = 0, passes = 0;
    };
    // quiet; the line queued at 8000; quiet again until the 10 s without a
    // change are up; the full pass at their end.
    std::vector<Window> windows = {{1000, 7900}, {7900, 8300}, {8300, 18000}, {18000, 18600}};
    for (Window& w : windows) {
        fake.at(w.from, [&] {
            FileCalls::calls = FileCalls::record_locks = FileCalls::passes = 0;
            FileCalls::counting = true;
        });
        fake.at(w.to - 1, [&] {
            w.calls = FileCalls::calls;
            w.record_locks = FileCalls::record_locks;
            w.passes = FileCalls::passes;
            FileCalls::counting = false;
        });
    }
    fake.at(8000, [&] { mxtest::write_file(b.channel() + "/N001.MRX", "\1_\1n\1gFrom Bob\1h\1c: \1whi Ann\r\n"); });
    std::uint64_t shown_at = 0;
    fake.on_wait = [&](unsigned) {
        if (!shown_at && fake.out.find("hi Ann") != std::string::npos) shown_at = fake.ms;
    };
    fake.type_at(20000, "x\r");
    EXPECT_EQ(run(), 0);
    const double quiet_ticks = (7900 - 1000) * 1000.0 / host::TICK_US;
    EXPECT_EQ(windows[0].passes, 0);
    EXPECT_GE(windows[0].calls, quiet_ticks * 1.125 - 2) << "the queue's directory each tick, MSGS each eighth";
    EXPECT_LE(windows[0].calls, quiet_ticks * 1.125 + 2);
    EXPECT_GE(shown_at, 8000u);
    EXPECT_LE(shown_at, 8000u + 55) << "shown on the tick after it was queued";
    EXPECT_GE(windows[1].passes, 1);
    EXPECT_EQ(windows[2].passes, 0);
    EXPECT_GE(windows[3].passes, 1) << "the full pass after 10 s";
    for (const Window& w : windows) EXPECT_EQ(w.record_locks, w.passes) << "the record read once a pass, " << w.from;
}

struct Unlimited {
    int level;
    const char* exempt;
};

class NoWarnings : public Visit, public ::testing::WithParamInterface<Unlimited> {};

TEST_P(NoWarnings, ForSysopsAndCallersExemptFromTheLimit)
{
    b.users[0].level = GetParam().level;
    configure(1, [](bbs::NodeConf& c) { c.timeleft = 200; });
    b.nodes[0].exempt = GetParam().exempt;
    b.write_node(1);
    fake.type_at(260 * 1000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.out.find("You only have"), std::string::npos);
    EXPECT_EQ(fake.out.find("Time's up"), std::string::npos);
    EXPECT_TRUE(ends_with(fake.out, "x\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Callers, NoWarnings, ::testing::Values(Unlimited{90, ""}, Unlimited{20, "T"}),
                         [](const auto& info) {
                             const Unlimited& c = info.param;
                             return "level_" + std::to_string(c.level) + (*c.exempt ? "_exempt_" : "") + c.exempt;
                         });

// A caller who starts a line and then types nothing more is ended after
// 300 seconds; the leave procedure runs once, so the channel reads the
// departure once.
TEST_F(Visit, InactivityEndsTheVisitThroughTheLeaveProcedureOnce)
{
    fake.type_at(1000, "h");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(ends_with(fake.out, ":h\a\a\a\a\a\r\nInactive too long.\r\n"));
    EXPECT_EQ(bob_queue(), std::string(ARRIVAL) + DEPARTURE);
    EXPECT_FALSE(mxtest::file_exists(b.channel() + "/ON.1"));
    EXPECT_FALSE(mxtest::file_exists(b.channel("1")));
    EXPECT_EQ(b.read_home("ROOMS.LST"), "");
}

// What others queued for an earlier visit on this node that was killed (its
// ON file stayed, so they went on queueing) is dropped at start-up, in every
// channel: the next caller, maybe somebody else, never reads it.
TEST_F(Visit, FilesOfAnEarlierVisitAreDroppedWhateverTheirCase)
{
    b.write_home("CHANNELS.DAT", "Main\r\nLounge\r\n");
    fs::create_directories(b.channel("1CHAN"));
    fs::create_directories(b.channel("1"));
    mxtest::write_file(b.channel() + "/N001.MRX", "\1nFrom Bob (whispered to you): psst\r\n");
    mxtest::write_file(b.channel("1CHAN") + "/n001.mrx", "old talk\r\n");  // names in any case
    mxtest::write_file(b.channel("1CHAN") + "/on.1", "Ann\r\n20");
    mxtest::write_file(b.channel("1CHAN") + "/Gone.1", "Ann\r\n20");
    mxtest::write_file(b.channel("1CHAN") + "/ON.2", "Bob\r\n20");
    mxtest::write_file(b.channel("1CHAN") + "/N002.MRX", "for Bob\r\n");
    mxtest::write_file(b.channel("1") + "/N001.MRX", "older talk\r\n");
    mxtest::write_file(b.channel() + "/2CHAN", "a file, not a channel");
    std::optional<std::string> kept;  // Ann's queue while she is in: made anew, empty
    fake.at(500, [&] { kept = b.queue(1); });
    fake.type_at(1000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(kept, std::optional<std::string>(""));
    EXPECT_EQ(fake.out.find("psst"), std::string::npos);
    EXPECT_FALSE(b.queue(1).has_value());
    EXPECT_FALSE(mxtest::file_exists(b.channel("1CHAN") + "/n001.mrx"));
    EXPECT_FALSE(mxtest::file_exists(b.channel("1CHAN") + "/on.1"));
    EXPECT_FALSE(mxtest::file_exists(b.channel("1CHAN") + "/Gone.1"));
    EXPECT_TRUE(mxtest::file_exists(b.channel("1CHAN") + "/ON.2"));
    EXPECT_TRUE(mxtest::file_exists(b.channel("1CHAN") + "/N002.MRX"));
    EXPECT_FALSE(mxtest::file_exists(b.channel("1") + "/N001.MRX"));
    EXPECT_TRUE(mxtest::file_exists(b.channel() + "/2CHAN"));
    EXPECT_EQ(bob_queue(), std::string(ARRIVAL) + DEPARTURE);
}

// The caller's private directory from an earlier visit: a guest still in it
// (Bob, whose record shows him on and whose ON file is there alone) keeps
// his ON file and his queue; a name that spells a node number otherwise than
// the chat writes it is nobody's file and goes, whatever node it seems to
// name.
TEST_F(Visit, PrivateDirectoryKeepsALiveGuestAndDropsOtherSpellings)
{
    fs::remove(b.channel() + "/ON.2");
    fs::create_directories(b.channel("1"));
    mxtest::write_file(b.channel("1") + "/ON.2", "Bob\r\n20");
    mxtest::write_file(b.channel("1") + "/N002.MRX", "for Bob\r\n");
    mxtest::write_file(b.channel("1") + "/ON.02", "Bob\r\n20");
    mxtest::write_file(b.channel("1") + "/GONE.002", "Bob\r\n20");
    mxtest::write_file(b.channel("1") + "/N2.MRX", "for nobody\r\n");
    fake.type_at(1000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(mxtest::read_file(b.channel("1") + "/ON.2"), "Bob\r\n20");
    EXPECT_EQ(b.queue(2, "1"), std::string("for Bob\r\n") + close_marker);
    EXPECT_FALSE(mxtest::file_exists(b.channel("1") + "/ON.02"));
    EXPECT_FALSE(mxtest::file_exists(b.channel("1") + "/GONE.002"));
    EXPECT_FALSE(mxtest::file_exists(b.channel("1") + "/N2.MRX"));
}

// A start-up that fails before the caller was added to ROOMS.LST leaves
// the list alone, also a line with the same name from another node.
TEST_F(Visit, FailureBeforeTheListLeavesItAlone)
{
    b.write_home("ROOMS.LST", "Ann\r\n");
    fs::remove(b.home + "/MURMUREX.CFG");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(ends_with(fake.out, "Quaykit v2.41.\r\nMURMUREX.CFG not found, use MCONFIG to create...\r\n"));
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Ann\r\n");
}

// The ON file cannot be written: the chat reports it and leaves, taking back
// its line in ROOMS.LST and its private directory; nothing was announced.
TEST_F(Visit, FailureAfterTheListTakesTheLineBack)
{
    b.write_home("ROOMS.LST", "Bob\r\n");
    fake.faults.push_back({host::FaultRule::FailOpen, "ON.1", host::E_IO});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\n");
    EXPECT_FALSE(mxtest::file_exists(b.channel("1")));
    EXPECT_EQ(bob_queue(), "");
    EXPECT_EQ(b.read_home("CHANNELS.DAT"), "Main\n");
}

// The move back to the main channel fails while Ann leaves from another
// channel: the failure is reported, the leave procedure is not started
// again, and the ON file is removed where it is.
TEST_F(Visit, FailedMoveBackWhileLeavingIsReportedAndNothingIsLeft)
{
    b.write_home("CHANNELS.DAT", "Main\r\nLounge");
    fake.type_at(1000, "j\r2");
    fake.type_at(5000, "x\r");
    bool armed = false;
    fake.on_poll = [&] {
        if (!armed && fake.ms > 3000) {
            fake.faults.push_back({host::FaultRule::FailRename, "1CHAN", host::E_IO});
            armed = true;
        }
    };
    EXPECT_EQ(run(), 0);
    std::string report = std::string("Error: ") + host::strerr(host::E_IO) + "\n";
    EXPECT_TRUE(ends_with(fake.out, "x\r\n" + report));
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_EQ(b.read_home("ROOMS.LST"), "");
    EXPECT_EQ(bob_queue(), std::string(ARRIVAL) + "\1h\1gAnn \1n\1gleft the channel.\r\n");
}

// A caller who only reads, at the prompt of a busy channel with a screen of
// 24 lines: lines that come in over many idle passes never stop at the
// pause, however many they are; a single delivery longer than the screen
// pauses once, after 23 lines.
struct Delivery {
    const char* name;
    int deliveries;  // one second apart
    int lines;  // in each
};

void PrintTo(const Delivery& d, std::ostream* os)
{
    *os << d.name;
}

class QuietListener : public Visit, public ::testing::WithParamInterface<Delivery> {};

TEST_P(QuietListener, PausesOnlyWhereOneDeliveryFillsTheScreen)
{
    const Delivery d = GetParam();
    configure(1, [](bbs::NodeConf& c) { c.rows = 24; });
    std::string pause_shown = "[Hit a key] ";
    for (int i = 0; i < 12; ++i) pause_shown += "\b \b";
    std::vector<std::string> texts;
    std::string want;
    for (int k = 0, n = 0; k < d.deliveries; ++k) {
        std::string text, shown = "\r\n";  // the line break before a delivery counts too
        for (int j = 0; j < d.lines; ++j, ++n) {
            std::string line = "line " + std::to_string(n + 1) + "\r\n";
            text += line;
            shown += line;
            if (j == 21) shown += pause_shown;
        }
        texts.push_back(text);
        want += shown + ":";
    }
    for (std::size_t k = 0; k < texts.size(); ++k)
        fake.at(1000 * (k + 1), [&, k] { mxtest::write_file(b.channel() + "/N001.MRX", texts[k]); });
    const std::uint64_t end = 1000 * (texts.size() + 2);
    if (d.lines > 22) fake.type_at(end - 500, " ");  // the key for the pause
    fake.type_at(end, "x\r");
    EXPECT_EQ(run(), 0);
    std::size_t at = fake.out.find("\r\nline 1\r\n");
    ASSERT_NE(at, std::string::npos) << bbs::visible(fake.out);
    EXPECT_EQ(bbs::visible(fake.out.substr(at, want.size() + 1)), bbs::visible(want + "x"));
}

INSTANTIATE_TEST_SUITE_P(Screens, QuietListener,
                         ::testing::Values(Delivery{"ThirtyPassesOfOneLine", 30, 1},
                                           Delivery{"OnePassOfThirtyLines", 1, 30}),
                         [](const auto& info) { return std::string(info.param.name); });
