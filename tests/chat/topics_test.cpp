// Channel topics: shown, set, announced, refused, and their failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"
#include "tests/support/exit_code.h"

namespace fs = std::filesystem;

namespace {

const char NO_TOPIC[] = "\1nThere is no topic for this room yet.\r\n";
const char PROMPT[] = "\r\n\1h\1mEnter new topic\r\n\1h\1w:\1c";
const char ANNOUNCE[] = "\1h\1bAnn changed the topic of this channel to: \1c\r\n";

class Topics : public ::testing::Test {
protected:
    // The ON file made here is the ON.1 that AnUnreadableTopicEndsTheVisit later expects to be
    // gone.
    void SetUp() override
    {
        get_strings();
        create_onfile();
    }
    std::string topic_file() const { return env.channel_dir() + "TOPIC.TXT"; }

    std::string render(const std::string& text, std::uint8_t from) { return env.render(text, from); }

    template <class F> ChatEnv::Screen screen(F action, const std::string& expected)
    {
        return env.screen(action, expected);
    }

    ChatEnv env;
};

// ---- print_topic -----------------------------------------------------------------------------

struct ShowCase {
    const char* name;
    std::optional<std::string> file;  // none: no TOPIC.TXT
    // Index into l of the text put before the topic: 15 gives "Topic:", 13 gives "Current Topic:".
    int prefix;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const ShowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowTopic : public Topics, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowTopic, PrefixBlankTopicLineEnd)
{
    const ShowCase& c = GetParam();
    if (c.file) mxtest::write_file(topic_file(), *c.file);
    ChatEnv::Screen s = screen([&] { print_topic(l[c.prefix]); }, c.shown);
    EXPECT_EQ(s.got, s.want);
}

// The rows fix how the file becomes one line on the screen. The text ends at the first tab, so
// "Hello\tsecret note" shows just "Hello", and the second line never appears. Of 100 characters 79
// are shown, and colour codes inside the topic are passed on to take effect.
INSTANTIATE_TEST_SUITE_P(
    Files, ShowTopic,
    ::testing::Values(
        ShowCase{"none", std::nullopt, 15, NO_TOPIC},
        ShowCase{"entering", "Hello all", 15, "\1h\1mTopic\1w:\1b Hello all\r\n"},
        ShowCase{"topic_command", "Hello all", 13, "\1h\1mCurrent Topic\1w:\1c Hello all\r\n"},
        ShowCase{"first_line_trimmed", "Hello\tsecret note  \r\nsecond line", 15, "\1h\1mTopic\1w:\1b Hello\r\n"},
        ShowCase{"at_most_79", std::string(100, 'x'), 15, "\1h\1mTopic\1w:\1b " + std::string(79, 'x') + "\r\n"},
        ShowCase{"codes_take_effect", "\1rRed alert", 15, "\1h\1mTopic\1w:\1b \1rRed alert\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Topics, AnUnreadableTopicEndsTheVisit)
{
    mxtest::write_file(topic_file(), "Hello all");
    // The file exists but its open fails with an I/O error. That must not be taken for a missing
    // file, which just shows NO_TOPIC.
    env.fake.faults.push_back({host::FaultRule::FailOpen, "TOPIC.TXT", host::E_IO});
    // Drops what the setup has shown, so that the comparison below sees the error alone.
    env.take_out();
    EXPECT_EQ(mxtest::exit_code([&] { print_topic(l[15]); }), 1);
    // The reason of the failed open, not a fixed one.
    EXPECT_EQ(env.take_out(), std::string("Error: ") + host::strerr(host::E_IO) + "\n");
    // The caller sees only the short reason; the line with the path, in DOS and in host form, goes
    // to standard output.
    EXPECT_EQ(env.take_stdout(),
              "murmurex: cannot read " + env.dos(env.shared) + "\\TOPIC.TXT (" + env.shared + "/TOPIC.TXT" +
                  "): Input/output error\r\n");
    // The visit ends in order: the caller's ON file is removed before the exit.
    EXPECT_FALSE(mxtest::file_exists(env.channel_dir() + "ON.1"));
}

// ---- change_topic ----------------------------------------------------------------------------

class SetTopic : public Topics, public ::testing::WithParamInterface<const char*> {};

TEST_P(SetTopic, StoredShownAndAnnouncedAsTyped)
{
    const std::string topic = GetParam();
    env.place_on(2, "Bob");
    env.place_gone(3, "Cid");
    // The old topic has 25 characters and "Hello all" has 9, so a file overwritten without being
    // cut would keep the tail of the old text.
    mxtest::write_file(topic_file(), "An older and longer topic");
    env.fake.type(topic + "\r");
    ChatEnv::Screen s =
        screen(change_topic, PROMPT + topic + "\r\n\r\n\1n\1gTopic changed to\1h\1w: \1c" + topic + "\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(mxtest::read_file(topic_file()), topic);
    EXPECT_EQ(env.queue(2), ANNOUNCE + topic + "\r\n");
    // Cid is away, so no announcement is queued for him.
    EXPECT_EQ(env.queue(3), std::nullopt);
}

// The values with "%" show that a topic is never used as a printf format on its way to the screen,
// the file or the queue.
INSTANTIATE_TEST_SUITE_P(Typed, SetTopic, ::testing::Values("Hello all", "100 % sure", "%s%n%x"), NamedByValue());

// Enter alone at the prompt keeps the old topic and tells nobody.
TEST_F(Topics, EmptyInputChangesNothing)
{
    env.place_on(2, "Bob");
    mxtest::write_file(topic_file(), "Old topic");
    env.fake.type("\r");
    ChatEnv::Screen s = screen(change_topic, std::string(PROMPT) + "\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(mxtest::read_file(topic_file()), "Old topic");
    EXPECT_EQ(env.queue(2), std::nullopt);
}

class UnsavedTopic : public Topics, public ::testing::WithParamInterface<host::FaultRule::Kind> {};

// The save fails either at the open or in the middle of the write. After a short write the partial
// file must be gone too, or the channel would show a cut topic. Bob hears nothing, because the
// announcement depends on a successful save.
TEST_P(UnsavedTopic, IsReportedAndNotAnnounced)
{
    env.place_on(2, "Bob");
    env.fake.faults.push_back({GetParam(), "TOPIC.TXT", host::E_NOSPC});
    env.fake.type("Hello all\r");
    ChatEnv::Screen s = screen(change_topic, std::string(PROMPT) + "Hello all\r\n\1n\1rCouldn't save the topic.\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_FALSE(mxtest::file_exists(topic_file()));
    EXPECT_EQ(env.queue(2), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnsavedTopic,
                         ::testing::Values(host::FaultRule::FailOpen, host::FaultRule::ShortWrite), NamedByValue());

TEST_F(Topics, DeleteTopic)
{
    mxtest::write_file(topic_file(), "Hello all");
    delete_topic();
    EXPECT_FALSE(mxtest::file_exists(topic_file()));
    delete_topic();  // none there: nothing happens
    EXPECT_FALSE(mxtest::file_exists(topic_file()));
}

// ---- who may change it (the topic command) ---------------------------------------------------

class PrivateTopic : public Topics {
protected:
    // The caller (user 1) in the private channel of user `owner`.
    void enter_private(int owner)
    {
        fs::create_directory(env.shared + "/" + std::to_string(owner));
        // The ON file lies in the directory of the current channel, so it is deleted before
        // start_in switches channels and made again afterwards.
        delete_onfile();
        start_in(private_channel(static_cast<unsigned>(owner)));
        create_onfile();
    }
};

TEST_F(PrivateTopic, SomeoneElsesChannelIsRefusedWithoutAsking)
{
    enter_private(2);
    // "t" and Enter give the command; the "y" would answer the question if it were asked.
    env.fake.type("t\ry");
    env.take_out();
    send_me();
    std::string out = env.take_out();
    // The topic line ends in normal colour; the refusal follows, nothing after it.
    std::string tail = "yet.\r\n\r\n" +
        render("\1nYou are not in your private channel.\r\n"
               "You can't change the topic of this channel.\r\n",
               7);
    // Without this check a shorter output would make the unsigned subtraction below wrap around,
    // and substr would throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(inkey(0), 'y');  // the question was never asked
    EXPECT_FALSE(mxtest::file_exists(topic_file()));
}

TEST_F(PrivateTopic, TheOwnerMayChangeIt)
{
    enter_private(1);
    // The "y" is taken without an Enter, so the new topic follows it directly and ends with its
    // own Enter.
    env.fake.type("t\ryMine now\r");
    send_me();
    EXPECT_EQ(mxtest::read_file(topic_file()), "Mine now");
}

}  // namespace
