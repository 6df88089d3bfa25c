// The queue files between nodes: appends, deliveries, the closing marker,
// and the NODE.DAB message bit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/posix.h"
#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/host_calls.h"

namespace {

const std::string MARKER = "\x9F\x9B\x91\xAC\x87\x02";

class Queue : public ::testing::Test {
protected:
    ChatEnv env{4, 1, "Ann"};  // this node: 1

    std::string dos_queue(int node) const { return std::string(mrx_dir) + "N00" + std::to_string(node) + ".MRX"; }
};

// ---- sending ----------------------------------------------------------------------------

TEST_F(Queue, AppendsForAPresentNodeAndSetsItsMessageBit)
{
    env.place_on(2, "Bob");
    node_t before{};
    before.status = NS_INUSE;
    before.useron = 2;
    before.misc = NM_ANON | NM_NOPAGE;
    before.aux = 0x1234;
    before.extaux = 0xCAFEBABE;
    env.set_node_record(2, before);

    scputnmsg(2, "\1h\1gAnn \1n\1ghas entered.\r\n");
    scputnmsg(2, "%s%n%x\r\n");
    EXPECT_EQ(env.queue(2), "\1h\1gAnn \1n\1ghas entered.\r\n%s%n%x\r\n");
    node_t after = env.node_record(2);
    EXPECT_EQ(+after.misc, NM_ANON | NM_NOPAGE | NM_NMSG);
    EXPECT_EQ(+after.status, +before.status);
    EXPECT_EQ(+after.useron, +before.useron);
    EXPECT_EQ(+after.aux, +before.aux);
    EXPECT_EQ(+after.extaux, +before.extaux);
    EXPECT_EQ(env.take_stdout(), "");
}

// The receiver leaves between the sender's look at its ON file and the
// append (its copy is leaving the chat, or moving on): the text is taken
// out again, and a queue the append made goes with it.
TEST_F(Queue, TextForANodeThatLeftMeanwhileLeavesNoQueue)
{
    for (bool queued_before : {false, true}) {
        env.place_on(2, "Bob");
        if (queued_before) env.write_queue(2, "waiting\r\n");
        static std::string on2;
        on2 = env.channel_dir() + "ON.2";
        {
            mxtest::LockWindow window([](const std::string& hp) {
                if (hp.find("N002.MRX") != std::string::npos) ::unlink(on2.c_str());  // Bob leaves
            });
            scputnmsg(2, "Ann has left.\r\n");
        }
        EXPECT_EQ(env.queue(2), queued_before ? std::optional<std::string>("waiting\r\n") : std::nullopt);
        EXPECT_EQ(+env.node_record(2).misc, 0);
        EXPECT_EQ(env.take_out(), "");
        EXPECT_EQ(env.take_stdout(), "");
    }
}

TEST_F(Queue, DropsTextForAbsentAndAwayNodes)
{
    env.place_gone(3, "Cid");  // off playing a game
    std::filesystem::create_directory(env.shared + "/1CHAN");
    env.place_on(4, "Dee", 20, std::string(mrx_root) + "1CHAN\\");  // in another channel
    for (int n : {2, 3, 4}) scputnmsg(n, "hello\r\n");
    for (int n : {2, 3, 4}) {
        EXPECT_EQ(env.queue(n), std::nullopt) << "node " << n;
        EXPECT_EQ(+env.node_record(n).misc, 0) << "node " << n;
    }
    EXPECT_EQ(env.queue(4, std::string(mrx_root) + "1CHAN\\"), std::nullopt);
}

// A text that cannot be queued leaves the queue as it was; the sender is
// told, and the sysop once per episode.
TEST_F(Queue, SenderFailuresAreReportedAndTheRecordLeftAlone)
{
    env.place_on(2, "Bob");
    const std::string path = dos_queue(2);
    env.fake.faults.push_back({host::FaultRule::FailOpen, "N002.MRX", host::E_ACCES, 2});
    scputnmsg(2, "lost\r\n");
    EXPECT_EQ(env.take_stdout(),
              "Couldn't open " + path + " for append\r\nmurmurex: the queue of node 2 " + sysop_path(path) +
                  ": the door's account (uid " + std::to_string(::geteuid()) +
                  ") may not open it; let that account read and write it (SYSOP.DOC 10.5)\r\n");
    EXPECT_EQ(env.take_out(), "\x1B[0m\x1B[31mNot delivered to Bob: their queue cannot be written.\r\n");
    scputnmsg(2, "lost again\r\n");
    EXPECT_EQ(env.take_stdout(), "") << "the same episode";
    EXPECT_EQ(env.take_out(), "\x1B[0m\x1B[31mNot delivered to Bob: their queue cannot be written.\r\n");
    EXPECT_EQ(+env.node_record(2).misc, 0);

    scputnmsg(2, "first\r\n");
    env.fake.faults.push_back({host::FaultRule::ShortWrite, "N002.MRX", host::E_NOSPC, 1});
    scputnmsg(2, "cut short\r\n");
    EXPECT_EQ(
        env.take_stdout(),
        "Error writing 11 bytes to " + path + "\r\nmurmurex: the queue of node 2 " + sysop_path(path) +
            ": No space left on device, texts for node 2 are not queued; make room on the shared directory's file "
            "system\r\n");
    EXPECT_EQ(env.take_out(), "\x1B[0m\x1B[31mNot delivered to Bob: the disk is full.\r\n");
    EXPECT_EQ(env.queue(2), "first\r\n") << "nothing of the cut text";

    scputnmsg(2, "fine\r\n");
    EXPECT_EQ(env.queue(2), "first\r\nfine\r\n");
    EXPECT_EQ(env.take_stdout(), "");
    EXPECT_EQ(env.take_out(), "");
    EXPECT_EQ(+env.node_record(2).misc, NM_NMSG);
}

// A read-only queue refuses at once (no retries), each text told to the
// sender, the sysop once.
TEST_F(Queue, ReadOnlyQueueRefusesAtOnceToldOnce)
{
    env.place_on(2, "Bob");
    env.write_queue(2, "old\r\n");
    EXPECT_EQ(host::sys().set_readonly(dos_queue(2), true), host::OK);
    const std::uint64_t start = env.fake.ms;
    for (int k = 0; k < 5; ++k) scputnmsg(2, "hello\r\n");
    EXPECT_EQ(env.fake.ms, start) << "no wait";
    EXPECT_EQ(env.take_stdout(),
              "Couldn't open " + dos_queue(2) + " for append\r\nmurmurex: the queue of node 2 " +
                  sysop_path(dos_queue(2)) + ": the door's account (uid " + std::to_string(::geteuid()) +
                  ") may not open it; let that account read and write it (SYSOP.DOC 10.5)\r\n");
    std::string told;
    for (int k = 0; k < 5; ++k) told += "\x1B[0m\x1B[31mNot delivered to Bob: their queue cannot be written.\r\n";
    EXPECT_EQ(env.take_out(), told);
    EXPECT_EQ(env.queue(2), "old\r\n");
    EXPECT_EQ(host::sys().set_readonly(dos_queue(2), false), host::OK);
}

struct BroadcastCase {
    const char* what;
    int except;  // 0: printall
    std::string reached;  // nodes whose queue gets the text
};

class Broadcast : public Queue, public ::testing::WithParamInterface<BroadcastCase> {};

// Nodes 1 (this one), 2, 4 and 6 are here, 3 is away, 5 is absent.
TEST_P(Broadcast, ReachesThePresentOthers)
{
    const BroadcastCase& c = GetParam();
    ChatEnv& e = env;
    sys_nodes = 6;
    e.place_on(1, "Ann");
    e.place_on(2, "Bob");
    e.place_gone(3, "Cid");
    e.place_on(4, "Dee");
    e.place_on(6, "Eve");
    if (c.except == 0)
        printall("hi all\r\n");
    else
        print_to_all_nodes_except("hi all\r\n", c.except);
    std::string reached;
    for (int n = 1; n <= 6; ++n) {
        std::optional<std::string> q = e.queue(n);
        if (!q) continue;
        EXPECT_EQ(*q, "hi all\r\n") << "node " << n;
        reached += std::to_string(n);
    }
    EXPECT_EQ(reached, c.reached) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Nodes, Broadcast,
                         ::testing::Values(BroadcastCase{"printall", 0, "246"}, BroadcastCase{"except 4", 4, "26"},
                                           BroadcastCase{"except this node", 1, "246"},
                                           BroadcastCase{"except an away node", 3, "246"}),
                         NamedBy<&BroadcastCase::what>());

TEST_F(Queue, AloneInTheChannelQueuesNothing)
{
    env.place_on(1, "Ann");
    printall("anyone?\r\n");
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(env.queue(n), std::nullopt) << "node " << n;
}

// ---- delivering ---------------------------------------------------------------------------

TEST_F(Queue, DeliversEverythingInAppendOrderAfterOneLineBreak)
{
    node_t own = env.node_record(1);
    own.misc = NM_NMSG | NM_UMSG;
    env.set_node_record(1, own);
    env.place_on(1, "Ann");
    env.write_queue(1, "Bob: hi\r\n");
    scputnmsg(1, "Cid: %s%n%x\r\n");  // appended as another node's copy does
    dots_again = 0;
    get_me();
    EXPECT_EQ(env.take_out(), "\r\nBob: hi\r\nCid: %s%n%x\r\n");
    EXPECT_EQ(env.queue(1), "");
    EXPECT_EQ(dots_again, 1);
    EXPECT_EQ(+env.node_record(1).misc, NM_UMSG);

    dots_again = 0;
    get_me();  // emptied by this node: it stays, silently, for the next line
    get_me();
    EXPECT_EQ(env.take_out(), "");
    EXPECT_EQ(env.queue(1), "");
    EXPECT_EQ(dots_again, 0);
    EXPECT_EQ(env.take_stdout(), "");
}

// An empty queue this node did not empty or make itself (one left in the
// channel) goes when a pass finds it empty a second time, silently.
TEST_F(Queue, EmptyQueueLeftInTheChannelGoesOnTheSecondPass)
{
    env.place_on(1, "Ann");
    env.write_queue(1, "");
    dots_again = 0;
    get_me();
    EXPECT_EQ(env.queue(1), "");
    get_me();
    EXPECT_EQ(env.queue(1), std::nullopt);
    EXPECT_EQ(env.take_out(), "");
    EXPECT_EQ(dots_again, 0);
    EXPECT_EQ(env.take_stdout(), "");
}

// A pass that comes just after a sender created the queue and before it
// wrote finds it empty: it leaves it, so the sender writes into the file it
// opened, without trying again and without a wait.
TEST_F(Queue, QueueJustCreatedBySenderIsLeftForItsText)
{
    env.place_on(1, "Ann");
    const std::string host_queue = env.channel_dir() + "N001.MRX";
    bool receiver_ran = false, still_there = false;
    static std::function<void(const std::string&)> window;
    window = [&](const std::string& hp) {
        if (receiver_ran || hp.find("N001.MRX") == std::string::npos) return;
        receiver_ran = true;
        get_me();  // the receiver's pass, between the sender's open and its lock
        still_there = mxtest::file_exists(host_queue);
    };
    const std::uint64_t before = env.fake.ms;
    {
        mxtest::LockWindow lock_window([](const std::string& hp) { window(hp); });
        scputnmsg(1, "Bob: hi\r\n");
    }
    ASSERT_TRUE(receiver_ran);
    EXPECT_TRUE(still_there);
    EXPECT_EQ(env.fake.ms, before);  // no retry after a wait
    EXPECT_EQ(env.queue(1), "Bob: hi\r\n");
    EXPECT_EQ(env.take_out(), "");
    get_me();
    EXPECT_EQ(env.take_out(), "\r\nBob: hi\r\n");
    EXPECT_EQ(env.take_stdout(), "");
}

TEST_F(Queue, NothingQueuedShowsNothing)
{
    dots_again = 0;
    get_me();
    EXPECT_EQ(env.take_out(), "");
    EXPECT_EQ(dots_again, 0);
    EXPECT_EQ(env.take_stdout(), "");
}

// More than one read can take: delivered whole, once.
TEST_F(Queue, LargeQueueIsDeliveredWholeOnce)
{
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(398, static_cast<char>('a' + i % 26));
        text += line + "\r\n";
    }
    ASSERT_EQ(text.size(), 40000u);
    env.write_queue(1, text);
    get_me();
    EXPECT_EQ(env.take_out(), "\r\n" + text);
    EXPECT_EQ(env.queue(1), "");
    get_me();
    EXPECT_EQ(env.take_out(), "");
    EXPECT_EQ(env.take_stdout(), "");
}

