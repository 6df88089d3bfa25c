// Callers on today's terminals, through a real pseudo-terminal: Ann (node 1)
// types as an xterm sends its keys, in raw mode, with ANSI; Bob (node 2, on
// pipes, without ANSI) hears her.  Backspace arrives as DEL, the editing
// keys as escape sequences, Enter as CR (or, from telnet, CR LF or CR NUL),
// a paste as one burst, and what Ann types ahead of a game reaches the game.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/host.h"
#include "tests/e2e/scenario_helper.h"
#include "tests/support/node_process.h"

namespace fs = std::filesystem;

namespace {

// What Ann's ANSI terminal shows after a line she said: the confirmation in
// the normal colour, then the prompt (high white, typing in cyan).
const std::string SENT = "\x1b[0m-- Message Sent --\r\n";
const std::string PROMPT = "\x1b[1m:\x1b[36m";

// A line from Bob as Ann's terminal shows it, with the prompt after it.
std::string from_bob(const std::string& text)
{
    return "\r\n\x1b[0m\x1b[32mFrom Bob\x1b[1m\x1b[36m: \x1b[37m" + text + "\r\n:\x1b[36m";
}

class Xterm : public ::testing::Test {
protected:
    Xterm() : b(scenario::callers(), confs()) {}

    static std::vector<bbs::NodeConf> confs()
    {
        auto c = scenario::plain_nodes(2);
        c[0].ansi = true;
        return c;
    }

    // Bob first, then Ann on her terminal, both at the prompt.
    void start()
    {
        bob = std::make_unique<bbs::Node>(b, 2);
        ASSERT_TRUE(bob->next_is(scenario::greeting(scenario::company({}))));
        ann = std::make_unique<bbs::Node>(b, 1, bbs::Line::Pty);
        ASSERT_TRUE(ann->expect("Type \"?\" if you need help.\r\n\x1b[37m:\x1b[36m"));
        ASSERT_TRUE(bob->next_is(scenario::delivered("Ann has entered.\r\n")));
    }

    bbs::Bbs b;
    std::unique_ptr<bbs::Node> bob, ann;
};

}  // namespace

// Backspace sent as DEL erases the character before the cursor at the end of
// the line, on the screen and in the text: "helo", two Backspaces, "lo
// there" is "helo there", not "helolo there".
TEST_F(Xterm, BackspaceAsDelErases)
{
    start();
    ann->type("helo\x7f\x7flo there\r");
    EXPECT_TRUE(ann->next_is("helo\b \b\b \blo there\r\n" + SENT + PROMPT));
    EXPECT_TRUE(bob->next_is(scenario::delivered("From Ann: helo there\r\n")));
}

// Home, Delete, End, Ctrl-Left and Insert as xterm sends them edit the line;
// Page Up and Down, function keys, a focus report and a mouse report are
// dropped whole, and none of their bytes reaches anybody.
TEST_F(Xterm, EditingKeysEditAndOtherSequencesVanish)
{
    start();
    ann->type("abc\x1b[1~\x1b[3~\x1bOF\x1b[1;5D\x1b[2~X"
              "\x1b[5~\x1b[6~\x1bOP\x1b[15~\x1b[I\x1b[<0;5;5M\r");
    const std::string indicator = "\x1b[s\x1b[79C\x1b[5m\xB0\x1b[0m\x1b[1m\x1b[36m\x1b[u";
    EXPECT_TRUE(ann->next_is("abc\x1b[3D"
                             "bc \x1b[3D\x1b[2C\x1b[D" +
                             indicator + "cc\x1b[2DX" + "\b\bbXc\x1b[K\x1b[1D\r\n" + SENT + PROMPT));
    EXPECT_TRUE(bob->next_is(scenario::delivered("From Ann: bXc\r\n")));
}

struct EnterCase {
    const char* name;
    std::string enter;
};

void PrintTo(const EnterCase& c, std::ostream* os)
{
    *os << c.name;
}

class TelnetEnter : public Xterm, public ::testing::WithParamInterface<EnterCase> {};

// Telnet sends Enter as CR LF or CR NUL.  The byte after the CR belongs to
// that Enter: it starts no empty line, so a line Bob says right after
// reaches Ann at once, without another Enter.
TEST_P(TelnetEnter, IsOneKeyAndHoldsNothingBack)
{
    start();
    ann->type("hi" + GetParam().enter);
    EXPECT_TRUE(ann->next_is("hi\r\n" + SENT + PROMPT));
    EXPECT_TRUE(bob->next_is(scenario::delivered("From Ann: hi\r\n")));
    bob->type("yo\r");
    EXPECT_TRUE(ann->next_is(from_bob("yo"), 5000));
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetEnter,
                         ::testing::Values(EnterCase{"CrLf", "\r\n"}, EnterCase{"CrNul", std::string("\r\0", 2)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three lines pasted in one burst are three lines, in order, whole.
TEST_F(Xterm, APasteOfSeveralLines)
{
    start();
    ann->type("one\rtwo\rthree\r");
    EXPECT_TRUE(
        ann->next_is("one\r\n" + SENT + "two\r\n-- Message Sent --\r\nthree\r\n-- Message Sent --\r\n" + PROMPT));
    std::string heard = bob->until("From Ann: three\r\n:");
    for (std::size_t at; (at = heard.find("\r\n:\r\n")) != std::string::npos;) heard.replace(at, 5, "\r\n");
    EXPECT_EQ(bbs::visible(heard), bbs::visible("\r\nFrom Ann: one\r\nFrom Ann: two\r\nFrom Ann: three\r\n:"));
}

// Ann picks a game and types on at once: the keys after her choice are the
// game's, not the chat's.  The game reads five bytes and records them.
TEST_F(Xterm, TypeAheadReachesTheGame)
{
    const std::string dir = b.root + "/games";
    fs::create_directories(dir);
    const std::string script = dir + "/record.sh";
    mxtest::write_file(script,
                       "#!/bin/sh\nhead -c 5 > " + dir + "/typed.tmp && mv " + dir + "/typed.tmp " + dir + "/typed\n");
    chmod(script.c_str(), 0755);
    b.write_home("GAMES.DAT", *host::sys().dos_path(script) + " *\r\nRecorder\r\n");
    start();
    ann->type("g\r");
    ASSERT_TRUE(ann->expect("Selection: \x1b[37m"));
    ann->type("1\rhello");
    ASSERT_TRUE(bob->expect("\r\nAnn went off to play Recorder...\r\n"));
    EXPECT_TRUE(bob->expect("Ann is back from playing Recorder...\r\n"));
    EXPECT_EQ(mxtest::read_file(dir + "/typed"), "hello");
    ann->skip();
    ann->type("x\r");
    EXPECT_EQ(ann->wait_exit(), 0);
    EXPECT_EQ(ann->pending().find("hello"), std::string::npos) << "nothing of it came back as a chat line";
}
