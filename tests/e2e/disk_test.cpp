// The shared directory on a RAM disk that runs full while callers talk: of
// blocks in the middle of an append, or of inodes when a queue has to be
// made.  The text that does not fit leaves no fragment in the queue, the
// sender is told which callers it did not reach, the sysop hears of the
// full disk once, and once there is room again everything goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/e2e/scenario_helper.h"
#include "tests/support/measure.h"
#include "tests/support/small_disk.h"

namespace {

using mxtest::count_of;

struct DiskCase {
    const char* name;
    long inodes;  // the disk's inodes (0: plenty)
    bool no_block;  // runs out of blocks (else of inodes)
};

void PrintTo(const DiskCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

class FullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, NoFragmentTheSenderToldTheSysopOnce)
{
    const DiskCase& c = GetParam();
    bbs::Bbs b(scenario::callers(), scenario::plain_nodes(3));
    mxtest::SmallDisk disk(b.shared, 256 * 1024, c.inodes);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    auto n = scenario::start_nodes(b, 3);
    bbs::Node& ann = *n[0];
    bbs::Node& bob = *n[1];  // held in the middle of a line: what is said to him stays queued
    bob.type("held");
    ASSERT_TRUE(bob.expect("held"));
    const std::string waiting(4000, 'w');  // a page, 96 bytes of it free
    if (c.no_block) {
        mxtest::write_file(b.channel() + "/N002.MRX", waiting + "\r\n");
        ASSERT_GT(disk.fill(), 0);
    } else {
        for (const char* q : {"/N001.MRX", "/N002.MRX", "/N003.MRX"})  // taken and removed by the receivers
            std::remove((b.channel() + q).c_str());
        ASSERT_GT(disk.take_inodes(), 0);
    }
    const std::string cut(76, 'c');  // with its lead, more than the page has room for
    ann.type(cut + "\r");
    EXPECT_TRUE(ann.expect("-- Message Sent --\r\nNot delivered to Bob: the disk is full.\r\n"
                           "Not delivered to Cid: the disk is full.\r\n:"));
    EXPECT_EQ(mxtest::read_file(b.channel() + "/N002.MRX").value_or(""), c.no_block ? waiting + "\r\n" : "");
    const std::string again(76, 'a');
    ann.type(again + "\r");
    EXPECT_TRUE(ann.expect("-- Message Sent --\r\nNot delivered to Bob: the disk is full.\r\n"
                           "Not delivered to Cid: the disk is full.\r\n:"));
    EXPECT_EQ(count_of(ann.std_out(), ": No space left on device, texts for node "), 1) << ann.std_out();

    disk.free_all();
    ann.type("room again\r");
    EXPECT_TRUE(ann.next_is("room again\r\n-- Message Sent --\r\n:"));
    EXPECT_TRUE(n[2]->expect("From Ann: room again\r\n"));
    bob.type("\r");
    EXPECT_TRUE(bob.expect("\r\n" + (c.no_block ? waiting + "\r\n" : std::string()) + "From Ann: room again\r\n"));
    EXPECT_EQ(count_of(bob.output(), "ccc") + count_of(bob.output(), "aaa"), 0) << "nothing of the cut texts";
    for (auto& node : n) node->type("x\r");
    for (auto& node : n) EXPECT_EQ(node->wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shared, FullDisk,
                         ::testing::Values(DiskCase{"NoBlockLeft", 0, true}, DiskCase{"NoInodeLeft", 64, false}),
                         [](const auto& info) { return std::string(info.param.name); });