// A queue at its cap refuses further texts: what is queued stays as it was,
// the sysop hears of it once per episode, and once the receiver has emptied
// the queue the texts go through again.
TEST_F(Queue, FullQueueRefusesTheSenderAndKeepsWhatIsQueued)
{
    env.place_on(2, "Bob");
    const std::string line(78, 'x');
    const std::string text = line + "\r\n";  // 80 bytes
    std::string queued;
    while (queued.size() + text.size() <= QUEUE_CAP) {
        scputnmsg(2, text.c_str());
        queued += text;
    }
    ASSERT_EQ(env.queue(2), queued);
    EXPECT_EQ(env.take_stdout(), "");

    const std::string dos2 = std::string(mrx_dir) + "N002.MRX";
    for (int i = 0; i < 3; ++i) scputnmsg(2, text.c_str());
    EXPECT_EQ(env.queue(2), queued);  // nothing added, nothing dropped
    auto report_of = [&](std::size_t bytes) {
        return "murmurex: the queue of node 2 " + sysop_path(dos2) + ": full (" + std::to_string(bytes) +
            " bytes), texts for node 2 are not queued until it is read\r\n";
    };
    const std::string report = report_of(queued.size());
    EXPECT_EQ(env.take_stdout(), report);
    // A shorter text that still fits goes in.
    const std::size_t room = QUEUE_CAP - queued.size();
    if (room > 0) {
        std::string small(room, 'y');
        scputnmsg(2, small.c_str());
        queued += small;
        EXPECT_EQ(env.queue(2), queued);
    }

    // The receiver empties it; the next texts are queued; a new episode is
    // reported again.
    env.write_queue(2, "");
    scputnmsg(2, text.c_str());
    EXPECT_EQ(env.queue(2), text);
    env.write_queue(2, queued);
    scputnmsg(2, text.c_str());
    EXPECT_EQ(env.take_stdout(), report_of(queued.size()));
}

