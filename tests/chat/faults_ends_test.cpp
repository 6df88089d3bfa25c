// The inactivity time-out, driven on the virtual clock: a caller who stops
// in the middle of a line, or at the games menu, is ended after 300 seconds
// through the leave procedure, once.  Bob (node 2) is in the main channel
// with Ann; Cid (node 3) is in Ann's private channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/chat/chat_helper.h"
#include "tests/support/exit_code.h"

namespace fs = std::filesystem;

namespace {

const char DEPARTURE[] = "\1h\1gAnn \1n\1ghas left.\r\n";
const std::string CLOSING_MARKER = "\x9F\x9B\x91\xAC\x87\x02";
const char INACTIVE[] = "\a\a\a\a\a\r\nInactive too long.\r\n";

class InactiveVisit : public ::testing::Test {
protected:
    InactiveVisit()
    {
        user_misc = 0;
        timeleft = 3600;
        starttime = env.fake.now();
        env.write_home("ROOMS.LST", "Bob\r\nCid\r\n");
        get_strings();
        load_channels();
        EXPECT_EQ(host::sys().mkdir(private_dir()), host::OK);
        add_to_rooms_lst();
        rooms_listed = true;
        create_onfile();
        env.place_on(2, "Bob");
        env.place_on(3, "Cid", 20, private_dir() + "\\");
        env.take_out();
    }

    std::string private_dir() const { return std::string(mrx_root) + "1"; }

    // Runs send_me with the keys typed; the exit code it ended with, or -1.
    int run(const std::string& keys)
    {
        env.fake.type(keys);
        env.fake.on_sleep = [this](unsigned) {
            if (env.fake.ms > 1000 * 1000) throw std::runtime_error("no time-out after 1000 s");
        };
        return mxtest::exit_code([&] { send_me(); }).value_or(-1);
    }

    void expect_left_once()
    {
        EXPECT_EQ(env.queue(2, mrx_root), DEPARTURE);
        EXPECT_EQ(env.queue(3, private_dir() + "\\"), CLOSING_MARKER);
        EXPECT_FALSE(mxtest::file_exists(env.shared + "/ON.1"));
        EXPECT_FALSE(mxtest::file_exists(env.shared + "/GONE.1"));
        EXPECT_EQ(mxtest::read_file(env.home + "/ROOMS.LST"), "Bob\r\nCid\r\n");
        EXPECT_TRUE(mxtest::file_exists(env.shared + "/1/ON.3"));  // Cid moves out on his next poll
        EXPECT_GE(env.fake.ms, 300u * 1000);
        EXPECT_LT(env.fake.ms, 302u * 1000);
    }

    ChatEnv env{4, 1, "Ann"};
};

}  // namespace

TEST_F(InactiveVisit, InTheMiddleOfALine)
{
    EXPECT_EQ(run("hel"), 0);
    EXPECT_EQ(env.take_out(), std::string("hel") + INACTIVE);
    expect_left_once();
}

TEST_F(InactiveVisit, AtTheGamesMenu)
{
    env.write_home("GAMES.DAT", "C:\\DOORS\\CHESS.EXE\r\nChess\r\n");
    load_games();
    EXPECT_EQ(run("g\r"), 0);
    EXPECT_EQ(env.take_out(), std::string("g\r\nGames:\r\n\r\n[1] Chess\r\n\r\nSelection: ") + INACTIVE);
    EXPECT_TRUE(env.fake.commands.empty());
    expect_left_once();
}
