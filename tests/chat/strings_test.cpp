// The string table: built-in texts, STRINGS.DAT, and texts that do not fit
// the values they are shown with.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/chat/chat_helper.h"

namespace {

const std::string LINE20(20, '\xC4');

// Line n of a STRINGS.DAT: "text n" and the conversions of the slot's values.
std::string line_text(int n)
{
    std::string s = "text " + std::to_string(n);
    const char* sig = string_signature(n);
    for (; sig && *sig; ++sig) s += *sig == 's' ? " %s" : " %i";
    return s;
}

// A STRINGS.DAT of `lines` such lines, with the lines given replaced.
std::string strings_dat(int lines, const std::map<int, std::string>& replace = {}, const char* eol = "\r\n")
{
    std::string s;
    for (int n = 1; n <= lines; ++n) {
        auto it = replace.find(n);
        s += (it != replace.end() ? it->second : line_text(n)) + eol;
    }
    return s;
}

// What slot n holds when line n of STRINGS.DAT was `text`, and the slot's
// text fits its values.
std::string loaded(int n, const std::string& text)
{
    static const int crlf[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 17, 19, 20, 25, 26, 27, 28, 29, 30, 31,
                               32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45, 46, 52, 53, 54, 55, 58, 59, 60, 61};
    for (int c : crlf)
        if (c == n) return text + "\r\n";
    return text;
}

class Strings : public ::testing::Test {
protected:
    ChatEnv env;
};

TEST_F(Strings, BuiltInTextsByteForByte)
{
    get_strings();
    EXPECT_EQ(std::string(l[1]), "\1h\1wWelcome to Murmurex!\r\n");
    EXPECT_EQ(std::string(l[2]), "\1h\1y" + LINE20 + "\r\n\1w");
    EXPECT_EQ(std::string(l[5]), "\1_\1n\1gFrom %s\1h\1c: \1w%s\r\n");
    EXPECT_EQ(std::string(l[13]), "\1h\1mCurrent Topic\1w:\1c");
    EXPECT_EQ(std::string(l[26]), "\1nIf you just type \1h\1b\"\1c%s\1b\"\1n, others will see this:\r\n");
    EXPECT_EQ(std::string(l[36]), "You can't change the topic of this channel.");
    EXPECT_EQ(std::string(l[44]), "\1h\1w:\1c");
    EXPECT_EQ(std::string(l[46]), "\1n\1g[\1h\1c%i\1n\1g] \1h\1w%s\r\n");
    EXPECT_EQ(std::string(l[58]), "\1h\1wYou only have \1i\1h\1r%s\1n\1h\1w minutes left.\r\n");
    EXPECT_EQ(std::string(l[62]), "\1h\1wSelection: \1h\1y");
    for (int n = 1; n <= 62; ++n) EXPECT_STREQ(l[n], builtin_string(n)) << "l" << n;
    for (int n = 63; n <= NUM_STRINGS; ++n) EXPECT_STREQ(l[n], "") << "l" << n;
    EXPECT_EQ(builtin_string(63), nullptr);
    EXPECT_EQ(env.take_stdout(), "");
}

// The signatures are what the callers pass; every built-in text fits its own.
TEST_F(Strings, SignaturesMatchTheBuiltInTexts)
{
    struct {
        int n;
        const char* sig;
    } const cases[] = {
        {1, ""},   {5, "ss"},  {6, "sss"}, {9, "sss"}, {11, "s"}, {16, ""},  {29, "i"},
        {30, "i"}, {46, "is"}, {52, "ss"}, {55, "s"},  {56, "s"}, {58, "s"}, {61, "is"},
    };
    for (const auto& c : cases) EXPECT_STREQ(string_signature(c.n), c.sig) << "l" << c.n;
    for (int n : {3, 13, 14, 15, 21, 28, 39, 44, 45, 47, 54, 60, 62, 63, 80})
        EXPECT_EQ(string_signature(n), nullptr) << "l" << n << " is plain text";
    for (int n = 1; n <= 62; ++n) {
        const char* sig = string_signature(n);
        if (sig == nullptr) continue;
        EXPECT_TRUE(format_fits(builtin_string(n), sig)) << "l" << n;
    }
}

TEST_F(Strings, YesNoPromptsFollowTheTable)
{
    const char* kit_yes = yesno_prompt;
    const char* kit_no = noyes_prompt;
    env.write_home("STRINGS.DAT", strings_dat(80, {{56, "Really %s?"}, {57, "Sure %s?"}}));
    get_strings();
    EXPECT_EQ(yesno_prompt, l[56]);
    EXPECT_EQ(noyes_prompt, l[57]);
    EXPECT_STREQ(yesno_prompt, "Really %s?");
    free_strings();
    EXPECT_EQ(yesno_prompt, kit_yes);
    EXPECT_EQ(noyes_prompt, kit_no);
    EXPECT_EQ(l[1], nullptr);
}

TEST_F(Strings, FileLinesWithAndWithoutLineEnds)
{
    env.write_home("STRINGS.DAT",
                   strings_dat(80,
                               {{1, "Hello there"},
                                {13, "Now:"},
                                {20, "In %s's room   "},
                                {40, "Sent to %s\t; the addressee"},
                                {80, "last one"}}));
    get_strings();
    EXPECT_EQ(std::string(l[1]), "Hello there\r\n");
    EXPECT_EQ(std::string(l[13]), "Now:");
    EXPECT_EQ(std::string(l[20]), "In %s's room\r\n");
    EXPECT_EQ(std::string(l[40]), "Sent to %s\r\n");
    EXPECT_EQ(std::string(l[80]), "last one");
    EXPECT_EQ(std::string(l[2]), "text 2\r\n");  // the file's l2 ends with its CR LF
    EXPECT_EQ(std::string(l[36]), "text 36\r\n");
    EXPECT_EQ(std::string(l[62]), "text 62");
}

TEST_F(Strings, LfLineEndsReadAlike)
{
    env.write_home("STRINGS.DAT", strings_dat(80, {}, "\n"));
    get_strings();
    for (int n : {1, 3, 13, 39, 44, 62, 63, 80}) EXPECT_EQ(std::string(l[n]), loaded(n, line_text(n)));
}

// A line of 300 characters: 255 in its slot, the rest in the next; every
// later slot takes the line meant for the one before it.
TEST_F(Strings, LongLineShiftsTheLaterSlots)
{
    const std::string x(300, 'x');
    env.write_home("STRINGS.DAT", strings_dat(80, {{62, x}}));
    get_strings();
    EXPECT_EQ(std::string(l[61]), "text 61 %i %s\r\n");
    EXPECT_EQ(std::string(l[62]), x.substr(0, 255));
    EXPECT_EQ(std::string(l[63]), x.substr(255));
    for (int n = 64; n <= 80; ++n) EXPECT_EQ(std::string(l[n]), line_text(n - 1));
}

// CR LF is appended within the 256 bytes: a text that filled its slot (its
// line end went on to the next slot) loses its end, never leaving a Ctrl-A
// without its code.
TEST_F(Strings, LineEndStaysInsideTheBuffer)
{
    struct {
        std::string line;
        std::string l3, l4;
    } const cases[] = {
        {std::string(253, 'a'), std::string(253, 'a') + "\r\n", "text 4\r\n"},
        {std::string(254, 'b'), std::string(253, 'b') + "\r\n", "\r\n"},
        {std::string(255, 'c'), std::string(253, 'c') + "\r\n", "\r\n"},
        {std::string(252, 'd') + "\1hd", std::string(252, 'd') + "\r\n", "\r\n"},
    };
    for (const auto& c : cases) {
        env.write_home("STRINGS.DAT", strings_dat(80, {{3, c.line}}));
        get_strings();
        EXPECT_EQ(std::string(l[3]), c.l3) << c.line.size() << " characters";
        EXPECT_EQ(std::string(l[4]), c.l4) << c.line.size() << " characters";
    }
}

TEST_F(Strings, MissingLinesGetTheirBuiltInTexts)
{
    env.write_home("STRINGS.DAT", strings_dat(10));
    get_strings();
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(std::string(l[n]), loaded(n, line_text(n)));
    for (int n = 11; n <= 62; ++n) EXPECT_STREQ(l[n], builtin_string(n)) << "l" << n;
    for (int n = 63; n <= 80; ++n) EXPECT_STREQ(l[n], "") << "l" << n;
}

TEST_F(Strings, EmptyOrUnreadableFileGivesTheBuiltInTexts)
{
    env.write_home("STRINGS.DAT", "");
    get_strings();
    EXPECT_STREQ(l[1], builtin_string(1));

    env.write_home("STRINGS.DAT", strings_dat(80));
    env.fake.faults.push_back({host::FaultRule::FailOpen, "STRINGS.DAT", host::E_ACCES});
    get_strings();
    for (int n = 1; n <= 62; ++n) EXPECT_STREQ(l[n], builtin_string(n)) << "l" << n;
    EXPECT_STREQ(l[70], "");
}

// A format slot whose text would take other values than it is given gets
// its built-in text and a warning naming the line; a plain-text slot keeps
// any percent signs.
TEST_F(Strings, TextsThatDoNotFitAreReplaced)
{
    env.write_home("STRINGS.DAT",
                   strings_dat(80,
                               {{25, "%s%s has entered."},
                                {9, "%s whispered %n to %s: %s"},
                                {29, "Node %s?"},
                                {11, "In the %s channel"},
                                {39, "100% sent %n%x"},
                                {70, "%n"},
                                {58, "Only a few minutes left!"}}));
    get_strings();
    EXPECT_STREQ(l[25], builtin_string(25));
    EXPECT_STREQ(l[9], builtin_string(9));
    EXPECT_STREQ(l[29], builtin_string(29));
    EXPECT_EQ(std::string(l[11]), "In the %s channel\r\n");
    EXPECT_EQ(std::string(l[39]), "100% sent %n%x\r\n");
    EXPECT_EQ(std::string(l[70]), "%n");
    EXPECT_EQ(std::string(l[58]), "Only a few minutes left!\r\n");  // leaves its value out
    EXPECT_EQ(env.take_stdout(),
              "STRINGS.DAT line 9 does not fit the values shown with it, the built-in text is used\r\n"
              "STRINGS.DAT line 25 does not fit the values shown with it, the built-in text is used\r\n"
              "STRINGS.DAT line 29 does not fit the values shown with it, the built-in text is used\r\n");
}

}  // namespace
