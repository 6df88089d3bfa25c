// Callers on UTF-8 and CP437 terminals in one channel, through real
// pseudo-terminals: Ann (node 1, ANSI) on a pseudo-terminal that answers the
// door's probe as the test says, Bob (node 2, no ANSI) on a CP437 terminal,
// Cid (node 3, no ANSI) on a UTF-8 one.  Inside and in the files the text is
// CP437; each screen gets its own bytes; every key is one character.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/scenario_helper.h"
#include "tests/support/node_process.h"

namespace {

using namespace std::chrono_literals;

const std::string PROBE = "\x1b[s\x1b[6n\xC3\xA9\x1b[6n";
const std::string PROBE_END = "\x1b[u\x1b[K";
// What a UTF-8 and a CP437 terminal answer to the probe: the cursor went one
// column, or two.
const std::string ANSWER_UTF8 = "\x1b[5;1R\x1b[5;2R";
const std::string ANSWER_CP437 = "\x1b[5;1R\x1b[5;3R";

const std::string RULE_CP437(20, '\xC4');
std::string rule_utf8()
{
    std::string s;
    for (int i = 0; i < 20; ++i) s += "\xE2\x94\x80";  // U+2500
    return s;
}

// What Ann's ANSI terminal shows after a line she said, then the prompt.
const std::string SENT = "\r\n\x1b[0m-- Message Sent --\r\n\x1b[1m:\x1b[36m";

// The greeting of a caller without ANSI on a UTF-8 terminal.
std::string greeting_utf8(const std::string& company)
{
    std::string g = scenario::greeting(company);
    return g.replace(g.find(RULE_CP437), RULE_CP437.size(), rule_utf8());
}

bbs::Start on(bbs::Line line, const std::string& charset)
{
    bbs::Start how;
    how.line = line;
    how.env = {"DOSCHARSET=" + charset};
    return how;
}

class Charsets : public ::testing::Test {
protected:
    Charsets() : b(scenario::callers(), confs()) {}

    static std::vector<bbs::NodeConf> confs()
    {
        auto c = scenario::plain_nodes(3);
        c[0].ansi = true;
        return c;
    }

    // Bob and Cid at the prompt, then Ann on her terminal: DOSCHARSET as
    // given, the probe answered with `answer` (none: not answered).
    void start(const std::string& charset, const std::string& answer)
    {
        bob = std::make_unique<bbs::Node>(b, 2, on(bbs::Line::Pipes, "cp437"));
        ASSERT_TRUE(bob->next_is(scenario::greeting(scenario::company({}))));
        cid = std::make_unique<bbs::Node>(b, 3, on(bbs::Line::Pipes, "utf8"));
        ASSERT_TRUE(cid->next_is(greeting_utf8(scenario::company({"Bob"}))));
        ASSERT_TRUE(bob->next_is(scenario::delivered("Cid has entered.\r\n")));
        ann = std::make_unique<bbs::Node>(b, 1, on(bbs::Line::Pty, charset));
        if (charset == "auto") {
            ASSERT_TRUE(ann->next_is(PROBE));
            if (!answer.empty()) ann->type(answer);
            ASSERT_TRUE(ann->expect(PROBE_END));
        }
        ASSERT_TRUE(ann->expect("Type \"?\" if you need help.\r\n\x1b[37m:\x1b[36m"));
        ASSERT_TRUE(bob->next_is(scenario::delivered("Ann has entered.\r\n")));
        ASSERT_TRUE(cid->next_is(scenario::delivered("Ann has entered.\r\n")));
    }

    // Ann's line reaches Bob in CP437 and Cid in UTF-8.
    void heard(const std::string& cp437, const std::string& utf8)
    {
        EXPECT_TRUE(bob->next_is(scenario::delivered("From Ann: " + cp437 + "\r\n")));
        EXPECT_TRUE(cid->next_is(scenario::delivered("From Ann: " + utf8 + "\r\n")));
    }

