// File faults on the queue, presence, topic, channel and message paths,
// injected into whole visits run in-process on the fake host.  Each fault
// gives its own report, the visit goes on or ends as designed, and nothing
// of the others is touched: their queues hold exactly what was said to
// them, ROOMS.LST and their NODE.DAB records are as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bbs/bbs.h"
#include "chat/murmurex.h"
#include "platform/fake_host.h"
#include "tests/chat/door_fixture.h"
#include "tests/support/exit_code.h"
#include "tests/support/kit_reset.h"

namespace fs = std::filesystem;
using host::FaultRule;

namespace {

// Ann on node 1 of a three-node BBS, without ANSI.  Bob (node 2) and Cid
// (node 3) have no chat running but ON files in the main channel, so what
// Ann's chat queues for the channel lands in their queue files.
std::vector<bbs::NodeConf> three_nodes()
{
    std::vector<bbs::NodeConf> nodes(3);
    for (int i = 0; i < 3; ++i) nodes[static_cast<std::size_t>(i)].user = i + 1;
    return nodes;
}

const char ARRIVAL[] = "\1h\1gAnn \1n\1ghas entered.\r\n";
const char DEPARTURE[] = "\1h\1gAnn \1n\1ghas left.\r\n";
const char ROOMS_LIST[] = "Bob\r\nCid\r\n";

std::string said(const std::string& text)
{
    return "\1_\1n\1gFrom Ann\1h\1c: \1w" + text + "\r\n";
}

// The records before the visit: every field distinct, so that a change to
// anything but the message bit shows.
bbs::Record record_of(int n)
{
    bbs::Record r;
    r.status = 3;
    r.errors = static_cast<std::uint8_t>(n);
    r.action = 0;
    r.useron = static_cast<std::uint16_t>(n);
    r.connection = static_cast<std::uint16_t>(0x1100 * n);
    r.misc = n == 2 ? 0x0011 : 0x0000;  // Bob: anonymous, not to be paged
    r.aux = static_cast<std::uint16_t>(0x2222 * n);
    r.extaux = 0x01010101u * static_cast<std::uint32_t>(n);
    return r;
}

class Faults : public DoorTest {
protected:
    Faults() : DoorTest({{"Ann", 20, 'F'}, {"Bob", 20, 'M'}, {"Cid", 20, 'M'}}, three_nodes())
    {
        for (int n = 1; n <= 3; ++n) b.set_record(n, record_of(n));
        mxtest::write_file(b.channel() + "/ON.2", "Bob\r\n20");
        mxtest::write_file(b.channel() + "/ON.3", "Cid\r\n20");
        b.write_home("ROOMS.LST", ROOMS_LIST);
        b.write_home("GAMES.DAT", *host::sys().dos_path(b.root) + "\\xtrn\\CHESS.EXE\r\nChess\r\n");
    }
    // Something to happen once the virtual clock reaches `at_ms`.
    void at(std::uint64_t at_ms, std::function<void()> what) { fake.at(at_ms, std::move(what)); }
    // A fault from `at_ms` on (0: from the start of the visit).
    void arm(std::uint64_t at_ms, FaultRule rule)
    {
        if (at_ms == 0)
            fake.faults.push_back(rule);
        else
            at(at_ms, [this, rule] { fake.faults.push_back(rule); });
    }

    // The shared directory as the chat names it: line 4 of MURMUREX.CFG (the
    // host path the fixture writes there) and a backslash.
    std::string chat_dir() const { return b.shared + "\\"; }
    std::string data_dir_dos() const { return *host::sys().dos_path(b.data) + "\\"; }
    std::string queue_of(int n) { return b.queue(n).value_or(""); }

