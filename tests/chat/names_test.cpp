// Finding users by a piece of the name; breaking lines for the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"

namespace {

// Exercises two ways of finding a user and the line breaker, each inside a ChatEnv that supplies
// the files the chat code reads. The first look-up, full_name, goes through the presence files of
// the nodes, and full_name2 goes through the lines of ROOMS.LST. Both return the whole name, or
// nullopt if nobody matches. The line breaker works in place on a char buffer, so the helpers
// below build buffers of an exact size and compute the expected text separately.
class FullName : public ::testing::Test {
protected:
    ChatEnv env{6, 4, "Annabel"};
    void SetUp() override
    {
        // "gol" is part of Golda (node 1), Marigold (node 2) and Goldwin (node 5). Marigold must
        // win: the lowest node counts, and node 1 has only a GONE file, which this look-up passes
        // over.
        env.place_on(2, "Marigold");
        env.place_on(4, "Annabel");
        env.place_on(5, "Goldwin");
        env.place_gone(1, "Golda");  // off playing a game
    }
    // full_name changes its argument, so it gets a writable, terminated copy instead of the
    // literal. What the call left in that copy is handed back through `after` when the caller asks
    // for it.
    std::optional<std::string> find(std::string pattern, std::string* after = nullptr)
    {
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        std::optional<std::string> r = full_name(buf.data());
        if (after) *after = buf.data();
        return r;
    }
};

TEST_F(FullName, FirstPresentNodeWhoseNameHoldsThePiece)
{
    // "ann" finds Annabel on node 4, the node of this environment itself, so the caller's own node
    // is not left out.
    struct {
        const char* pattern;
        std::optional<std::string> name;
    } const cases[] = {
        {"gol", "Marigold"},     {"WIN", "Goldwin"},    {"ann", "Annabel"}, {"MARIGOLD", "Marigold"},
        {"golda", std::nullopt}, {"zed", std::nullopt}, {"ld", "Marigold"},
    };
    for (const auto& c : cases) EXPECT_EQ(find(c.pattern), c.name) << c.pattern;
}

// The pattern is changed even when nobody is found, as "ZeD" shows, so a caller cannot reuse its
// original spelling after the call.
TEST_F(FullName, PatternIsLeftInLowerCase)
{
    std::string after;
    EXPECT_EQ(find("WIN", &after), "Goldwin");
    EXPECT_EQ(after, "win");
    EXPECT_EQ(find("ZeD", &after), std::nullopt);
    EXPECT_EQ(after, "zed");
}

TEST(FullName2, FirstRoomsLstLineHoldingTheLowerCasePiece)
{
    ChatEnv env;
    // The three lines end differently: trailing blanks are cut from the name, and a TAB ends it,
    // which is why "note" finds nobody. Unlike full_name, this look-up does not lower the pattern
    // itself, so "Ann" fails where "ann" succeeds.
    env.write_home("ROOMS.LST", "Ann Smith\r\nAnnabel   \r\nBob\tnote\n");
    struct {
        const char* pattern;
        std::optional<std::string> name;
    } const cases[] = {
        {"ann", "Ann Smith"}, {"Ann", std::nullopt},  {"bel", "Annabel"},
        {"bob", "Bob"},       {"note", std::nullopt}, {"zed", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(full_name2(c.pattern), c.name) << c.pattern;
}

// The look-up takes the entries the leave procedure takes: the list ends at
// its first empty line, and a line longer than a name goes on as the next
// entry.
TEST(FullName2, SeesTheEntriesTheLeaveProcedureKeeps)
{
    ChatEnv env;
    // The line has 35 + 4 = 39 characters. An entry takes 29 of them, so the remaining 6 x's and
    // "Tail" form the next one.
    const std::string long_name(35, 'x');
    env.write_home("ROOMS.LST", "Ann\r\n" + long_name + "Tail\r\n\r\nBob\r\n");
    struct {
        const char* pattern;
        std::optional<std::string> name;
    } const cases[] = {
        {"ann", "Ann"},
        {"xxx", std::string(29, 'x')},
        {"tail", "xxxxxxTail"},
        {"bob", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(full_name2(c.pattern), c.name) << c.pattern;
}

// A missing list counts as an empty one and is no error.
TEST(FullName2, NoRoomsLstFindsNobody)
{
    ChatEnv env;
    EXPECT_EQ(full_name2("ann"), std::nullopt);
}

// ---- rollover --------------------------------------------------------------------------

// `count` words of "word" and a blank each.
std::string words(int count)
{
    // The blanks stand at offsets 4, 9, 14 and so on, 5k + 4 in general, which is where the break
    // offsets 74, 154 and 234 come from.
    std::string s;
    for (int i = 0; i < count; ++i) s += "word ";
    return s;
}

// The text with the blanks at `at` (offsets in `text`) made CR LF.
std::string broken(const std::string& text, std::vector<std::size_t> at)
{
    // Offsets refer to the unbroken text, so a break that lengthens the output does not shift the
    // later ones.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool brk = false;
        for (std::size_t a : at) brk |= a == i;
        out += brk ? std::string("\r\n") : std::string(1, text[i]);
    }
    return out;
}

// `spare` must be at least 1, because the terminator is copied too. Each break turns one blank
// into two bytes and so uses up one further byte; the default of 5 leaves room for four breaks.
std::string roll(const std::string& text, std::size_t spare = 5)
{
    std::vector<char> buf(text.size() + spare, '\x7F');
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    rollover(buf.data(), buf.size());
    return buf.data();
}

struct RollCase {
    const char* what;
    std::string text;
    std::string result;
};

class Rollover : public ::testing::TestWithParam<RollCase> {
protected:
    ChatEnv env;
};

TEST_P(Rollover, BreaksAtTheLastBlankBeforeEachScreenLine)
{
    const RollCase& c = GetParam();
    EXPECT_EQ(roll(c.text), c.result) << c.what;
}

const std::string CODES = "\1h\1c";

// In the 240-character case the first line keeps 74 characters and the next two 79 each. Text
// without a blank stays whole, however long it is.
INSTANTIATE_TEST_SUITE_P(
    Lines, Rollover,
    ::testing::Values(
        RollCase{"78 visible characters", std::string(70, 'a') + " bcdefgh", std::string(70, 'a') + " bcdefgh"},
        RollCase{"120 characters: one break", words(24), broken(words(24), {74})},
        RollCase{"Ctrl-A codes in the first line are not columns", CODES + words(24), CODES + broken(words(24), {74})},
        RollCase{"240 characters: three breaks", words(48), broken(words(48), {74, 154, 234})},
        RollCase{"200 characters without a blank", std::string(200, 'z'), std::string(200, 'z')},
        RollCase{"a blank only at the start", " " + std::string(150, 'z'), "\r\n" + std::string(150, 'z')}),
    NamedBy<&RollCase::what>());

// With 120 characters and a spare of 1 the buffer is already full. With 240 and a spare of 2 one
// byte is free: the break at 74 takes it, and those at 154 and 234 are left out while the text
// stays complete.
TEST(RolloverCap, NeverWritesPastTheBuffer)
{
    ChatEnv env;
    // exactly the text and its terminator: no room for a break
    EXPECT_EQ(roll(words(24), 1), words(24));
    // room for one break only
    EXPECT_EQ(roll(words(48), 2), broken(words(48), {74}));
}

TEST(Space, WritesBlanks)
{
    ChatEnv env;
    // Each expectation covers one call only, so take_out has to empty what it returns. A negative
    // count writes nothing, like zero.
    struct {
        int n;
        std::string out;
    } const cases[] = {{0, ""}, {-3, ""}, {12 - 5, "       "}, {1, " "}};
    for (const auto& c : cases) {
        space(c.n);
        EXPECT_EQ(env.take_out(), c.out) << c.n;
    }
}

}  // namespace