// The closing marker is never refused by the cap: a member whose queue is
// full still learns that the channel closed.
TEST_F(Queue, ClosingMarkerGoesIntoAFullQueue)
{
    env.place_on(2, "Bob");
    const std::string full(QUEUE_CAP - 3, 'x');
    env.write_queue(2, full);
    scputnmsg(2, "Ann has left.\r\n");
    EXPECT_EQ(env.queue(2), full);
    print_closing_marker(mrx_dir);
    EXPECT_EQ(env.queue(2), full + MARKER);
}

// The owner's closing channel, named by its directory while the owner is
// already back in the main channel: the marker reaches those present or
// away there, and the queues of everybody else go, also one under a name of
// no node.
TEST_F(Queue, ClosingChannelIsNamedByItsDirectory)
{
    const std::string own = std::string(mrx_root) + "1\\";
    std::filesystem::create_directory(env.shared + "/1");
    env.place_on(2, "Bob", 20, own);
    env.place_gone(3, "Cid", 20, own);
    env.place_on(4, "Dee");  // in the main channel, where the owner is
    env.write_queue(4, "old\r\n", own);
    env.write_queue(4, "for Dee\r\n");
    mxtest::write_file(env.shared + "/1/N2.MRX", "nobody's\r\n");
    print_closing_marker(own);
    drop_queues_of_absent(own);
    EXPECT_EQ(env.queue(2, own), MARKER);
    EXPECT_EQ(env.queue(3, own), MARKER);
    EXPECT_EQ(env.queue(4, own), std::nullopt);
    EXPECT_EQ(env.queue(4), "for Dee\r\n");
    EXPECT_FALSE(mxtest::file_exists(env.shared + "/1/N2.MRX"));
    EXPECT_STREQ(mrx_dir, mrx_root);
}