    bbs::Bbs b;
    std::unique_ptr<bbs::Node> ann, bob, cid;
};

// Ann's terminal answers as UTF-8 does.  She types "Grüße, café" with a
// Backspace (DEL) over the "é": her screen, the line sent, Bob's queue and
// both screens agree, letter by letter.  The greeting's rule is a line on
// every screen.
TEST_F(Charsets, Utf8AndCp437CallersAgreeOnEveryLetter)
{
    start("auto", ANSWER_UTF8);
    EXPECT_NE(ann->output().find("\x1b[33m" + rule_utf8() + "\r\n"), std::string::npos);
    EXPECT_EQ(ann->output().find('\xC4'), std::string::npos);

    bob->type("k");  // Bob is typing: his queue keeps what comes meanwhile
    ASSERT_TRUE(bob->next_is("k"));
    ann->type("Gr\xC3\xBC\xC3\x9F"
              "e, caf\xC3\xA9\x7f\xC3\xA9\r");
    EXPECT_TRUE(ann->next_is("Gr\xC3\xBC\xC3\x9F"
                             "e, caf\xC3\xA9\b \b\xC3\xA9" +
                             SENT));
    EXPECT_TRUE(cid->next_is(scenario::delivered("From Ann: Gr\xC3\xBC\xC3\x9F"
                                                 "e, caf\xC3\xA9\r\n")));
    EXPECT_EQ(b.queue(2),
              "\1_\1n\1gFrom Ann\1h\1c: \1wGr\x81\xE1"
              "e, caf\x82\r\n");
    bob->type("\r");
    EXPECT_TRUE(bob->expect("\r\nFrom Ann: Gr\x81\xE1"
                            "e, caf\x82\r\n:"));
    EXPECT_TRUE(cid->next_is(scenario::delivered("From Bob: k\r\n")));
    EXPECT_TRUE(ann->expect("k\r\n:\x1b[36m"));

    // A letter CP437 lacks is one "?"; so is a character that takes two
    // columns.
    ann->type("\xC5\x81\xC3\xB3"
              "d\xC5\xBA \xE4\xB8\xAD!\r");
    EXPECT_TRUE(ann->next_is("?\xC3\xB3"
                             "d? ?!" +
                             SENT));
    heard("?\xA2"
          "d? ?!",
          "?\xC3\xB3"
          "d? ?!");

    // The bytes of one letter in two reads are one letter; a letter never
    // completed is nothing.
    ann->type("\xC3");
    std::this_thread::sleep_for(30ms);
    ann->type("\xA9!\r");
    EXPECT_TRUE(ann->next_is("\xC3\xA9!" + SENT));
    heard("\x82!", "\xC3\xA9!");
    ann->type("\xC3");
    std::this_thread::sleep_for(300ms);
    ann->type("ok\r");
    EXPECT_TRUE(ann->next_is("ok" + SENT));
    heard("ok", "ok");
}

struct MidLineCase {
    const char* charset;
    std::string answer;
    std::string keys;
    std::string sent;
};

void PrintTo(const MidLineCase& c, std::ostream* os)
{
    *os << c.charset << " " << bbs::visible(c.keys);
}

class MidLine : public Charsets, public ::testing::WithParamInterface<MidLineCase> {};

// In the middle of a line DEL is Backspace on a UTF-8 terminal and the PC's
// Delete on a CP437 one; the Delete key deletes under the cursor on both,
// and nothing at the end.
TEST_P(MidLine, DelAndTheDeleteKeyByTerminal)
{
    const MidLineCase& c = GetParam();
    start("auto", c.answer);
    ann->type(c.keys);
    heard(c.sent, c.sent);
}

const std::string LEFT2 = "\x1b[D\x1b[D";
INSTANTIATE_TEST_SUITE_P(Terminals, MidLine,
                         ::testing::Values(MidLineCase{"utf8", ANSWER_UTF8, "12345" + LEFT2 + "\x7f\r", "1245"},
                                           MidLineCase{"cp437", ANSWER_CP437, "12345" + LEFT2 + "\x7f\r", "1235"},
                                           MidLineCase{"utf8", ANSWER_UTF8, "12345" + LEFT2 + "\x1b[3~\r", "1235"},
                                           MidLineCase{"cp437", ANSWER_CP437, "12345" + LEFT2 + "\x1b[3~\r", "1235"},
                                           MidLineCase{"utf8", ANSWER_UTF8, "12345\x1b[3~\r", "12345"},
                                           MidLineCase{"cp437", ANSWER_CP437, "12345\x1b[3~\r", "12345"}),
                         [](const auto& info) { return std::string(info.param.charset) + std::to_string(info.index); });

// Ann's terminal answers as CP437 does, or not at all: her screen gets the
// CP437 bytes, and a CP437 "é" she types is one.  A DOSCHARSET the door does
// not know is taken as auto, with a line for the sysop.
TEST_F(Charsets, ACp437TerminalOrOneThatNeverAnswers)
{
    start("auto", ANSWER_CP437);
    EXPECT_NE(ann->output().find("\x1b[33m" + RULE_CP437 + "\r\n"), std::string::npos);
    ann->type("caf\x82\r");
    EXPECT_TRUE(ann->next_is("caf\x82" + SENT));
    heard("caf\x82", "caf\xC3\xA9");
    ann->type("x\r");
    ASSERT_EQ(ann->wait_exit(), 0);
    EXPECT_TRUE(bob->next_is(scenario::delivered("Ann has left.\r\n")));
    EXPECT_TRUE(cid->next_is(scenario::delivered("Ann has left.\r\n")));

    bbs::Start how = on(bbs::Line::Pty, "Latin1");
    ann = std::make_unique<bbs::Node>(b, 1, how);
    ASSERT_TRUE(ann->next_is(PROBE));
    ASSERT_TRUE(ann->next_is(PROBE_END + "\x1b[0m\x1b[2J"));  // nobody answered: the start goes on
    ASSERT_TRUE(ann->expect(RULE_CP437));
    ASSERT_TRUE(ann->expect("Type \"?\" if you need help.\r\n\x1b[37m:\x1b[36m"));
    EXPECT_NE(ann->std_out().find("murmurex: DOSCHARSET=Latin1 is none of cp437, utf8, auto; taken as auto, which "
                                  "chose cp437\r\n"),
              std::string::npos)
        << ann->std_out();
}

// No cursor or editing key starts a command or a dialogue: at a fresh
// prompt, after a line sent, the cursor up key (the node-message hot key
// once it went back for the line editor), cursor down (an Enter inside a
// line) and the others do nothing; in a line they edit it.
TEST_F(Charsets, CursorKeysAtAFreshPromptDoNothing)
{
    start("utf8", "");
    ann->type("hi\r");
    EXPECT_TRUE(ann->next_is("hi" + SENT));
    heard("hi", "hi");
    ann->type("\x1b[A");
    std::this_thread::sleep_for(200ms);
    ann->type("\x1b[A\x1bOA\x1b[B\x1b[D\x1b[3~\x1b[2~\x1b[Hyo\x1b[D\x1b[B");
    EXPECT_TRUE(ann->next_is("yo\x1b[D" + SENT));
    heard("yo", "yo");
}

// A page with nine nodes or fewer: the number is complete after one digit,
// so the Enter a caller presses after it belongs to it.  With and without
// that Enter the text goes to Bob alone; nothing of it reaches the channel.
TEST_F(Charsets, APageNeverLeaksToTheChannel)
{
    start("utf8", "");
    for (const std::string& after_number : {std::string("\r"), std::string()}) {
        SCOPED_TRACE(after_number.empty() ? "without Enter" : "with Enter");
        ann->type("p\r");
        ASSERT_TRUE(ann->expect("uit ["));
        ann->type("2" + after_number);
        ASSERT_TRUE(ann->expect("Message: "));
        ann->type("Boris, can I join your room?\r");
        EXPECT_TRUE(bob->expect("Node  1: Ann sent you a message:\r\nBoris, can I join your room?\r\n"));
        ASSERT_TRUE(ann->expect("\x1b[1m:\x1b[36m"));
    }
    // A page cancelled says so.
    ann->type("p\r2\r\r");
    EXPECT_TRUE(ann->expect("Message not sent.\r\n"));
    ann->type("p\rq");
    EXPECT_TRUE(ann->expect("uit [2]: \x1b[0m\x1b[1mQ\x1b[0m\r\n\x1b[32mMessage not sent.\r\n"));
    // The channel heard nothing but this.
    ann->type("done\r");
    EXPECT_TRUE(cid->next_is(scenario::delivered("From Ann: done\r\n")));
    EXPECT_TRUE(bob->expect("From Ann: done\r\n"));
}

// A paste of 300 characters arrives whole, as consecutive lines cut by the
// word wrap.
TEST_F(Charsets, APasteLongerThanALineIsSentWhole)
{
    start("utf8", "");
    std::string paste;
    for (int i = 0; paste.size() < 300; ++i) {
        if (!paste.empty()) paste += ' ';
        paste += 'w';
        paste += std::to_string(i);
    }
    const std::size_t from = cid->output().size();
    ann->type(paste + "\r");
    const std::string last = paste.substr(paste.rfind(' ') + 1);
    ASSERT_TRUE(cid->expect(last + "\r\n:"));
    // Cid's screen: the texts after "From Ann: ", the line breaks of the
    // display and the prompts taken out, joined.
    std::string screen = cid->output().substr(from);
    for (const std::string cut : {"\r\n:", "\r\n"}) {
        std::string joined;
        std::size_t from_at = 0;
        for (std::size_t at; (at = screen.find(cut, from_at)) != std::string::npos; from_at = at + cut.size()) {
            joined.append(screen, from_at, at - from_at);
            joined += ' ';
        }
        joined.append(screen, from_at, std::string::npos);
        screen = joined;
    }
    std::string heard_text;
    int texts = 0;
    for (std::size_t at = 0; (at = screen.find("From Ann: ", at)) != std::string::npos; ++texts) {
        at += 10;
        const std::size_t end = screen.find("From Ann: ", at);
        std::string text = screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        heard_text += (heard_text.empty() ? "" : " ") + text;
    }
    EXPECT_EQ(heard_text, paste);
    EXPECT_EQ(texts, 2);
}

}  // namespace
