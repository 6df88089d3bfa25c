// The chat with its nodes on two machines that share one file system: a BBS
// tree on a volume that two separate clients mount, odd nodes started on the
// first mount, even nodes on the second, both naming the tree C:\<name>
// through their own drive mapping.  Only the file system's own services
// (its locks, its sizes and pages) join the two sides.
//
// tests/multi/run mounts the volume twice and names the mounts in
// MX_MACHINE_A and MX_MACHINE_B; without them every check is skipped.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/e2e/scenario_helper.h"
#include "tests/support/node_process.h"

namespace fs = std::filesystem;
using scenario::delivered;

namespace {

constexpr int NODES = 8;
constexpr int WAIT_MS = 120000;  // a step over the network takes longer than a local one
constexpr int BURST_WAIT_MS = 360000;  // 11200 deliveries, each a few round trips to the server

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<bbs::User> users()
{
    std::vector<bbs::User> u;
    for (int n = 1; n <= NODES; ++n) u.push_back({"User" + std::to_string(n), 20, 'M'});
    return u;
}

std::vector<bbs::NodeConf> confs()
{
    std::vector<bbs::NodeConf> c(NODES);
    for (int n = 1; n <= NODES; ++n) {
        c[static_cast<std::size_t>(n - 1)].user = n;
        c[static_cast<std::size_t>(n - 1)].rows = 0;  // no screen pauses while lines pour in
    }
    return c;
}

std::string name_of(int n)
{
    return "User" + std::to_string(n);
}

class TwoMachines : public ::testing::Test {
protected:
    void SetUp() override
    {
        a_ = env("MX_MACHINE_A");
        b_ = env("MX_MACHINE_B");
        if (a_.empty() || b_.empty()) GTEST_SKIP() << "MX_MACHINE_A and MX_MACHINE_B name no mounts (tests/multi/run)";
        tree_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        tree_ = "T" + std::to_string(getpid()) + tree_.substr(0, 6);
        for (char& c : tree_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fs::remove_all(a_ + "/" + tree_);
        bbs_ = std::make_unique<bbs::Bbs>(a_ + "/" + tree_, "C:\\" + tree_, users(), confs());
    }
    void TearDown() override
    {
        nodes_.clear();
        if (bbs_) {
            std::string root = bbs_->root;
            bbs_.reset();
            std::error_code ec;
            if (!HasFailure()) fs::remove_all(root, ec);  // a failed check leaves its tree to look at
        }
    }

    // Node n's copy, on the machine of its parity.
    bbs::Node& start(int n)
    {
        nodes_.resize(NODES + 1);
        nodes_[static_cast<std::size_t>(n)] = std::make_unique<bbs::Node>(*bbs_, n, n % 2 ? a_ : b_);
        return node(n);
    }
    bbs::Node& node(int n) { return *nodes_.at(static_cast<std::size_t>(n)); }
    std::vector<bbs::Node*> running()
    {
        std::vector<bbs::Node*> v;
        for (auto& p : nodes_) v.push_back(p.get());
        return v;
    }
    // Starts nodes 1..count one after the other, each through its greeting
    // and shown to those before it.
    void start_in_turn(int count)
    {
        std::vector<std::string> present;
        for (int n = 1; n <= count; ++n) {
            ASSERT_TRUE(start(n).next_is(scenario::greeting(scenario::company(present)), WAIT_MS)) << "node " << n;
            for (int k = 1; k < n; ++k)
                ASSERT_TRUE(node(k).next_is(delivered(name_of(n) + " has entered.\r\n"), WAIT_MS)) << "node " << k;
            present.push_back(name_of(n));
        }
    }
    bbs::Bbs& b() { return *bbs_; }
    std::string on_machine(int n, const std::string& rel) const { return (n % 2 ? a_ : b_) + "/" + tree_ + "/" + rel; }

    std::string a_, b_, tree_;
    std::unique_ptr<bbs::Bbs> bbs_;
    std::vector<std::unique_ptr<bbs::Node>> nodes_;
};

// ---- talk and whispers ------------------------------------------------------------

TEST_F(TwoMachines, TalkAndWhispersReachTheOtherMachineBothWays)
{
    start_in_turn(2);
    if (HasFatalFailure()) return;
    struct Case {
        int from, to;
        const char* typed;
        std::string echo, shown;
    } cases[] = {
        {1, 2, "hello from A\r", "hello from A\r\n-- Message Sent --\r\n:", "From User1: hello from A\r\n"},
        {2, 1, "hello from B\r", "hello from B\r\n-- Message Sent --\r\n:", "From User2: hello from B\r\n"},
        {1, 2, "/user2 psst\r",
         "/user2 psst\r\n-- Message Sent Only To User2 --\r\n:", "From User1 (whispered to you): psst\r\n"},
        {2, 1, "/USER1 shh\r",
         "/USER1 shh\r\n-- Message Sent Only To User1 --\r\n:", "From User2 (whispered to you): shh\r\n"},
    };
    for (const Case& c : cases) {
        node(c.from).type(c.typed);
        EXPECT_TRUE(node(c.from).next_is(c.echo, WAIT_MS)) << c.typed;
        EXPECT_TRUE(node(c.to).next_is(delivered(c.shown), WAIT_MS)) << c.typed;
    }
}

// ---- a burst --------------------------------------------------------------------------

using scenario::line_of;
using scenario::shown;

// What the doors reported of failed opens, appends and deliveries (their
// sysop lines and the texts shown to their callers): when a line goes
// missing, this says where it was lost.
std::string failure_reports(const std::vector<bbs::Node*>& at)
{
    std::string all;
    for (std::size_t i = 1; i < at.size(); ++i) {  // at[n] is node n
        if (!at[i]) continue;
        const std::string out = at[i]->output();
        std::string texts = at[i]->std_out();
        for (const char* what : {"Couldn't ", "Error writing ", "NOPEN"})
            for (std::size_t p = out.find(what); p != std::string::npos; p = out.find(what, p + 1))
                texts += out.substr(p, out.find('\n', p) - p) + "\n";
        if (!texts.empty()) all += "\nnode " + std::to_string(i) + ": " + bbs::visible(texts);
    }
    return all;
}

// Every caller types `lines` lines at once; every other caller shows each of
// them once, whole, in its sender's order.
void burst(const std::vector<bbs::Node*>& at, int lines)
{
    auto node = [&](int n) -> bbs::Node& { return *at.at(static_cast<std::size_t>(n)); };
    std::vector<std::size_t> start(NODES + 1);
    for (int n = 1; n <= NODES; ++n) {
        node(n).skip();
        start[static_cast<std::size_t>(n)] = node(n).output().size();
    }
    for (int n = 1; n <= NODES; ++n) {
        std::string keys;
        for (int k = 1; k <= lines; ++k) keys += line_of(n, k) + "\r";
        node(n).type(keys);
    }
    for (int n = 1; n <= NODES; ++n) {
        std::vector<std::string> lasts;
        for (int s = 1; s <= NODES; ++s)
            if (s != n) lasts.push_back(shown(s, lines));
        EXPECT_TRUE(node(n).expect_all(lasts, BURST_WAIT_MS)) << "node " << n;
    }
    for (int n = 1; n <= NODES; ++n) {
        bbs::Node& c = node(n);
        c.skip();
        scenario::Received r = scenario::read_lines(c.output().substr(start[static_cast<std::size_t>(n)]), NODES);
        EXPECT_EQ(r.count, static_cast<long>(lines) * (NODES - 1)) << "node " << n << failure_reports(at);
        EXPECT_EQ(r.duplicated, 0) << "node " << n;
        EXPECT_EQ(r.out_of_order, 0) << "node " << n;
        EXPECT_EQ(r.broken, 0) << "node " << n;
        for (int s = 1; s <= NODES; ++s)
            EXPECT_EQ(r.last[static_cast<std::size_t>(s)], s == n ? 0 : lines) << "node " << n << " from " << s;
    }
}

TEST_F(TwoMachines, BurstOfEightNodesLosesAndRepeatsNothing)
{
    start_in_turn(NODES);
    if (HasFatalFailure()) return;
    burst(running(), 200);
}

// ---- NODE.DAB -------------------------------------------------------------------------

constexpr int ROUNDS = 101;  // odd: each outside process's bit ends flipped

// A record with its own value in every field.
bbs::Record record_of(int n)
{
    bbs::Record r;
    r.status = 3;
    r.errors = static_cast<std::uint8_t>(n);
    r.action = 0;
    r.useron = static_cast<std::uint16_t>(n);
    r.connection = static_cast<std::uint16_t>(2400 * n);
    r.misc = static_cast<std::uint16_t>(n % 2 ? 0x0100 : 0x0200);
    r.aux = static_cast<std::uint16_t>(0x0101 * n);
    r.extaux = 0x01000000u * static_cast<std::uint32_t>(n);
    return r;
}

// What the BBS (or another door) does on one machine: for ROUNDS rounds,
// every node's record is read under its lock, its extaux counted up and a bit
// of its own flipped, and written back.  Runs in a child; its exit status
// says whether every change went through.
int outside_rounds(const std::string& node_dab, std::uint16_t bit)
{
    host::Host& h = host::sys();
    host::Result<int> opened = h.open(node_dab, host::RDWR, host::Share::DenyNone);
    if (!opened) return 2;
    const int fd = *opened;
    for (int round = 0; round < ROUNDS; ++round) {
        for (int n = 1; n <= NODES; ++n) {
            const long off = (n - 1) * 15L;
            int tries = 0;
            while (h.lock(fd, off, 15) != host::OK)
                if (++tries > 10000) return 3;
            unsigned char rec[15];
            if (h.read_at_shared(fd, off, rec, sizeof rec).value_or(0) != 15) return 4;
            std::uint32_t extaux = rec[11] | rec[12] << 8 | rec[13] << 16 | static_cast<std::uint32_t>(rec[14]) << 24;
            ++extaux;
            for (int i = 0; i < 4; ++i) rec[11 + i] = static_cast<unsigned char>(extaux >> (8 * i));
            rec[7] ^= static_cast<unsigned char>(bit);
            rec[8] ^= static_cast<unsigned char>(bit >> 8);
            if (h.write_at(fd, off, rec, sizeof rec).value_or(0) != 15) return 5;
            (void)h.unlock(fd, off, 15);  // a child that ends now: its locks go with it
        }
    }
    (void)h.close(fd);  // a child that ends now
    return 0;
}

mxtest::Child outside_process(const std::string& node_dab, std::uint16_t bit)
{
    return mxtest::forked([node_dab, bit] { return outside_rounds(node_dab, bit); });
}

int exit_status(mxtest::Child& child)
{
    return child.wait(BURST_WAIT_MS).code;
}

// While eight doors chat, each clearing its own message bit on every pass
// and setting the others', two outside processes, one on each machine, count
// and flip under the same record locks.  Nobody's write-back undoes another's.
TEST_F(TwoMachines, NodeRecordsKeptByTwoOutsideProcessesAreExact)
{
    for (int n = 1; n <= NODES; ++n) b().set_record(n, record_of(n));
    start_in_turn(NODES);
    if (HasFatalFailure()) return;
    mxtest::Child a = outside_process(on_machine(1, "ctrl/NODE.DAB"), 0x0040);
    mxtest::Child c = outside_process(on_machine(2, "ctrl/NODE.DAB"), 0x0080);
    burst(running(), 20);
    EXPECT_EQ(exit_status(a), 0);
    EXPECT_EQ(exit_status(c), 0);
    for (int n = 1; n <= NODES; ++n) node(n).type("x\r");
    for (int n = 1; n <= NODES; ++n) EXPECT_EQ(node(n).wait_exit(WAIT_MS), 0) << "node " << n;
    for (int n = 1; n <= NODES; ++n) {
        const bbs::Record want = record_of(n);
        const bbs::Record got = b().record(n);
        EXPECT_EQ(got.extaux, want.extaux + 2 * ROUNDS) << "node " << n;
        // Both outside bits flipped an odd number of times; the chat's own
        // message bit may stay set by a departure line the node never read.
        EXPECT_EQ(got.misc & ~0x0800, want.misc ^ 0x00C0) << "node " << n;
        EXPECT_EQ(got.status, want.status) << "node " << n;
        EXPECT_EQ(got.errors, want.errors) << "node " << n;
        EXPECT_EQ(got.useron, want.useron) << "node " << n;
        EXPECT_EQ(got.connection, want.connection) << "node " << n;
        EXPECT_EQ(got.aux, want.aux) << "node " << n;
    }
}

// ---- ROOMS.LST and presence files -------------------------------------------------------

TEST_F(TwoMachines, RoomsListIntactAfterEightJoinAndLeaveAtOnce)
{
    for (int n = 1; n <= NODES; ++n) start(n);
    for (int n = 1; n <= NODES; ++n) ASSERT_TRUE(node(n).expect("Type \"?\" if you need help.\r\n:", WAIT_MS));
    std::string list = b().read_home("ROOMS.LST").value_or("");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << bbs::visible(list);
        lines.push_back(list.substr(at, end - at));
        at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> want;
    for (int n = 1; n <= NODES; ++n) want.push_back(name_of(n));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want) << bbs::visible(list);