// A queue longer than one delivery (left by something else than a sender
// that keeps to the cap) is shown in parts that end at a line end, over
// several passes, each read no longer than the delivery buffer; nothing is
// lost or shown twice.
TEST_F(Queue, OversizedQueueIsDeliveredInBoundedParts)
{
    std::string text;
    for (int i = 0; text.size() < 3 * DELIVERY_CAP + 100; ++i)
        text += "line " + std::to_string(i) + " \1h\1c" + std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
    env.write_queue(1, text);
    const std::string want = env.render(text, curatr);
    std::string shown;
    int passes = 0;
    while (env.queue(1).value_or("") != "" && passes < 10) {
        get_me();
        std::string out = env.take_out();
        ASSERT_EQ(out.substr(0, 2), "\r\n");
        ASSERT_LE(out.size() - 2, static_cast<std::size_t>(DELIVERY_CAP));
        ASSERT_EQ(out.back(), '\n');
        shown += out.substr(2);
        ++passes;
    }
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(shown, want);
    EXPECT_EQ(env.take_stdout(), "");
}

// A marker beyond the first delivery part closes the channel once what was
// queued before it is shown, also when the first part ends in the middle of
// the marker.
TEST_F(Queue, MarkerBeyondTheFirstPartClosesAfterWhatCameBefore)
{
    load_channels();
    get_strings();
    std::filesystem::create_directory(env.shared + "/3");
    const std::string priv = std::string(mrx_root) + "3\\";
    const std::string moved = "\x1B[1m\x1B[33mCid has left Murmurex, switching channels...\r\n"
                              "\x1B[0mYou are in the \x1B[1m\x1B[36mMain \x1B[0mpublic channel.\r\n"
                              "There is no topic for this room yet.\r\n"
                              "\x1B[32mYou are currently alone.\r\n";
    for (long before : {DELIVERY_CAP + 4093, DELIVERY_CAP - 3}) {
        start_in(private_channel(3));
        create_onfile();
        const std::string text(static_cast<std::size_t>(before), 'z');
        env.write_queue(1, text + MARKER + "tail\r\n");
        env.take_out();
        deliver_queue();
        EXPECT_EQ(env.take_out(), "\r\n" + text.substr(0, std::min<std::size_t>(text.size(), DELIVERY_CAP)));
        EXPECT_STREQ(mrx_dir, priv.c_str()) << "still in the channel";
        deliver_queue();
        const std::string rest = before > DELIVERY_CAP ? text.substr(DELIVERY_CAP) : "";
        EXPECT_EQ(env.take_out(), "\r\n" + rest + moved) << before;
        EXPECT_STREQ(mrx_dir, mrx_root);
        EXPECT_FALSE(mxtest::file_exists(env.shared + "/3")) << before;
        std::filesystem::create_directory(env.shared + "/3");
    }
}

