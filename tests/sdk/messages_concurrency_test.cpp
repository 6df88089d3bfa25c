// A node message file written by one process while another polls it: every
// text arrives once, whole, in the order sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/sdk/node_files_helper.h"
#include "tests/support/child_process.h"

namespace {

using nodefiles::record;

constexpr int TEXTS = 400;

std::string text(int i)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "\1h\1ymessage %04d from node 2\r\n", i);
    return buf;
}

std::string shown(int i)  // as a caller without ANSI sees it
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "message %04d from node 2\r\n", i);
    return buf;
}

// The receiver's bytes are polls, each "\r\n" followed by one or more whole
// texts.  Returns the number of texts found in order, or -1 at the first byte
// that breaks the pattern.
int whole_texts_in_order(const std::string& out)
{
    std::size_t pos = 0;
    int next = 0;
    while (pos < out.size()) {
        if (out.compare(pos, 2, "\r\n") != 0) return -1;
        pos += 2;
        int in_poll = 0;
        while (next < TEXTS && out.compare(pos, shown(next).size(), shown(next)) == 0) {
            pos += shown(next).size();
            ++next;
            ++in_poll;
        }
        if (in_poll == 0) return -1;
    }
    return next;
}

TEST(WholeTexts, PatternRejectsSplitsRepeatsAndGaps)
{
    EXPECT_EQ(whole_texts_in_order("\r\n" + shown(0) + shown(1) + "\r\n" + shown(2)), 3);
    EXPECT_EQ(whole_texts_in_order("\r\n" + shown(0).substr(0, 5) + "\r\n" + shown(0).substr(5)), -1);
    EXPECT_EQ(whole_texts_in_order("\r\n" + shown(0) + "\r\n" + shown(0)), -1);
    EXPECT_EQ(whole_texts_in_order("\r\n" + shown(1)), -1);
}

class SenderAndPoller : public ::testing::Test {
protected:
    SenderAndPoller() : bbs({record(NS_INUSE, 1), record(NS_INUSE, 2)}, {"Ann", "Ben"})
    {
        node_num = 1;
        // The receiver's waits for a busy file are real waits, as on a BBS.
        fake.on_sleep = [](unsigned ms) { usleep(ms * 1000u); };
    }
    host::FakeHost fake;
    nodefiles::KitReset reset;
    nodefiles::KitBbs bbs;
};

TEST_F(SenderAndPoller, EveryTextArrivesOnceWholeAndInOrder)
{
    mxtest::Child sender = mxtest::forked([&] {
        node_num = 2;
        nodefile = nopen((std::string(ctrl_dir) + "NODE.DAB").c_str(), int(host::RDWR) | O_DENYNONE);
        if (nodefile < 0) return 90;
        for (int i = 0; i < TEXTS; ++i) {
            putnmsg(1, text(i).c_str());
            if (i % 7 == 0) usleep(200);
        }
        // Any report of a failed open or write means a text may be lost.
        return fake.std_out.empty() && fake.out.empty() ? 0 : 91;
    });
    while (sender.running()) {
        getnmsg();
        usleep(300);
    }
    getnmsg();  // what the sender wrote last
    ASSERT_EQ(sender.ended().signal, 0);
    EXPECT_EQ(sender.ended().code, 0);
    EXPECT_EQ(whole_texts_in_order(fake.out), TEXTS) << fake.out.substr(0, 400);
    EXPECT_EQ(fake.std_out, "");
    EXPECT_EQ(mxtest::read_file(bbs.node_msg(1)).value_or(""), "");
}

}  // namespace
