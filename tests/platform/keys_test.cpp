// The caller's keys as today's terminals send them: an Enter sent as CR LF
// or CR NUL is one key, the cursor and editing keys' sequences become the PC
// keys' scan codes, every other complete sequence is dropped whole, and a
// lone Escape stays the Escape key.  Without sequences (a terminal without
// ANSI) the bytes stay as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_host.h"

namespace {

using host::KEY_SCAN;
constexpr int HOME = KEY_SCAN | host::SCAN_HOME, UP = KEY_SCAN | host::SCAN_UP, LEFT = KEY_SCAN | host::SCAN_LEFT,
              RIGHT = KEY_SCAN | host::SCAN_RIGHT, END = KEY_SCAN | host::SCAN_END, DOWN = KEY_SCAN | host::SCAN_DOWN,
              INSERT = KEY_SCAN | host::SCAN_INSERT, DELETE = KEY_SCAN | host::SCAN_DELETE;

// Every key that key_take hands on for `typed`, until none is waiting.
std::vector<int> keys(const std::string& typed, bool sequences)
{
    host::FakeHost f;
    f.type(typed);
    std::vector<int> got;
    for (int k; (k = f.key_take(sequences)) >= 0;) got.push_back(k);
    return got;
}

std::vector<int> bytes(const std::string& s)
{
    std::vector<int> v;
    for (char c : s) v.push_back(static_cast<unsigned char>(c));
    return v;
}

struct KeyCase {
    const char* what;
    std::string typed;
    std::vector<int> want;
};

TEST(Keys, EnterAsTelnetSendsItIsOneKey)
{
    const KeyCase cases[] = {
        {"CR LF", "a\r\nb", {'a', '\r', 'b'}},
        {"CR NUL", std::string("a\r\0b", 4), {'a', '\r', 'b'}},
        {"a lone LF keeps its meaning", "a\nb", {'a', '\n', 'b'}},
        {"a LF after that LF is a key", "\r\n\n", {'\r', '\n'}},
        {"CR CR LF: two Enters", "\r\r\n", {'\r', '\r'}},
        {"a lone NUL is a key", std::string("a\0b", 3), {'a', 0, 'b'}},
    };
    for (const KeyCase& c : cases)
        for (bool sequences : {false, true}) EXPECT_EQ(keys(c.typed, sequences), c.want) << c.what;
}

TEST(Keys, TheCursorAndEditingKeysOfTheirSequences)
{
    const KeyCase cases[] = {
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {UP, DOWN, RIGHT, LEFT}},
        {"arrows in application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {UP, DOWN, RIGHT, LEFT}},
        {"arrows with modifiers", "\x1b[1;5C\x1b[1;2D\x1b[5A\x1bO5B", {RIGHT, LEFT, UP, DOWN}},
        {"home", "\x1b[1~\x1b[7~\x1b[H\x1bOH", {HOME, HOME, HOME, HOME}},
        {"end", "\x1b[4~\x1b[8~\x1b[F\x1bOF", {END, END, END, END}},
        {"insert and delete", "\x1b[2~\x1b[3~\x1b[3;5~", {INSERT, DELETE, DELETE}},
        {"between typed keys", "a\x1b[3~b", {'a', DELETE, 'b'}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(keys(c.typed, true), c.want) << c.what;
}

TEST(Keys, EveryOtherSequenceIsDroppedWhole)
{
    const char* dropped[] = {
        "\x1b[5~",       "\x1b[6~",  // Page Up, Page Down
        "\x1bOP",        "\x1bOS",        "\x1b[15~",  "\x1b[24~",  // function keys
        "\x1b[1;2P",     "\x1b[15;5~",    "\x1b[[A",   "\x1b[[E",  // with modifiers; the Linux console's
        "\x1b[Z",        "\x1b[E",        "\x1bOM",  // Shift-Tab, keypad 5 and Enter
        "\x1b[I",        "\x1b[O",  // focus in and out
        "\x1b[<0;12;5M", "\x1b[<0;12;5m", "\x1b[M !!",  // mouse reports
        "\x1b[?1;2c",    "\x1b[12;40R",   "\x1b[1 q",  // answers, an intermediate byte
    };
    for (const char* seq : dropped)
        EXPECT_EQ(keys(std::string("a") + seq + "b", true), (std::vector<int>{'a', 'b'})) << seq + 1;
}

TEST(Keys, EscapeAloneOrBeforeAKeyStaysTheEscapeKey)
{
    const KeyCase cases[] = {
        {"alone", "\x1b", {0x1B}},
        {"Alt and a key", "\x1bx", {0x1B, 'x'}},
        {"twice", "\x1b\x1b[C", {0x1B, RIGHT}},
        {"before Enter", "\x1b\r\n", {0x1B, '\r'}},
        {"a control key breaks a sequence off and is a key", "\x1b[1;\rz", {'\r', 'z'}},
        {"broken off at the end", "\x1b[1;5", {}},
        {"an overlong sequence is no key", "\x1b[" + std::string(40, '1') + "Cz", bytes(std::string(7, '1') + "Cz")},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(keys(c.typed, true), c.want) << c.what;
}

// The rest of a sequence may come a little later, not much later: an ESC
// that nothing follows in time is the Escape key, and what comes after it
// is typed.
TEST(Keys, ASequenceWaitsBrieflyForItsNextByte)
{
    host::FakeHost f;
    f.type("\x1b");
    f.type_at(host::KEY_SEQUENCE_WAIT_MS / 2, "[");
    f.type_at(host::KEY_SEQUENCE_WAIT_MS, "C");
    EXPECT_EQ(f.key_take(true), RIGHT);
    f.type("\x1b");
    f.type_at(f.ms + host::KEY_SEQUENCE_WAIT_MS + 50, "[C");
    EXPECT_EQ(f.key_take(true), 0x1B);
    f.ms += 100;
    EXPECT_EQ(f.key_take(true), '[');
    EXPECT_EQ(f.key_take(true), 'C');
    EXPECT_EQ(f.key_take(true), -1);
}

TEST(Keys, WithoutSequencesTheBytesStayAsTyped)
{
    const std::string typed = "\x1b[3~\x1bOP\x1b[1;5C\x7f";
    EXPECT_EQ(keys(typed, false), bytes(typed));
}

}  // namespace