// A queue that cannot be taken stays for the next pass.  The failure is
// reported once, however often a pass meets it, and again only after a
// pass has taken the queue in between.
TEST_F(Queue, ReceiverFailuresLeaveTheQueueForTheNextPass)
{
    env.write_queue(1, "kept\r\n");
    env.fake.faults.push_back({host::FaultRule::FailOpen, "N001.MRX", host::E_ACCES, 1});
    get_me();
    EXPECT_EQ(env.take_stdout(), "Couldn't open " + dos_queue(1) + " for read/write\r\n");
    EXPECT_EQ(env.queue(1), "kept\r\n");

    env.fake.faults.push_back({host::FaultRule::FailRead, "N001.MRX", host::E_IO, 1});
    get_me();
    EXPECT_EQ(env.take_stdout(), "") << "the same episode";
    EXPECT_EQ(env.queue(1), "kept\r\n");
    EXPECT_EQ(env.take_out(), "");

    get_me();
    EXPECT_EQ(env.take_out(), "\r\nkept\r\n");

    env.write_queue(1, "later\r\n");
    env.fake.faults.push_back({host::FaultRule::FailRead, "N001.MRX", host::E_IO, 1});
    get_me();
    EXPECT_EQ(env.take_stdout(), "Couldn't read 7 bytes from " + dos_queue(1) + "\r\n");
    get_me();
    EXPECT_EQ(env.take_out(), "\r\nlater\r\n");
}

