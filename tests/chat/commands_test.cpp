// The command interpreter in-process: Ann on node 1, without ANSI, with Bob
// present on node 2.  A line is typed, send_me reads and carries it out, and
// the test looks at what Ann was shown and what was queued for Bob.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "bbs/bbs.h"
#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"
#include "tests/support/host_calls.h"

namespace {

class Commands : public ::testing::Test {
protected:
    Commands()
    {
        user_misc = 0;
        user_sex = 'F';
        get_strings();
        load_channels();
        add_to_rooms_lst();
        create_onfile();
        env.place_on(2, "Bob");
        std::filesystem::create_directories(env.shared + "/1");
        std::filesystem::create_directories(env.shared + "/2");
    }
    // Types the keys, runs one send_me and returns what Ann was shown.
    std::string line(const std::string& keys)
    {
        env.fake.type(keys);
        ungetkey(inkey(0));  // as the main loop does with the first key
        send_me();
        return env.take_out();
    }
    // Bob stays in the main channel.
    std::optional<std::string> bob_queue() { return env.queue(2, mrx_root); }
    // Puts Ann's ON file into the private channel of user `owner`.
    void enter_private(int owner)
    {
        delete_onfile();
        start_in(private_channel(static_cast<unsigned>(owner)));
        create_onfile();
    }

    ChatEnv env{4, 1, "Ann"};
};

std::string talk(const std::string& text)
{
    return "\1_\1n\1gFrom Ann\1h\1c: \1w" + text + "\r\n";
}

struct Recognised {
    const char* keys;
    const char* shown;
    std::optional<std::string> queued;  // for Bob; nullopt: nothing
    bool exits;
};

class Recognition : public Commands, public ::testing::WithParamInterface<Recognised> {};

}  // namespace