    // Nothing of the others changed beyond what was said to them.
    void expect_others_untouched()
    {
        EXPECT_EQ(b.read_home("ROOMS.LST"), ROOMS_LIST);
        for (int n = 1; n <= 3; ++n) {
            bbs::Record got = b.record(n);
            got.misc &= ~0x0800;  // set when a node message was left for them
            EXPECT_EQ(got, record_of(n)) << "node " << n;
        }
        EXPECT_TRUE(mxtest::file_exists(b.channel() + "/ON.2"));
        EXPECT_TRUE(mxtest::file_exists(b.channel() + "/ON.3"));
    }
};

::testing::AssertionResult once(const std::string& out, const std::string& part)
{
    std::size_t first = out.find(part);
    if (first != std::string::npos && out.find(part, first + 1) == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << bbs::visible(part) << "\" is not in the output exactly once: \""
                                         << bbs::visible(out) << "\"";
}

std::string error_report(host::Err e)
{
    return std::string("Error: ") + host::strerr(e) + "\n";
}

}  // namespace

// ---- queues ----------------------------------------------------------------------------------

struct AppendCase {
    const char* name;
    FaultRule::Kind kind;
    bool open_fails;
};

void PrintTo(const AppendCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedAppend : public Faults, public ::testing::WithParamInterface<AppendCase> {};

// The line that cannot be appended to Bob's queue is reported on standard
// output and lost for him alone, nothing of it left in his queue; Ann is
// told; Cid has it, and the next line reaches both.
TEST_P(FailedAppend, IsReportedAndLostForThatNodeOnly)
{
    const AppendCase& c = GetParam();
    arm(900, {c.kind, "N002.MRX", host::E_NOSPC, 1});
    fake.type_at(1000, "hello\r");
    fake.type_at(3000, "again\r");
    fake.type_at(6000, "x\r");
    EXPECT_EQ(run(), 0);
    std::string path = chat_dir() + "N002.MRX";
    const std::string hello = said("hello");
    EXPECT_EQ(fake.std_out,
              (c.open_fails ? "Couldn't open " + path + " for append\r\n"
                            : "Error writing " + std::to_string(hello.size()) + " bytes to " + path + "\r\n") +
                  "murmurex: the queue of node 2 " + sysop_path(path) +
                  ": No space left on device, texts for node 2 are not queued; make room on the shared directory's "
                  "file system\r\n");
    EXPECT_TRUE(once(fake.out, "-- Message Sent --\r\nNot delivered to Bob: the disk is full.\r\n"));
    EXPECT_EQ(queue_of(2), ARRIVAL + said("again") + DEPARTURE);
    EXPECT_EQ(queue_of(3), ARRIVAL + said("hello") + said("again") + DEPARTURE);
    EXPECT_TRUE(ends_with(fake.out, "x\r\n"));
    EXPECT_TRUE(b.presence_files(1).empty());
    expect_others_untouched();
}

INSTANTIATE_TEST_SUITE_P(Queue, FailedAppend,
                         ::testing::Values(AppendCase{"Open", FaultRule::FailOpen, true},
                                           AppendCase{"DiskFull", FaultRule::DiskFull, false},
                                           AppendCase{"ShortWrite", FaultRule::ShortWrite, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReceiveCase {
    const char* name;
    FaultRule::Kind kind;
    int times;
    std::string report;  // {Q}: the queue's path, {N}: its length
};

void PrintTo(const ReceiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedReceive : public Faults, public ::testing::WithParamInterface<ReceiveCase> {};

// Bob's line in Ann's queue cannot be taken while the fault lasts, pass
// after pass: the failure is reported once, the queue stays, and the line is
// shown once afterwards.
TEST_P(FailedReceive, LeavesTheQueueForALaterPass)
{
    const ReceiveCase& c = GetParam();
    const std::string bob = "\1_\1n\1gFrom Bob\1h\1c: \1whi Ann\r\n";
    at(2000, [&] {
        mxtest::write_file(b.channel() + "/N001.MRX", bob);
        fake.faults.push_back({c.kind, "N001.MRX", host::E_IO, c.times});
    });
    fake.type_at(5000, "x\r");
    EXPECT_EQ(run(), 0);
    std::string report = c.report;
    report.replace(report.find("{Q}"), 3, chat_dir() + "N001.MRX");
    if (std::size_t n = report.find("{N}"); n != std::string::npos) report.replace(n, 3, std::to_string(bob.size()));
    EXPECT_EQ(fake.std_out, report);
    EXPECT_TRUE(once(fake.out, ":\r\nFrom Bob: hi Ann\r\n:"));
    EXPECT_FALSE(mxtest::file_exists(b.channel() + "/N001.MRX"));
    EXPECT_EQ(queue_of(2), std::string(ARRIVAL) + DEPARTURE);
    expect_others_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Queue, FailedReceive,
    ::testing::Values(ReceiveCase{"Open", FaultRule::FailOpen, 3, "Couldn't open {Q} for read/write\r\n"},
                      ReceiveCase{"Read", FaultRule::FailRead, 2, "Couldn't read {N} bytes from {Q}\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- presence files ---------------------------------------------------------------------------

// The rule comes last: GCC 12 at -O3 takes the texts built before it for a
// path on which the rule is destroyed unbuilt (-Wmaybe-uninitialized).
struct PresenceCase {
    const char* name;
    std::uint64_t arm_at;
    bool during_game;  // armed while the game runs
    std::string tail;  // the end of what the caller saw
    std::string bob_gets;  // all of Bob's queue
    FaultRule rule;
};

void PrintTo(const PresenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedPresence : public Faults, public ::testing::WithParamInterface<PresenceCase> {};

// An ON or GONE file that cannot be written ends the visit: the "Error"
// report on the caller's stream, the leave procedure, exit code 1, and no
// presence file of the node left anywhere.
TEST_P(FailedPresence, EndsTheVisitThroughTheLeaveProcedure)
{
    const PresenceCase& c = GetParam();
    if (c.during_game)
        fake.on_command = [&](const std::string&) {
            fake.faults.push_back(c.rule);
            return 0;
        };
    else
        arm(c.arm_at, c.rule);
    fake.type_at(1000, "g\r");
    fake.type_at(2000, "1\r");
    fake.type_at(6000, "x\r");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(ends_with(fake.out, c.tail));
    // The sysop's line names the file as the host spells it (the shared
    // directory is a host path), with one kind of separator.
    const std::string why = c.rule.kind == FaultRule::FailOpen ? "create " : "write ";
    EXPECT_EQ(fake.std_out,
              "murmurex: cannot " + why + b.shared + "/" + c.rule.match + ": " +
                  host::strerr(c.rule.kind == FaultRule::FailOpen ? c.rule.err : host::E_NOSPC) + "\r\n");
    EXPECT_EQ(queue_of(2), c.bob_gets);
    EXPECT_EQ(queue_of(3), c.bob_gets);
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_FALSE(fs::exists(b.channel("1")));
    EXPECT_FALSE(fs::exists(b.root + "/xtrn/ROOMS.LST"));  // the game's directory
    expect_others_untouched();
}

const char OFF_TO_PLAY[] = "\1h\1gAnn \1n\1gwent off to play \1h\1wChess\1n\1g...\r\n";

INSTANTIATE_TEST_SUITE_P(Presence, FailedPresence,
                         ::testing::Values(PresenceCase{"OnFileAtStartUp",
                                                        0,
                                                        false,
                                                        "Quaykit v2.41.\r\n" + error_report(host::E_NOSPC),
                                                        "",
                                                        {FaultRule::DiskFull, "ON.1"}},
                                           PresenceCase{"OnFileAfterAGame",
                                                        0,
                                                        true,
                                                        "Selection: 1\r\n" + error_report(host::E_NOSPC),
                                                        std::string(ARRIVAL) + OFF_TO_PLAY + DEPARTURE,
                                                        {FaultRule::ShortWrite, "ON.1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnwrittenGoneFile : public Faults, public ::testing::WithParamInterface<FaultRule> {};

// A GONE file that cannot be written (a full disk, no inode left, no
// permission) keeps the game from starting and the visit goes on: the
// caller is still present, told to tell the sysop, and nobody hears of a
// game.
TEST_P(UnwrittenGoneFile, KeepsTheCallerHere)
{
    const FaultRule& rule = GetParam();
    arm(500, rule);
    fake.type_at(1000, "g\r");
    fake.type_at(2000, "1\r");
    fake.type_at(3000, "hello\r");
    fake.type_at(6000, "x\r");
    EXPECT_EQ(run(), 0);
    const host::Err why = rule.kind == FaultRule::FailOpen ? rule.err : host::E_NOSPC;
    EXPECT_TRUE(once(fake.out, "Selection: 1\r\n" + error_report(why) + "\r\nPlease tell the SysOp!\r\n:"));
    EXPECT_TRUE(fake.commands.empty());
    EXPECT_EQ(fake.std_out,
              "murmurex: cannot create " + sysop_path(chat_dir() + "GONE.1") + ": " + host::strerr(why) +
                  "\r\nmurmurex: the game's command line in GAMES.DAT: " + *host::sys().dos_path(b.root) +
                  "\\xtrn\\CHESS.EXE\r\n");
    EXPECT_EQ(queue_of(2), ARRIVAL + said("hello") + DEPARTURE);
    EXPECT_TRUE(b.presence_files(1).empty());
    expect_others_untouched();
}

INSTANTIATE_TEST_SUITE_P(Presence, UnwrittenGoneFile,
                         ::testing::Values(FaultRule{FaultRule::DiskFull, "GONE.1"},
                                           FaultRule{FaultRule::FailOpen, "GONE.1", host::E_NOSPC},
                                           FaultRule{FaultRule::FailOpen, "GONE.1", host::E_ACCES}),
                         [](const auto& info) {
                             return std::string(info.param.kind == FaultRule::DiskFull ? "DiskFull"
                                                    : info.param.err == host::E_NOSPC  ? "NoInode"
                                                                                       : "NoPermission");
                         });

// An ON file that cannot be written back after a game on a full disk: the
// GONE file makes room for it, and the visit goes on.
TEST_F(Faults, OnFileAfterAGameOnAFullDiskTakesTheGoneFilesRoom)
{
    fake.on_command = [&](const std::string&) {
        fake.faults.push_back({FaultRule::DiskFull, "ON.1", host::OK, 1});
        return 0;
    };
    fake.type_at(1000, "g\r");
    fake.type_at(2000, "1\r");
    fake.type_at(3000, "hello\r");
    fake.type_at(6000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.std_out, "");
    EXPECT_EQ(queue_of(2),
              ARRIVAL + std::string(OFF_TO_PLAY) + "\1h\1gAnn \1n\1gis back from playing \1h\1wChess\1n\1g...\r\n" +
                  said("hello") + DEPARTURE);
    EXPECT_TRUE(b.presence_files(1).empty());
    expect_others_untouched();
}

// Deletions that fail are not reported: the ON file stays behind as a
// stale one, the rest of the leave procedure runs.
TEST_F(Faults, OnFileThatCannotBeRemovedStaysBehindUnreported)
{
    arm(500, {FaultRule::FailRemove, "ON.1", host::E_ACCES});
    fake.type_at(1000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.std_out, "");
    EXPECT_TRUE(ends_with(fake.out, ":x\r\n"));
    EXPECT_EQ(mxtest::read_file(b.channel() + "/ON.1"), "Ann\r\n20");
    EXPECT_EQ(queue_of(2), std::string(ARRIVAL) + DEPARTURE);
    expect_others_untouched();
}

// A private directory that cannot be made is taken for one that exists:
// nothing is reported and the visit goes on.
TEST_F(Faults, PrivateDirectoryThatCannotBeMadeIsNotReported)
{
    fake.faults.push_back({FaultRule::FailMkdir, "CHAT\\1", host::E_ACCES, 1});
    fake.type_at(1000, "hello\r");
    fake.type_at(3000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.std_out, "");
    EXPECT_EQ(queue_of(2), ARRIVAL + said("hello") + DEPARTURE);
    EXPECT_FALSE(fs::exists(b.channel("1")));
    expect_others_untouched();
}

// ---- channels and topics --------------------------------------------------------------------------

// The ON file cannot be moved into the chosen channel: the main channel
// heard Ann leave for it, then her departure; exit code 1.
TEST_F(Faults, FailedMoveEndsTheVisitFromTheChannelItStartedIn)
{
    b.write_home("CHANNELS.DAT", "Main\r\nLounge\r\n");
    arm(500, {FaultRule::FailRename, "1CHAN", host::E_ACCES});
    fake.type_at(1000, "j\r");
    fake.type_at(2000, "2");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(ends_with(fake.out, "Selection: 2\r\n" + error_report(host::E_ACCES)));
    std::string left = "\1h\1gAnn \1n\1gleft the channel.\r\n";
    EXPECT_EQ(queue_of(2), ARRIVAL + left + DEPARTURE);
    EXPECT_EQ(queue_of(3), ARRIVAL + left + DEPARTURE);
    EXPECT_TRUE(b.presence_files(1).empty());
    expect_others_untouched();
}

class UnsavedTopic : public Faults, public ::testing::WithParamInterface<FaultRule::Kind> {};

// A topic that cannot be written is reported to the caller, leaves no
// TOPIC.TXT (not even a part of it), is announced to nobody, and the visit
// goes on.
TEST_P(UnsavedTopic, IsReportedAndTheVisitGoesOn)
{
    arm(500, {GetParam(), "TOPIC.TXT", host::E_NOSPC, 1});
    fake.type_at(1000, "t\r");
    fake.type_at(2000, "y");
    fake.type_at(3000, "Chess tonight\r");
    fake.type_at(5000, "hello\r");
    fake.type_at(7000, "x\r");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(once(fake.out, ":Chess tonight\r\nCouldn't save the topic.\r\n:"));
    EXPECT_FALSE(mxtest::file_exists(b.channel() + "/TOPIC.TXT"));
    EXPECT_EQ(queue_of(2), ARRIVAL + said("hello") + DEPARTURE);
    EXPECT_EQ(fake.std_out, "");
    expect_others_untouched();
}

INSTANTIATE_TEST_SUITE_P(Topic, UnsavedTopic,
                         ::testing::Values(FaultRule::FailOpen, FaultRule::ShortWrite, FaultRule::DiskFull),
                         [](const auto& info) {
                             switch (info.param) {
                             case FaultRule::FailOpen: return std::string("Open");
                             case FaultRule::ShortWrite: return std::string("ShortWrite");
                             default: return std::string("DiskFull");
                             }
                         });

// A topic file that is there but cannot be read ends the visit with the
// reason; the channel's topic stays for the others.
TEST_F(Faults, UnreadableTopicEndsTheVisitAndStaysForTheOthers)
{
    mxtest::write_file(b.channel() + "/TOPIC.TXT", "Chess tonight");
    arm(500, {FaultRule::FailOpen, "TOPIC.TXT", host::E_ACCES});
    fake.type_at(1000, "t\r");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(ends_with(fake.out, ":t\r\n" + error_report(host::E_ACCES)));
    EXPECT_EQ(mxtest::read_file(b.channel() + "/TOPIC.TXT"), "Chess tonight");
    EXPECT_EQ(queue_of(2), std::string(ARRIVAL) + DEPARTURE);
    expect_others_untouched();
}

// ---- NODE.DAB --------------------------------------------------------------------------------

// Cid's copy on node 3 finds NODE.DAB too short for its record, on every
// full pass (a key, a line for him): the failure is shown once, the chat
// stays usable (his line reaches Bob), and it is shown again only when the
// record goes missing anew after it could be read in between.
TEST_F(Faults, NodeDabTooShortIsReportedOncePerEpisode)
{
    setenv("KBBSNODE", b.node_dir(3).c_str(), 1);
    fake.notify = false;  // NODE.DAB is not watched: the passes meet the short file
    const std::string whole = mxtest::read_file(b.ctrl + "/NODE.DAB").value_or("");
    ASSERT_EQ(whole.size(), 45u);
    auto too_short = [&] { mxtest::write_file(b.ctrl + "/NODE.DAB", whole.substr(0, 30)); };
    auto whole_again = [&] { mxtest::write_file(b.ctrl + "/NODE.DAB", whole); };
    auto line_for_cid = [&] { mxtest::write_file(b.channel() + "/N003.MRX", "\1_\1n\1gFrom Bob\1h\1c: \1wyes\r\n"); };
    at(1000, too_short);
    fake.type_at(2000, "hello\r");
    at(3000, whole_again);
    at(3100, line_for_cid);
    at(4000, too_short);
    at(4100, line_for_cid);
    at(5500, whole_again);
    fake.type_at(6000, "x\r");
    EXPECT_EQ(run(), 0);
    const std::string report = "\aError unlocking and reading NODE.DAB\r\n";
    std::size_t first = fake.out.find(report), second = fake.out.find(report, first + 1);
    ASSERT_NE(second, std::string::npos) << bbs::visible(fake.out);
    EXPECT_EQ(fake.out.find(report, second + 1), std::string::npos) << bbs::visible(fake.out);
    std::size_t typed = fake.out.find("hello\r\n");
    ASSERT_NE(typed, std::string::npos);
    EXPECT_LT(first, typed) << "reported before the line was typed";
    EXPECT_LT(typed, second);
    EXPECT_EQ(queue_of(2),
              "\1h\1gCid \1n\1ghas entered.\r\n\1_\1n\1gFrom Cid\1h\1c: \1whello\r\n"
              "\1h\1gCid \1n\1ghas left.\r\n");
}

// ---- node and user messages -----------------------------------------------------------------------

struct MessageCase {
    const char* name;
    const char* file;  // in MSGS
    FaultRule::Kind kind;
    std::string std_out;  // {M}: the file's path
    std::string caller;  // {M} as well: exactly once on the caller's stream
};

void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedMessage : public Faults, public ::testing::WithParamInterface<MessageCase> {};

// A waiting node or user message that cannot be taken is reported once and
// shown, once, on a later pass; the file is then empty.
TEST_P(FailedMessage, IsShownOnALaterPass)
{
    const MessageCase& c = GetParam();
    std::string path = b.data + "/MSGS/" + c.file;
    at(2000, [&] {
        mxtest::write_file(path, "hello Ann\r\n");
        fake.faults.push_back({c.kind, c.file, host::E_IO, 1});
    });
    fake.type_at(5000, "x\r");
    EXPECT_EQ(run(), 0);
    auto expand = [&](std::string s) {
        for (std::size_t at; (at = s.find("{M}")) != std::string::npos;)
            s.replace(at, 3, data_dir_dos() + "MSGS\\" + c.file);
        for (std::size_t at; (at = s.find("{H}")) != std::string::npos;) s.replace(at, 3, path);
        return s;
    };
    EXPECT_EQ(fake.std_out, expand(c.std_out));
    EXPECT_TRUE(once(fake.out, expand(c.caller)));
    EXPECT_EQ(mxtest::read_file(path), "");
    expect_others_untouched();
}

INSTANTIATE_TEST_SUITE_P(Messages, FailedMessage,
                         ::testing::Values(MessageCase{"NodeOpen", "N001.MSG", FaultRule::FailOpen,
                                                       "Couldn't open {M} for read/write\r\nmurmurex: the node's "
                                                       "message file {H}: Input/output error\r\n",
                                                       ":\r\nhello Ann\r\n:"},
                                           MessageCase{"NodeRead", "N001.MSG", FaultRule::FailRead,
                                                       "Couldn't read 11 bytes from {M}\r\n", ":\r\nhello Ann\r\n:"},
                                           MessageCase{
                                               "UserOpen", "0001.MSG", FaultRule::FailOpen,
                                               "murmurex: the user's message file {H}: Input/output error\r\n",
                                               ":\aError opening {M} for read/write access\r\n\r\n\r\nhello Ann\r\n:"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page that cannot be appended to the node's message file is reported on
// standard output and the visit goes on.
TEST_F(Faults, PageThatCannotBeSentIsReportedAndNotFlagged)
{
    arm(500, {FaultRule::FailOpen, "N003.MSG", host::E_ACCES, 1});
    fake.type_at(1000, "p\r");
    fake.type_at(2000, "3");
    fake.type_at(3000, "hi Cid\r");
    fake.type_at(5000, "x\r");
    EXPECT_EQ(run(), 0);
    // Beside the text, the sysop's line: the file as the host spells it (the
    // data directory was named relative to the node's), why, what to do.
    EXPECT_EQ(fake.std_out,
              "Couldn't open " + data_dir_dos() +
                  "MSGS\\N003.MSG for append\r\nmurmurex: the node's "
                  "message file " +
                  b.node_msg(3) + ": the door's account (uid " + std::to_string(::geteuid()) +
                  ") may not open it; let that account read and write it (SYSOP.DOC 10.5)\r\n");
    EXPECT_TRUE(once(fake.out, "hi Cid\r\n\r\nNot delivered to node 3: its message file cannot be written.\r\n"));
    EXPECT_FALSE(mxtest::file_exists(b.node_msg(3)));
    EXPECT_EQ(queue_of(3), std::string(ARRIVAL) + DEPARTURE);
    expect_others_untouched();
}