// A queue whose emptying fails is not shown: its text stays for the next
// pass, which shows it once; the failure is told once.  An empty queue
// that cannot be removed stays, silently.
TEST_F(Queue, AQueueThatCannotBeEmptiedIsShownOnceItCanBe)
{
    env.write_queue(1, "once\r\n");
    env.fake.faults.push_back({host::FaultRule::Fail, "N001.MRX", host::E_IO, 2, host::Call::Chsize});
    get_me();
    get_me();
    EXPECT_EQ(env.take_stdout(), "Couldn't truncate " + dos_queue(1) + "\r\n");
    EXPECT_EQ(env.take_out(), "");
    EXPECT_EQ(env.queue(1), std::optional<std::string>("once\r\n"));
    get_me();
    EXPECT_EQ(env.take_out(), "\r\nonce\r\n");
    EXPECT_EQ(env.queue(1), std::optional<std::string>(""));

    env.fake.faults.push_back({host::FaultRule::Fail, "N001.MRX", host::E_SHARE, -1, host::Call::RemoveOpen});
    get_me();
    get_me();
    EXPECT_EQ(env.take_stdout(), "");
    EXPECT_EQ(env.take_out(), "");
    EXPECT_EQ(env.queue(1), std::optional<std::string>(""));
}

// The owner of the private channel left: what was queued before the marker
// is shown, what came after it is not, and the caller is back in the main
// channel.
TEST_F(Queue, ClosingMarkerTakesTheCallerToTheMainChannel)
{
    load_channels();
    get_strings();
    const std::string priv = std::string(mrx_root) + "3\\";  // Cid's channel
    std::filesystem::create_directory(env.shared + "/3");
    start_in(private_channel(3));
    create_onfile();
    env.write_queue(1, "\1n\1gFrom Cid\1h\1c: \1wsecret\r\n" + MARKER + "after\r\n");
    env.take_out();

    deliver_queue();
    std::string out = env.take_out();
    // A line break, what came before, l32 with the owner's name, then the
    // main channel's header.
    EXPECT_EQ(out,
              "\r\n\x1B[0m\x1B[32mFrom Cid\x1B[1m\x1B[36m: \x1B[37msecret\r\n"
              "\x1B[33mCid has left Murmurex, switching channels...\r\n"
              "\x1B[0mYou are in the \x1B[1m\x1B[36mMain \x1B[0mpublic channel.\r\n"
              "There is no topic for this room yet.\r\n"
              "\x1B[32mYou are currently alone.\r\n");
    EXPECT_STREQ(mrx_dir, mrx_root);
    EXPECT_FALSE(mxtest::file_exists(env.shared + "/3/N001.MRX"));
    EXPECT_FALSE(mxtest::file_exists(env.shared + "/3"));  // empty once everybody left
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/ON.1"));
}

// Reading the queue only reports the marker: what came before it is shown
// and the queue is gone, but the caller stays in the channel until the one
// who delivered it (the main loop) moves the caller.
TEST_F(Queue, ReadingTheQueueReportsTheMarkerWithoutMoving)
{
    load_channels();
    get_strings();
    std::filesystem::create_directory(env.shared + "/3");
    start_in(private_channel(3));
    create_onfile();
    env.write_queue(1, "before\r\n" + MARKER + "after\r\n");
    env.take_out();
    EXPECT_EQ(get_me(), Delivered::ChannelClosed);
    EXPECT_EQ(env.take_out(), "\r\nbefore\r\n");
    EXPECT_EQ(here().dir, std::string(mrx_root) + "3\\");
    EXPECT_EQ(here().room, PRIVATE_ROOM);
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/3/ON.1"));
    EXPECT_FALSE(mxtest::file_exists(env.shared + "/3/N001.MRX"));
    env.write_queue(1, "more\r\n");
    EXPECT_EQ(get_me(), Delivered::Done);
}

