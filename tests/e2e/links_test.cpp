// The shared directory is the door's own: links planted in it are not
// followed, not even one swapped in for a channel directory while callers
// use it, and a shared directory that other accounts may write to is
// refused at start-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/scenario_helper.h"

namespace fs = std::filesystem;
using scenario::callers;
using scenario::plain_nodes;

// A queue file, an ON file, TOPIC.TXT and a channel directory planted as
// links to files and a directory outside: nothing outside is shown, changed
// or removed, and the caller's visit goes on to a normal end.
TEST(Links, PlantedLinksAreNotFollowed)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    const std::string out = b.root + "/outside";
    fs::create_directories(out + "/chan");
    mxtest::write_file(out + "/queue", "outside queue\r\n");
    mxtest::write_file(out + "/on", "Eve\r\n20");
    mxtest::write_file(out + "/topic", "outside topic");
    mxtest::write_file(out + "/chan/ON.2", "Eve\r\n20");
    mxtest::write_file(out + "/chan/TOPIC.TXT", "outside channel topic");
    fs::create_symlink(out + "/queue", b.channel() + "/N001.MRX");
    fs::create_symlink(out + "/on", b.channel() + "/ON.2");
    fs::create_symlink(out + "/topic", b.channel() + "/TOPIC.TXT");
    fs::create_symlink(out + "/chan", b.channel() + "/1CHAN");
    b.write_home("CHANNELS.DAT", "Main\r\nGames\r\n");

    bbs::Node ann(b, 1);
    ASSERT_TRUE(ann.next_is(scenario::greeting(scenario::company({}))));
    ::usleep(300000);  // idle passes: her "queue" is not delivered
    EXPECT_EQ(ann.pending(), "");
    ann.type("j\r2");
    EXPECT_TRUE(ann.next_is("j\r\nPublic Channels:\r\n\r\n(1) Main\r\n(2) Games\r\n\r\nSelection: 2\r\n"
                            "No such channel.\r\n:"));
    ann.type("t\ryyours\r");
    EXPECT_TRUE(ann.next_is("t\r\nThere is no topic for this room yet.\r\n\r\nChange Topic (y/N) ? Yes\r\n"
                            "\r\nEnter new topic\r\n:yours\r\nCouldn't save the topic.\r\n:"));
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);

    EXPECT_EQ(mxtest::read_file(out + "/queue"), "outside queue\r\n");
    EXPECT_EQ(mxtest::read_file(out + "/on"), "Eve\r\n20");
    EXPECT_EQ(mxtest::read_file(out + "/topic"), "outside topic");
    EXPECT_EQ(mxtest::read_file(out + "/chan/ON.2"), "Eve\r\n20");
    EXPECT_EQ(mxtest::read_file(out + "/chan/TOPIC.TXT"), "outside channel topic");
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(out + "/chan")) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(fs::is_symlink(b.channel() + "/1CHAN"));
}

// Writable by others, or owned by another account than the door's or
// root's: refused with the directory named, exit code 1 and nothing written
// there; the sysop's line tells which of the two it is.  Writable by the
// group is allowed (nodes under several accounts of one group).
TEST(Links, SharedDirectoryOpenToOtherAccountsIsRefused)
{
    const std::string me = "the door's account (uid " + std::to_string(::geteuid()) + ")";
    const std::string others = "; take the others' write permission away (chmod o-w), mode 2770 (SYSOP.DOC 12.3)";
    struct Case {
        mode_t mode;
        long owner;  // -1: the door's own account
        std::string why;
    };
    std::vector<Case> refused{{0777, -1, "every account may write to it (mode 0777)" + others},
                              {0757, -1, "every account may write to it (mode 0757)" + others}};
    if (::geteuid() == 0)  // another account's directory, writable by nobody else
        refused.push_back({0700, 65534,
                           "it belongs to the account uid 65534, neither " + me +
                               " nor root; give it to the door's account, or to root with the nodes' group "
                               "(SYSOP.DOC 10.5, 12.3)"});
    for (const Case& c : refused) {
        SCOPED_TRACE(c.mode);
        bbs::Bbs b(callers(), plain_nodes(1));
        ::chmod(b.shared.c_str(), c.mode);
        if (c.owner >= 0) {
            ASSERT_EQ(::chown(b.shared.c_str(), static_cast<uid_t>(c.owner), static_cast<gid_t>(-1)), 0);
        }
        bbs::Node ann(b, 1);
        EXPECT_EQ(ann.wait_exit(), 1);
        const std::string dir = b.shared + "\\";  // as MURMUREX.CFG names it
        EXPECT_EQ(ann.output(),
                  "\x0cMurmurex v1.4 written using Quaykit v2.41.\r\n"
                  "The shared directory " +
                      dir +
                      " may be written by other accounts; "
                      "the chat cannot start.\r\n");
        EXPECT_EQ(ann.std_out(),
                  "murmurex: the shared directory " + b.shared + "/, named on line 4 of MURMUREX.CFG: " + c.why +
                      "\r\n");
        EXPECT_TRUE(fs::is_empty(b.shared));
        EXPECT_EQ(b.read_home("ROOMS.LST"), std::nullopt);
    }
    bbs::Bbs b(callers(), plain_nodes(1));
    ::chmod(b.shared.c_str(), 0770);
    bbs::Node ann(b, 1);
    ASSERT_TRUE(ann.next_is(scenario::greeting(scenario::company({}))));
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
}

