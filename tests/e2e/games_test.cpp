// A game between real copies of the chat: a small script stands in for the
// game and records its working directory, its arguments and the presence
// files of the channel while it runs; the others read both announcements.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::delivered;
using scenario::plain_nodes;

namespace {

// A host path as the chat's DOS form on drive C: (mapped to /).
std::string dos(const std::string& host)
{
    std::string d = "C:" + host;
    std::replace(d.begin(), d.end(), '/', '\\');
    return d;
}

class Games : public ::testing::Test {
protected:
    Games() : b(callers(), plain_nodes(2))
    {
        dir = b.root + "/games";
        std::filesystem::create_directories(dir);
        mxtest::write_file(dir + "/rec.sh",
                           "#!/bin/sh\n"
                           "pwd > " +
                               dir +
                               "/cwd\n"
                               "printf '%s|' \"$@\" > " +
                               dir +
                               "/args\n"
                               "ls " +
                               b.shared + " > " + dir +
                               "/presence\n"
                               "exit 3\n");
        ::chmod((dir + "/rec.sh").c_str(), 0755);
    }
    bbs::Bbs b;
    std::string dir;
};

}  // namespace

TEST_F(Games, GameRunsInItsDirectoryWhileTheCallerIsAway)
{
    b.write_home("GAMES.DAT", dos(dir) + "\\rec.sh one * two*\r\nRecorder\r\n");
    b.write_home("HELP.ASC", "home help\r\n");
    auto n = scenario::start_nodes(b, 2);
    bbs::Node& ann = *n[0];
    ann.type("g\r");
    EXPECT_TRUE(ann.next_is("g\r\nGames:\r\n\r\n[1] Recorder\r\n\r\nSelection: "));
    ann.type("1\r");
    EXPECT_TRUE(ann.next_is("1\r\n:"));
    EXPECT_EQ(mxtest::read_file(dir + "/cwd"), dir + "\n");
    EXPECT_EQ(mxtest::read_file(dir + "/args"), "one|1|two*|");
    std::string presence = mxtest::read_file(dir + "/presence").value_or("");
    EXPECT_NE(presence.find("GONE.1\n"), std::string::npos) << presence;
    EXPECT_EQ(presence.find("ON.1\n"), std::string::npos) << presence;
    EXPECT_NE(presence.find("ON.2\n"), std::string::npos) << presence;
    EXPECT_TRUE(n[1]->expect_all(
        {"\r\nAnn went off to play Recorder...\r\n", "\r\nAnn is back from playing Recorder...\r\n:"}));
    EXPECT_TRUE(n[1]->next_is(""));
    EXPECT_TRUE(mxtest::file_exists(b.channel() + "/ON.1"));
    EXPECT_FALSE(mxtest::file_exists(b.channel() + "/GONE.1"));

    ann.type("?\r");  // back in the home directory: the sysop's help file is found
    EXPECT_TRUE(ann.next_is("?\r\n\r\nhome help\r\n:"));
}

// MURMUREX.CFG with a relative shared directory: it is the one below the
// chat's home directory, so the ON file is found again from the game's
// directory and the visit goes on and ends cleanly.
TEST_F(Games, RelativeSharedDirectoryHoldsFromTheGamesDirectory)
{
    b.write_home("MURMUREX.CFG", "Sysop\r\nFixture BBS\r\n0\r\nSHARED\\\r\n");
    std::filesystem::create_directories(b.home + "/SHARED");
    std::filesystem::permissions(b.home + "/SHARED", std::filesystem::perms::owner_all);
    b.write_home("GAMES.DAT", dos(dir) + "\\rec.sh\r\nRecorder\r\n");
    bbs::Node ann(b, 1);
    ASSERT_TRUE(ann.expect("Type \"?\" if you need help."));
    ann.type("g\r");
    ASSERT_TRUE(ann.expect("Selection: "));
    ann.type("1\r");
    EXPECT_TRUE(ann.expect("1\r\n:"));
    EXPECT_TRUE(mxtest::file_exists(b.home + "/SHARED/ON.1"));
    EXPECT_FALSE(mxtest::file_exists(b.home + "/SHARED/GONE.1"));
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_FALSE(mxtest::file_exists(b.home + "/SHARED/ON.1"));
    EXPECT_EQ(ann.std_out(), "");
}

// A command line the chat cannot take a directory from is refused like a
// directory it cannot enter: nothing announced, the caller stays present.
TEST_F(Games, CommandLineWithoutADirectoryIsRefused)
{
    b.write_home("GAMES.DAT", "rec.sh\r\nNo Path\r\n" + dos(dir) + "\\missing\\rec.sh\r\nNo Dir\r\n");
    auto n = scenario::start_nodes(b, 2);
    bbs::Node& ann = *n[0];
    for (const char* pick : {"1", "2"}) {
        ann.type("g\r");
        ASSERT_TRUE(ann.expect("Selection: "));
        ann.type(std::string(pick) + "\r");
        std::string seen = ann.until("SysOp!\r\n:");
        EXPECT_EQ(seen.substr(0, 10), std::string(pick) + "\r\nError: ");
        EXPECT_EQ(seen.substr(seen.find('\n', 8) + 1), "\r\nPlease tell the SysOp!\r\n:") << bbs::visible(seen);
    }
    EXPECT_EQ(mxtest::read_file(dir + "/cwd"), std::nullopt);
    EXPECT_TRUE(mxtest::file_exists(b.channel() + "/ON.1"));
    n[0]->type("x\r");
    EXPECT_EQ(n[0]->wait_exit(), 0);
    EXPECT_TRUE(n[1]->next_is(delivered("Ann has left.\r\n")));
}