// Two other processes append while this one empties the queue: every text
// arrives once, each sender's texts in their order.
TEST_F(Queue, ConcurrentSendersLoseNothing)
{
    constexpr int PER_SENDER = 150;
    env.place_on(1, "Ann");
    env.fake.on_sleep = [](unsigned ms) { usleep(ms * 1000); };  // real waits between retries here too
    std::vector<mxtest::Child> kids;
    for (int k = 0; k < 2; ++k) {
        kids.push_back(mxtest::forked([k] {
            host::set_host(nullptr);  // real waits between retries
            nodefile = nopen((std::string(ctrl_dir) + "NODE.DAB").c_str(), int{host::RDWR} | O_DENYNONE);
            for (int i = 0; i < PER_SENDER; ++i) {
                std::string t(1, static_cast<char>('A' + k));
                t += std::to_string(i) + ";";
                scputnmsg(1, t.c_str());
            }
            return 0;
        }));
    }
    std::string got;
    int running = 2;
    // Bounded: a sender that hangs fails the test instead of stalling it
    // (and is killed with the test's end).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(100);
        get_me();
        got += env.take_out();
        running = 0;
        for (mxtest::Child& kid : kids) running += kid.running();
    }
    ASSERT_EQ(running, 0);
    for (const mxtest::Child& kid : kids) EXPECT_EQ(kid.ended().code, 0);
    get_me();
    got += env.take_out();
    std::string expect_a, expect_b, seen_a, seen_b;
    for (int i = 0; i < PER_SENDER; ++i) {
        expect_a += 'A' + std::to_string(i) + ';';
        expect_b += 'B' + std::to_string(i) + ';';
    }
    // The texts, wherever the kit's own reports (lock collisions) stand between them.
    std::string text;
    for (char c : got)
        if (c != '\r' && c != '\n') text += c;
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (text[p] != 'A' && text[p] != 'B') continue;
        std::size_t end = p + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == p + 1 || end == text.size() || text[end] != ';') continue;
        (text[p] == 'A' ? seen_a : seen_b) += text.substr(p, end - p + 1);
        p = end;
    }
    EXPECT_EQ(seen_a, expect_a);
    EXPECT_EQ(seen_b, expect_b);
}

}  // namespace

// ---- the cost of a line -------------------------------------------------------------------

// What the host's file system is asked for while the chat queues one line
// for k receivers: reads of a directory, and look-ups of a name (status,
// open).  Counted at the POSIX calls, below the host layer's own searches.
struct LineCost {
    long dir_reads = 0, lookups = 0;
};
LineCost line_cost;

class LineCostTest : public ::testing::Test {
protected:
    ChatEnv env{9, 1, "Ann"};

    // printall's calls for this node and receivers 2 .. k + 1, whose queues
    // are kept (made when they arrived) or not there yet.
    LineCost cost_of_line(int k, bool queues_kept)
    {
        mxtest::CallsGuard guard;
        for (int n = 1; n <= k + 1; ++n) {
            std::string user = "U";  // built in two steps: GCC 12 at -O3 warns wrongly of "U" + a string
            user += std::to_string(n);
            env.place_on(n, user);
            if (n > 1 && queues_kept) env.write_queue(n, "");
        }
        using host::posix::os;
        using host::posix::real_calls;
        os.opendir = [](const char* p) {
            ++line_cost.dir_reads;
            return real_calls.opendir(p);
        };
        os.fdopendir = [](int fd) {
            ++line_cost.dir_reads;
            return real_calls.fdopendir(fd);
        };
        os.fstatat = [](int d, const char* p, struct stat* st, int f) {
            ++line_cost.lookups;
            return real_calls.fstatat(d, p, st, f);
        };
        os.stat = [](const char* p, struct stat* st) {
            ++line_cost.lookups;
            return real_calls.stat(p, st);
        };
        os.lstat = [](const char* p, struct stat* st) {
            ++line_cost.lookups;
            return real_calls.lstat(p, st);
        };
        os.openat = [](int d, const char* p, int f, mode_t m) {
            ++line_cost.lookups;
            return real_calls.openat(d, p, f, m);
        };
        os.open = [](const char* p, int f, mode_t m) {
            ++line_cost.lookups;
            return real_calls.open(p, f, m);
        };
        line_cost = {};
        printall("hi\r\n");
        const LineCost c = line_cost;
        for (int n = 2; n <= k + 1; ++n) {
            EXPECT_EQ(env.queue(n), "hi\r\n") << "node " << n;
            std::filesystem::remove(env.channel_dir() + "ON." + std::to_string(n));
            std::filesystem::remove(env.channel_dir() + "N00" + std::to_string(n) + ".MRX");
        }
        return c;
    }
};

