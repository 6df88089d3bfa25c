// Every way a visit ends from outside, in the middle of typing a line and in
// the middle of a game: a hang-up, a termination request, the end of the
// input on a serial line and time used up.  Ann (node 2) leaves; Bob (node
// 1) is with her in the main channel, Cid (node 3) in her private channel.
// The leave procedure runs once: Bob reads her departure once, Cid is sent
// back to the main channel, no ON or GONE file of Ann's is left and
// ROOMS.LST no longer lists her.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/host.h"
#include "tests/e2e/scenario_helper.h"

namespace fs = std::filesystem;

namespace {

enum class End { HangUp, Terminate, InputClosed, TimeUp };
enum class Where { Typing, Game };

struct Case {
    const char* name;
    End end;
    Where where;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

constexpr unsigned TIME_LEFT = 5;  // seconds, for the time-up cases
const char DEPARTURE[] = "Ann has left.\r\n";
const char SENT_BACK[] = "Ann has left Murmurex, switching channels...\r\nYou are in the Main public channel.\r\n";

// A game that runs until it is signalled or its input ends; it leaves its
// process number where the test can find it.
std::string write_game(const bbs::Bbs& b)
{
    fs::create_directories(b.root + "/games");
    std::string script = b.root + "/games/play.sh";
    mxtest::write_file(script,
                       "#!/bin/sh\necho $$ > " + b.root + "/games/pid.tmp\nmv " + b.root + "/games/pid.tmp " + b.root +
                           "/games/pid\nexec cat >/dev/null\n");
    chmod(script.c_str(), 0755);
    return *host::sys().dos_path(script) + " *";
}

pid_t wait_for_game(const bbs::Bbs& b)
{
    for (int i = 0; i < 400; ++i) {
        if (auto pid = mxtest::read_file(b.root + "/games/pid")) return static_cast<pid_t>(std::atoi(pid->c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

bool eventually(const std::function<bool()>& what)
{
    for (int i = 0; i < 400; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return what();
}

class Ends : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Ends, TheLeaveProcedureRunsOnce)
{
    const Case& c = GetParam();
    auto confs = scenario::plain_nodes(3);
    confs[0].user = 2;  // Bob
    confs[1].user = 1;  // Ann
    confs[1].com_port = c.end == End::InputClosed ? 1 : 0;
    if (c.end == End::TimeUp) confs[1].timeleft = TIME_LEFT;
    bbs::Bbs b(scenario::callers(), confs);
    b.write_home("GAMES.DAT", write_game(b) + "\r\nChess\r\n");

    bbs::Node bob(b, 1);
    ASSERT_TRUE(bob.next_is(scenario::greeting(scenario::company({}))));
    const auto ann_started = std::chrono::steady_clock::now();
    bbs::Node ann(b, 2);
    ASSERT_TRUE(ann.next_is(scenario::greeting(scenario::company({"Bob"}))));
    ASSERT_TRUE(bob.next_is(scenario::delivered("Ann has entered.\r\n")));
    bbs::Node cid(b, 3);
    ASSERT_TRUE(cid.next_is(scenario::greeting(scenario::company({"Bob", "Ann"}))));
    cid.type("j ann\r");
    ASSERT_TRUE(cid.expect("You are in Ann's private channel.\r\n"));
    ASSERT_TRUE(bob.expect("Cid left the channel.\r\n"));
    ASSERT_TRUE(ann.expect("Cid left the channel.\r\n"));
    ASSERT_EQ(b.read_home("ROOMS.LST"), "Bob\r\nAnn\r\nCid\r\n");
    cid.skip();

    pid_t game = -1;
    if (c.where == Where::Typing) {
        ann.type("hel");
        ASSERT_TRUE(ann.expect("hel"));
    } else {
        ann.type("g\r");
        ASSERT_TRUE(ann.expect("Selection: "));
        ann.type("1\r");
        game = wait_for_game(b);
        ASSERT_GT(game, 0);
        ASSERT_TRUE(bob.expect("Ann went off to play Chess...\r\n"));
        EXPECT_EQ(b.presence_files(2), std::vector<std::string>{b.channel() + "/GONE.2"});
    }
    switch (c.end) {
    case End::HangUp:  // the hang-up reaches the door's whole session, the game too
        ann.signal(SIGHUP);
        if (game > 0) ::kill(game, SIGHUP);
        break;
    case End::Terminate:
        ann.signal(SIGTERM);
        if (game > 0) ::kill(game, SIGTERM);
        break;
    case End::InputClosed: ann.close_input(); break;
    case End::TimeUp:
        if (game > 0) {  // the game outlasts the time left; the first key afterwards ends the visit
            std::this_thread::sleep_until(ann_started + std::chrono::seconds(TIME_LEFT + 2));
            ::kill(game, SIGTERM);
            ASSERT_TRUE(bob.expect("Ann is back from playing Chess...\r\n"));
            ann.type("h");
        }
        break;
    }

    EXPECT_EQ(ann.wait_exit(), 0);
    if (c.end == End::TimeUp) {
        EXPECT_TRUE(ann.expect("\nTime's up.\n"));
    }
    EXPECT_TRUE(bob.expect(DEPARTURE));
    EXPECT_TRUE(cid.expect(SENT_BACK));
    EXPECT_TRUE(eventually([&] { return b.presence_files(3) == std::vector<std::string>{b.channel() + "/ON.3"}; }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(b.channel("1")); }));  // the last member out removes it
    bob.type("\r");  // who is here: Cid, back in the main channel, and not Ann
    EXPECT_TRUE(bob.expect("\r\nYou are in the Main public channel.\r\nThere is no topic for this room yet.\r\n"
                           "Cid is here with you.\r\n:"));
    EXPECT_EQ(bob.output().find(DEPARTURE), bob.output().rfind(DEPARTURE));
    EXPECT_TRUE(b.presence_files(2).empty());
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\nCid\r\n");
    EXPECT_EQ(ann.std_out(), "");
}

INSTANTIATE_TEST_SUITE_P(Visits, Ends,
                         ::testing::Values(Case{"HangUpWhileTyping", End::HangUp, Where::Typing},
                                           Case{"TerminateWhileTyping", End::Terminate, Where::Typing},
                                           Case{"InputClosedWhileTyping", End::InputClosed, Where::Typing},
                                           Case{"TimeUpWhileTyping", End::TimeUp, Where::Typing},
                                           Case{"HangUpInAGame", End::HangUp, Where::Game},
                                           Case{"TerminateInAGame", End::Terminate, Where::Game},
                                           Case{"InputClosedInAGame", End::InputClosed, Where::Game},
                                           Case{"TimeUpInAGame", End::TimeUp, Where::Game}),
                         [](const auto& info) { return std::string(info.param.name); });