// Commands are whole lines in either case; anything more is talk, which
// keeps the caller's capitals although the commands were tested in lower case.
TEST_P(Recognition, OrderOfTheOneLetterCommands)
{
    const Recognised& c = GetParam();
    EXPECT_EQ(line(c.keys), c.shown);
    EXPECT_EQ(bob_queue(), c.queued);
    EXPECT_EQ(done, c.exits ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Recognition,
    ::testing::Values(
        Recognised{"x\r", "x\r\n", std::nullopt, true}, Recognised{"X\r", "X\r\n", std::nullopt, true},
        Recognised{"X \r", "X \r\n-- Message Sent --\r\n", talk("X "), false},
        Recognised{"W\r",
                   "W\r\nNode  1: Ann at main menu locally\r\nNode  2: Bob at main menu locally\r\n"
                   "Node  3: Cid at main menu locally\r\nNode  4: Dee at main menu locally\r\n",
                   std::nullopt, false},
        Recognised{"A\r", "A\r\nThere are no actions available.\r\n", std::nullopt, false},
        Recognised{"G\r", "G\r\nNo games available - Tell your SysOp to set a few up!\r\n", std::nullopt, false},
        Recognised{"J\r\r", "J\r\nPublic Channels:\r\n\r\n(1) Main\r\n\r\nSelection: \r\n", std::nullopt, false},
        Recognised{"j an\r", "j an\r\n", std::nullopt, false},
        Recognised{"Jann\r", "Jann\r\n-- Message Sent --\r\n", talk("Jann"), false},
        Recognised{"T\r\r", "T\r\nThere is no topic for this room yet.\r\n\r\nChange Topic (y/N) ? No\r\n",
                   std::nullopt, false},
        Recognised{"\r",
                   "\r\nYou are in the Main public channel.\r\nThere is no topic for this room yet.\r\n"
                   "Bob is here with you.\r\n",
                   std::nullopt, false},
        Recognised{"Hi %s%n\r", "Hi %s%n\r\n-- Message Sent --\r\n", talk("Hi %s%n"), false}),
    [](const auto& info) { return spelled(info.param.keys); });

TEST_F(Commands, PageAsksForANode)
{
    EXPECT_EQ(line("P\rq"),
              "P\r\nNode  2: Bob at main menu locally\r\nNode  3: Cid at main menu locally\r\n"
              "Node  4: Dee at main menu locally\r\n"
              "\r\nNumber of node to send message to, All, or Quit [2]: Q\r\nMessage not sent.\r\n");
}

// A caller faster than anybody types is slowed: five lines go at once, each
// further one a second after the one before; the sysop is told once per
// episode, and again only after the caller has kept to the pace long enough
// for the burst to be whole again.  Every line is queued; leaving is never
// slowed.
TEST_F(Commands, LinesBeyondTheBurstAreSlowedToOneASecond)
{
    const std::string report = "murmurex: Ann on node 1 sends more than 5 lines at once, slowed to one a second\r\n";
    std::string want;
    std::vector<std::uint64_t> at;
    for (int i = 1; i <= 8; ++i) {
        line("line " + std::to_string(i) + "\r");
        at.push_back(env.fake.ms);
        want += talk("line " + std::to_string(i));
    }
    EXPECT_EQ(bob_queue(), want);
    EXPECT_LT(at[4] - at[0], 100u);  // the burst: no waiting
    for (int i = 5; i < 8; ++i) {
        EXPECT_GE(at[i] - at[i - 1], 950u) << i;
        EXPECT_LE(at[i] - at[i - 1], 1100u) << i;
    }
    EXPECT_EQ(env.take_stdout(), report);

    env.fake.advance(4000);  // not yet a whole burst again: the same episode
    for (int i = 0; i < 6; ++i) line("more\r");
    EXPECT_EQ(env.take_stdout(), "");
    env.fake.advance(6000);
    for (int i = 0; i < 6; ++i) line("again\r");
    EXPECT_EQ(env.take_stdout(), report);

    const std::uint64_t before = env.fake.ms;
    line("x\r");
    EXPECT_EQ(done, 1);
    EXPECT_LT(env.fake.ms - before, 100u);
}

std::string bbs_visible(const std::string& s)
{
    std::string v;
    for (unsigned char c : s)
        v += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
    return v;
}

// Messages to all nodes: two at once, then one every thirty seconds; one
// beyond is refused before the caller types it, and the sysop told once.
TEST_F(Commands, MessagesToAllNodesBeyondThePaceAreRefused)
{
    for (int i = 0; i < 2; ++i) {
        line("p\rahello all\r");
        EXPECT_EQ(env.take_stdout(), "");
    }
    std::string shown = line("p\ra");
    EXPECT_EQ(shown.substr(shown.size() - 63), "A\r\n\r\nYou can send a message to all nodes again in 30 seconds.\r\n");
    EXPECT_EQ(env.take_stdout(),
              "murmurex: Ann on node 1 sends more than 2 messages to all nodes at once, refused\r\n");
    line("p\ra");
    EXPECT_EQ(env.take_stdout(), "");
    env.fake.advance(30100);  // thirty seconds on the timer's ticks
    line("p\rathird\r");
    std::optional<std::string> bobs = mxtest::read_file(env.root + "/data/MSGS/N002.MSG");
    ASSERT_TRUE(bobs);
    EXPECT_NE(bobs->find("third"), std::string::npos) << bbs_visible(*bobs);
}

TEST_F(Commands, JoinByNameMovesIntoThePrivateChannel)
{
    EXPECT_EQ(line("j ann\r"),
              "j ann\r\nYou are in your private channel.\r\nThere is no topic for this room yet.\r\n"
              "You are currently alone.\r\n");
    EXPECT_TRUE(in_private_channel());
    EXPECT_EQ(private_owner(), 1u);
    EXPECT_EQ(bob_queue(), "\1h\1gAnn \1n\1gleft the channel.\r\n");
}

TEST_F(Commands, WhereAmIInPrivateChannels)
{
    enter_private(1);
    EXPECT_EQ(line("\r"),
              "\r\nYou are in your private channel.\r\nThere is no topic for this room yet.\r\n"
              "You are currently alone.\r\n");
    delete_onfile();
    start_in(main_channel());
    create_onfile();
    enter_private(2);
    EXPECT_EQ(line("\r"),
              "\r\nYou are in Bob's private channel.\r\nThere is no topic for this room yet.\r\n"
              "You are currently alone.\r\n");
}

TEST_F(Commands, TopicOnlyTheOwnerOfAPrivateChannelIsAsked)
{
    enter_private(2);
    EXPECT_EQ(line("t\r"),
              "t\r\nThere is no topic for this room yet.\r\n\r\n"
              "You are not in your private channel.\r\nYou can't change the topic of this channel.\r\n");
}

TEST_F(Commands, TopicInOwnPrivateChannelIsAskedWithALineBreakAfter)
{
    enter_private(1);
    EXPECT_EQ(line("t\r\r"), "t\r\nThere is no topic for this room yet.\r\n\r\nChange Topic (y/N) ? No\r\n\r\n");
}

// A line typed past the end of the screen line goes on in a second one;
// the two are one text, broken again for the screen by rollover.
TEST_F(Commands, ContinuationLinesAreJoined)
{
    std::string words;
    for (int i = 1; i <= 22; ++i) {
        char w[8];
        std::snprintf(w, sizeof w, "%sw%02d", i > 1 ? " " : "", i);
        words += w;
    }
    line(words + "\r");
    std::size_t w18 = words.find(" w18");
    EXPECT_EQ(bob_queue(), talk(words.substr(0, w18) + "\r\n" + words.substr(w18 + 1)));
}

// The refusal names the pattern as looked up: cut, in lower case, and
// broken for the screen like every composed text.
TEST_F(Commands, LongPatternIsCutToTwentyFiveCharacters)
{
    std::string pattern(30, 'Q');
    EXPECT_EQ(line(">" + pattern + " hi\r"),
              ">" + pattern + " hi\r\nSorry, \"" + std::string(25, 'q') +
                  "\" is not the User-ID of anyone present in\r\nMurmurex.\r\n");
}

TEST_F(Commands, WhisperToOneselfIsShownHere)
{
    EXPECT_EQ(line("/ann note to self\r"),
              "/ann note to self\r\n-- Message Sent Only To Ann --\r\nFrom Ann (whispered to you): note to self\r\n");
    EXPECT_EQ(bob_queue(), std::nullopt);
}

struct HelpFiles {
    const char* keys;
    const char* asc;  // file names, or nullptr
    const char* ans;
    bool ansi;
    const char* shown_prefix;
};

class HelpChoice : public Commands, public ::testing::WithParamInterface<HelpFiles> {};

// The ANSI form only for ANSI callers; the plain form for everybody else;
// the built-in screen when neither fits.
TEST_P(HelpChoice, FileForTheTerminal)
{
    const HelpFiles& c = GetParam();
    env.write_home("ACTIONS.LST", "HF\r\nYou.\r\n%s and %s.\r\n%s.\r\n%s you.\r\n");
    get_actions();
    if (c.asc) env.write_home(c.asc, "plain form\r\n");
    if (c.ans) env.write_home(c.ans, "ansi form\r\n");
    user_misc = c.ansi ? (UM_ANSI | UM_COLOR) : 0;
    std::string out = line(std::string(c.keys) + "\r ");
    EXPECT_EQ(out.substr(0, std::strlen(c.shown_prefix)), c.shown_prefix) << bbs::visible(out);
}

INSTANTIATE_TEST_SUITE_P(Screens, HelpChoice,
                         ::testing::Values(HelpFiles{"?", "HELP.ASC", "HELP.ANS", true, "?\r\n\r\nansi form\r\n"},
                                           HelpFiles{"?", "HELP.ASC", "HELP.ANS", false, "?\r\n\r\nplain form\r\n"},
                                           HelpFiles{"?", "HELP.ASC", nullptr, true, "?\r\n\r\nplain form\r\n"},
                                           HelpFiles{"?", nullptr, "HELP.ANS", true, "?\r\n\r\nansi form\r\n"},
                                           HelpFiles{"?", nullptr, "HELP.ANS", false, "?\r\nMurmurex Commands\r\n"},
                                           HelpFiles{"a", "ACTHELP.ASC", "ACTHELP.ANS", true, "a\r\n\r\nansi form\r\n"},
                                           HelpFiles{"a", nullptr, "ACTHELP.ANS", false,
                                                     "a\r\n                                List Of Actions\r\n"}),
                         [](const auto& info) {
                             const HelpFiles& c = info.param;
                             return std::string(*c.keys == '?' ? "help" : "actions") + (c.asc ? "_asc" : "") +
                                 (c.ans ? "_ans" : "") + (c.ansi ? "_for_ansi" : "_for_plain");
                         });

// A caller who may not send messages is refused once per line, the key the
// main loop pushed back included, and can still leave.
TEST_F(Commands, RestrictedCallerCanOnlyLeave)
{
    std::snprintf(user_rest, sizeof user_rest, "C");
    EXPECT_EQ(line("hello\r"), "hello\r\nYou cannot send messages.\r\n");
    EXPECT_EQ(inkey(0), 0);
    EXPECT_EQ(line(">bob hi\r"), ">bob hi\r\nYou cannot send messages.\r\n");
    EXPECT_EQ(bob_queue(), std::nullopt);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(line("X\r"), "X\r\n");
    EXPECT_EQ(done, 1);
}

TEST_F(Commands, LastPagedNodeForgottenWhenNoLongerInUse)
{
    node_t rec = env.node_record(3);
    rec.status = NS_WAITCALL;
    env.set_node_record(3, rec);
    lastnodemsg = 3;
    line("hi\r");
    EXPECT_EQ(lastnodemsg, 0);
    lastnodemsg = 2;
    line("hi\r");
    EXPECT_EQ(lastnodemsg, 2);
}

// The sample shipped for sysops loads whole: every record counted, every
// text a format that fits its slot.
TEST_F(Commands, ShippedSampleActionsLoadAsFormats)
{
    env.write_home("ACTIONS.LST", mxtest::read_file(std::string(MX_SOURCE_DIR) + "/dist/ACTIONS.LST").value_or(""));
    get_actions();
    ASSERT_GE(num_of_actions, 12);
    for (int i = 0; i < num_of_actions; ++i) {
        const actions& a = *action[i];
        EXPECT_FALSE(a.all_literal || a.others_literal || a.reciever_literal) << a.action_word;
        EXPECT_EQ(std::strchr(a.response, '%'), nullptr) << a.action_word;
    }
    EXPECT_EQ(line("hf 2\r"), "hf 2\r\nYou raise your hand for a high five.\r\n");
    EXPECT_EQ(bob_queue(), "\1h\1cAnn \1n\1cslaps you a high five!\r\n");
}

namespace {
long dir_reads = 0;
}

// A line said to the channel reads its directory once, for who is here and
// for whom it reaches, whether somebody is there to hear it or not.
TEST_F(Commands, ALineReadsTheChannelOnce)
{
    env.write_queue(2, "");  // Bob's kept queue
    for (bool bob_here : {true, false}) {
        if (!bob_here) std::filesystem::remove(env.channel_dir() + "ON.2");
        mxtest::CallsGuard guard;
        host::posix::os.opendir = [](const char* p) {
            ++dir_reads;
            return host::posix::real_calls.opendir(p);
        };
        host::posix::os.fdopendir = [](int fd) {
            ++dir_reads;
            return host::posix::real_calls.fdopendir(fd);
        };
        dir_reads = 0;
        const std::string shown = line("hello\r");
        EXPECT_EQ(dir_reads, 1) << (bob_here ? "Bob here" : "alone");
        EXPECT_EQ(shown, bob_here ? "hello\r\n-- Message Sent --\r\n" : "hello\r\nYou are currently alone.\r\n");
    }
    EXPECT_EQ(bob_queue(), talk("hello"));
}
