// Trimming, backslashes and numbers of the kit's string routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/quaykit.h"

namespace {

// An input and the text expected after an in-place change, shared by the truncsp and backslash
// tables.
struct TrimCase {
    const char* in;
    const char* out;
};

TEST(Truncsp, CutsAtTabThenDropsTrailingBlanksAndControls)
{
    // The cut at the first tab comes before the trimming: the first row becomes abc with a blank,
    // then loses the blank. A leading tab therefore leaves nothing.
    const TrimCase cases[] = {
        {"abc \tdef\r\n", "abc"},
        {"   ", ""},
        {"", ""},
        {"\t leading tab", ""},
        {"keep  inner  spaces \r\n", "keep  inner  spaces"},
        {"pad\x03\x03\x03", "pad"},  // NAME.DAT padding
        {"bell\a\x1f ", "bell"},
        {"high\xb0", "high\xb0"},  // bytes above 0x7F are text
        {" lead", " lead"},
    };
    for (const TrimCase& c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        truncsp(buf);
        EXPECT_STREQ(buf, c.out) << "input: " << c.in;
    }
}

TEST(Truncsp, TrimsLongLines)
{
    // 255 characters and 40 blanks make 295, so a length kept in 8 bits would go wrong.
    std::string line(255, 'x');
    line += std::string(40, ' ');
    std::string buf = line;
    truncsp(buf.data());
    EXPECT_EQ(std::strlen(buf.c_str()), 255u);
}

TEST(Backslash, AppendsOnlyWhenMissing)
{
    // An empty path stays empty, as a lone backslash would mean the root directory. A final slash
    // does not count as a backslash.
    const TrimCase cases[] = {
        {"", ""},
        {"C:\\BBS", "C:\\BBS\\"},
        {"C:\\BBS\\", "C:\\BBS\\"},
        {"/srv/bbs/", "/srv/bbs/\\"},
    };
    for (const TrimCase& c : cases) {
        char buf[32];
        // With the buffer full of Z, a backslash written without a new terminating zero would show
        // up as trailing letters.
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, c.in);
        backslash(buf);
        EXPECT_STREQ(buf, c.out);
    }
}

TEST(Ultoac, GroupsOfThreeDigits)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {123456, "123,456"},
        {1000001, "1,000,001"},
        {4294967295u, "4,294,967,295"},
    };
    for (const auto& [value, text] : cases) {
        // The largest value takes 13 characters with its commas, plus the terminating zero.
        char buf[14];
        EXPECT_EQ(ultoac(value, buf), buf);
        EXPECT_STREQ(buf, text);
    }
}

TEST(Ahtoul, ReadsHexDigitsUpToTheFirstNonDigit)
{
    // Eight digits fill all 32 bits. In 12g4 the g ends the number, leaving 0x12.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"3f8", 0x3F8},
        {"3F8", 0x3F8},
        {"", 0},
        {"3F8 and more", 0x3F8},
        {"ffffffff", 0xFFFFFFFFu},
        {"1a2B3c4D", 0x1A2B3C4Du},
        {"0", 0},
        {"12g4", 0x12},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ahtoul(text), value) << text;
}

}  // namespace