// The shared directory opened to other accounts after the start, and one of
// them exchanging 1CHAN with a link to a directory outside, again and again,
// each time in one step, while three callers move in and out of the channel,
// talk there and set its topic: nothing outside is read, changed, removed or
// moved into, every visit goes on to a normal end, and the sysop hears once
// that the directory was opened.
TEST(Links, ChannelSwappedWithALinkWhileCallersMove)
{
    bbs::Bbs b(callers(), plain_nodes(3));
    b.write_home("CHANNELS.DAT", "Main\r\nGames\r\n");
    const std::string out = b.root + "/outside";
    fs::create_directories(out);
    const std::vector<std::pair<std::string, std::string>> planted{{"TOPIC.TXT", "outside topic"},
                                                                   {"N001.MRX", "outside queue 1\r\n"},
                                                                   {"N002.MRX", "outside queue 2\r\n"},
                                                                   {"N003.MRX", "outside queue 3\r\n"},
                                                                   {"ON.9", "Eve\r\n20"}};
    for (const auto& [name, bytes] : planted) mxtest::write_file(out + "/" + name, bytes);
    auto n = scenario::start_nodes(b, 3);
    const std::string chan = b.channel("1CHAN"), decoy = b.channel() + "/decoy";
    fs::create_symlink(out, decoy);
    ::chmod(b.shared.c_str(), 0777);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread attacker([&] {
        while (!stop) {
            if (syscall(SYS_renameat2, AT_FDCWD, chan.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            ::usleep(200);
        }
    });
    for (int round = 0; round < 2; ++round) {  // eight lines: the pace holds three back for a second each
        for (auto& node : n) {
            node->type("j\r2");
            ::usleep(30000);
            node->type("hello " + std::to_string(round) + "\rt\ryours\r");
            ::usleep(30000);
            node->type("j\r1");
            ::usleep(30000);
        }
        ::usleep(300000);
    }
    ::usleep(4000000);  // the lines beyond the pace's burst, and an idle pass
    stop = true;
    attacker.join();
    if (fs::is_symlink(chan)) {  // the channel's own directory back at its name
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, chan.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE), 0);
    }
    EXPECT_GT(swaps.load(), 100);

    for (auto& node : n) node->type("x\r");
    for (auto& node : n) {
        EXPECT_EQ(node->wait_exit(), 0);
        const std::string note = "murmurex: the shared directory " + b.shared +
            "/, named on line 4 of MURMUREX.CFG: every account may write to it since the start (mode 0777) and could "
            "leave texts in the channels; take the others' write permission away (chmod o-w), mode 2770 (SYSOP.DOC "
            "12.3)\r\n";
        const std::string said = node->std_out();
        EXPECT_EQ(said.find(note), said.rfind(note)) << said;
        EXPECT_NE(said.find(note), std::string::npos) << said;
        EXPECT_EQ(said.find("cannot"), std::string::npos) << said;
    }
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(out)) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, planted.size());
    for (const auto& [name, bytes] : planted) EXPECT_EQ(mxtest::read_file(out + "/" + name), bytes) << name;
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(b.presence_files(k).empty()) << k;
}