// A line is one listing of the channel, whatever the number of receivers,
// once their queues are kept: the k-th receiver costs the sender what the
// first did, no look-up more.  A receiver whose queue is not there yet costs
// a search of the directory for the name in another case, which the kept
// queue spares.
TEST_F(LineCostTest, OneListingALineAndTheSameLookUpsForEveryReceiver)
{
    hold_shared_dir();  // as the door does: every name relative to a held directory
    cost_of_line(1, true);  // the held directories opened
    const LineCost one = cost_of_line(1, true), two = cost_of_line(2, true), four = cost_of_line(4, true),
                   eight = cost_of_line(8, true);
    for (const LineCost* c : {&one, &two, &four, &eight}) EXPECT_EQ(c->dir_reads, 1);
    const long per_receiver = two.lookups - one.lookups;
    EXPECT_GT(per_receiver, 0);
    EXPECT_EQ(four.lookups - two.lookups, 2 * per_receiver);
    EXPECT_EQ(eight.lookups - four.lookups, 4 * per_receiver);

    EXPECT_EQ(cost_of_line(4, false).dir_reads, 1 + 4) << "a search for each queue not made yet";
}

// The queue made on arrival and kept: every line shown once, the emptied
// queue left in place between lines (nothing shown again), and gone when
// the caller moves out of the channel.
TEST_F(Queue, KeptQueueShowsEveryLineOnceAndStaysBetweenLines)
{
    env.place_on(1, "Ann");
    keep_own_queue();
    EXPECT_EQ(env.queue(1), "");
    const std::string host_queue = env.channel_dir() + "N001.MRX";
    struct stat made {};
    ASSERT_EQ(::stat(host_queue.c_str(), &made), 0);
    for (const char* line : {"Bob: one\r\n", "Bob: two\r\n"}) {
        scputnmsg(1, line);
        EXPECT_EQ(+env.node_record(1).misc, NM_NMSG);
        get_me();
        EXPECT_EQ(env.take_out(), std::string("\r\n") + line);
        for (int pass = 0; pass < 3; ++pass) get_me();
        EXPECT_EQ(env.take_out(), "") << "nothing shown again";
        EXPECT_EQ(env.queue(1), "");
        struct stat now {};
        ASSERT_EQ(::stat(host_queue.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, made.st_ino) << "the same file, never made anew";
    }
    EXPECT_EQ(+env.node_record(1).misc, 0);

    // Moved on, by whatever way: the queue comes along once the loop sees
    // the new channel, and what waits in the old one stays for the return.
    for (const char* dir : {"1CHAN", "2CHAN"}) std::filesystem::create_directory(env.shared + "/" + dir);
    ASSERT_EQ(move_to(Channel{std::string(mrx_root) + "1CHAN\\", 1}), Moved::Yes);
    keep_own_queue();
    EXPECT_FALSE(mxtest::file_exists(host_queue));
    EXPECT_EQ(env.queue(1), "");
    env.write_queue(1, "Dee: wait\r\n");
    ASSERT_EQ(move_to(Channel{std::string(mrx_root) + "2CHAN\\", 2}), Moved::Yes);
    keep_own_queue();
    EXPECT_EQ(env.queue(1, std::string(mrx_root) + "1CHAN\\"), "Dee: wait\r\n");
    EXPECT_EQ(env.queue(1), "");
    EXPECT_EQ(env.take_stdout(), "");
}