    for (int n = 1; n <= NODES; ++n) node(n).type("x\r");
    for (int n = 1; n <= NODES; ++n) EXPECT_EQ(node(n).wait_exit(WAIT_MS), 0) << "node " << n;
    EXPECT_EQ(b().read_home("ROOMS.LST").value_or(""), "");
    for (int n = 1; n <= NODES; ++n) EXPECT_TRUE(b().presence_files(n).empty()) << "node " << n;
}

// A private channel on one machine, joined from the other: the ON files move
// between directories (the file system has no no-replace rename), each node
// keeps exactly one, and the owner's leaving brings the guest back.
TEST_F(TwoMachines, PrivateChannelAcrossMachinesMovesOneOnFile)
{
    start_in_turn(2);
    if (HasFatalFailure()) return;
    node(1).type("j user1\r");
    ASSERT_TRUE(node(1).expect("You are in your private channel.\r\nThere is no topic for this room yet.\r\n"
                               "You are currently alone.\r\n:",
                               WAIT_MS));
    ASSERT_TRUE(node(2).next_is(delivered("User1 left the channel.\r\n"), WAIT_MS));
    EXPECT_EQ(b().presence_files(1), std::vector<std::string>{b().channel("1") + "/ON.1"});
    node(2).type("j user1\r");
    ASSERT_TRUE(node(2).expect("You are in User1's private channel.\r\nThere is no topic for this room yet.\r\n"
                               "User1 is here with you.\r\n:",
                               WAIT_MS));
    ASSERT_TRUE(node(1).next_is(delivered("User2 entered the channel.\r\n"), WAIT_MS));
    EXPECT_EQ(b().presence_files(2), std::vector<std::string>{b().channel("1") + "/ON.2"});

    node(1).type("x\r");
    EXPECT_EQ(node(1).wait_exit(WAIT_MS), 0);
    EXPECT_TRUE(node(2).expect("User1 has left Murmurex, switching channels...\r\n", WAIT_MS));
    EXPECT_TRUE(node(2).expect("You are currently alone.\r\n", WAIT_MS));
    EXPECT_EQ(b().presence_files(1), std::vector<std::string>{});
    EXPECT_EQ(b().presence_files(2), std::vector<std::string>{b().channel() + "/ON.2"});
    EXPECT_FALSE(fs::exists(b().channel("1")));
}

// ---- a door killed on one machine ----------------------------------------------------------

TEST_F(TwoMachines, NodeKilledOnOneMachineStartsAgainOnTheOther)
{
    start_in_turn(3);
    if (HasFatalFailure()) return;
    node(3).signal(SIGKILL);  // node 3 is on the first machine
    EXPECT_EQ(node(3).wait_exit(WAIT_MS), -1);
    EXPECT_EQ(b().presence_files(3), std::vector<std::string>{b().channel() + "/ON.3"});

    // The same node on the second machine: its stale ON file is written
    // anew, its NODE.DAB record is not held by the killed copy's lock.
    nodes_[3] = std::make_unique<bbs::Node>(b(), 3, b_);
    ASSERT_TRUE(node(3).next_is(scenario::greeting(scenario::company({"User1", "User2"})), WAIT_MS));
    EXPECT_TRUE(node(1).next_is(delivered("User3 has entered.\r\n"), WAIT_MS));
    EXPECT_TRUE(node(2).next_is(delivered("User3 has entered.\r\n"), WAIT_MS));
    EXPECT_EQ(b().presence_files(3), std::vector<std::string>{b().channel() + "/ON.3"});

    node(1).type("still there?\r");
    EXPECT_TRUE(node(3).next_is(delivered("From User1: still there?\r\n"), WAIT_MS));
    node(3).type("back, from B\r");
    EXPECT_TRUE(node(1).expect(delivered("From User3: back, from B\r\n"), WAIT_MS));
    EXPECT_TRUE(node(2).expect(delivered("From User3: back, from B\r\n"), WAIT_MS));
}

// ---- idle ----------------------------------------------------------------------------------

// The probe of tests/multi/run --idle at one of its moments, started with
// its path and argument (no shell: a path with a blank stays one word).
int probe_at(const std::string& probe, const char* when)
{
    mxtest::Spawn how;
    how.argv = {probe, when};
    return mxtest::Child(how).wait(WAIT_MS).code;
}

// Two idle nodes, one on each machine, for MX_IDLE_SECONDS: tests/multi/run
// --idle counts the file system's requests in between ("MX_IDLE_PROBE begin"
// and "... end").  Not a check: it runs only when asked.
TEST_F(TwoMachines, IdleNodes)
{
    const std::string probe = env("MX_IDLE_PROBE");
    if (probe.empty()) GTEST_SKIP() << "MX_IDLE_PROBE is not set (tests/multi/run --idle)";
    const int seconds = std::atoi(env("MX_IDLE_SECONDS").c_str());
    start_in_turn(2);
    if (HasFatalFailure()) return;
    sleep(4);  // the directories settle: their absent names are then known
    ASSERT_EQ(probe_at(probe, "begin"), 0);
    sleep(static_cast<unsigned>(seconds > 0 ? seconds : 10));
    ASSERT_EQ(probe_at(probe, "end"), 0);
    EXPECT_TRUE(node(1).running());
    EXPECT_EQ(node(1).pending(), "");
    EXPECT_EQ(node(2).pending(), "");
}

// A room of 4, two nodes on each machine, and lines typed more than a
// second apart by node 1 and node 2 in turn (MX_LINES of them, 20 unless
// set): tests/multi/run --idle counts the file system's requests in between
// ("MX_IDLE_PROBE lines-begin" and "... lines-end"), and this prints the
// time from the typed Enter to the line shown on each receiver, on the
// other machine and on the same one.  Not a check: it runs only when asked.
TEST_F(TwoMachines, TypedLines)
{
    const std::string probe = env("MX_IDLE_PROBE");
    if (probe.empty()) GTEST_SKIP() << "MX_IDLE_PROBE is not set (tests/multi/run --idle)";
    const int count = env("MX_LINES").empty() ? 20 : std::atoi(env("MX_LINES").c_str());
    start_in_turn(4);
    if (HasFatalFailure()) return;
    sleep(4);  // the directories settle
    using clock = std::chrono::steady_clock;
    std::vector<double> across, within;
    ASSERT_EQ(probe_at(probe, "lines-begin"), 0);
    for (int k = 1; k <= count; ++k) {
        usleep(static_cast<useconds_t>(1050000 + (k * 7919) % 300000));  // 1.05 to 1.35 s: no line held back
        const int from = k % 2 ? 1 : 2;
        const std::string text = "line " + std::to_string(k) + " from " + std::to_string(from);
        for (int n = 1; n <= 4; ++n) node(n).skip();
        const clock::time_point typed = clock::now();
        node(from).type(text + "\r");
        std::vector<int> waiting;
        for (int n = 1; n <= 4; ++n)
            if (n != from) waiting.push_back(n);
        const std::string shown = delivered("From " + name_of(from) + ": " + text + "\r\n");
        while (!waiting.empty()) {
            ASSERT_LT(clock::now() - typed, std::chrono::milliseconds(WAIT_MS)) << text;
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (!node(*it).expect(shown, 1)) {
                    ++it;
                    continue;
                }
                const double ms = std::chrono::duration<double, std::milli>(clock::now() - typed).count();
                ((*it % 2) != (from % 2) ? across : within).push_back(ms);
                it = waiting.erase(it);
            }
        }
    }
    ASSERT_EQ(probe_at(probe, "lines-end"), 0);
    auto rank = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        const std::size_t i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        return v[std::min(v.size() - 1, i > 0 ? i - 1 : 0)];
    };
    std::printf("lines %d across p50 %.1f p99 %.1f within p50 %.1f p99 %.1f\n", count, rank(across, 0.5),
                rank(across, 0.99), rank(within, 0.5), rank(within, 0.99));
}

}  // namespace
