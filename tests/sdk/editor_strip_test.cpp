// The removal of Ctrl-A codes a caller may not type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/quaykit.h"

namespace {

// Shared by the tests of both stripping functions. The count is compared for stripattr alone; the
// strip_screen_codes rows fill in 0 and do not check it.
struct StripCase {
    const char* what;
    std::string in;
    std::string out;
    int found;
};

std::string stripped(const std::string& in, int* found)
{
    std::string buf = in;
    *found = stripattr(buf.data());
    // Built from c_str() so that the result ends at the new terminator. Returning buf itself would
    // keep its old size, with leftover bytes after the shortened text.
    return std::string(buf.c_str());
}

TEST(Stripattr, KeepsTypableCodesAndCountsEveryCode)
{
    // Literals are split after \x01 where the next character is a hex digit, because the escape
    // would otherwise swallow it. The count covers removed codes as well as kept ones: the mixed
    // row has B, comma, 7 and S, so 4 are found although two of them stay.
    const StripCase cases[] = {
        {"plain text", "plain", "plain", 0},
        {"empty", "", "", 0},
        {"colour kept", "\x01rhello", "\x01rhello", 1},
        {"wait removed", "\x01.x", "x", 1},
        {"kept and removed mixed",
         "a\x01"
         "Bb\x01,c\x01"
         "7d\x01Se",
         "a\x01"
         "Bbc\x01"
         "7de",
         4},
        {"trailing 0x01 dropped", "ab\x01", "ab", 1},
        {"cursor-right byte removed", "a\x01\x85z", "az", 1},
        {"a 0x01 as a code is removed with its lead", "\x01\x01r", "r", 1},
        {"only the 0x01 pairs are touched", "\x07\x1b[2J", "\x07\x1b[2J", 0},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.what);
        int found = -1;
        EXPECT_EQ(stripped(c.in, &found), c.out);
        EXPECT_EQ(found, c.found);
    }
}

TEST(Stripattr, TypableSetInEitherCase)
{
    const std::string typable = "-01234567BCGHIKLMNPQRWY_bcghiklmnpqrwy";
    // Starts at 1 because a zero byte would end the string. Code 1 is tried too: it goes together
    // with its lead, leaving "x".
    for (int code = 1; code < 256; ++code) {
        std::string in = std::string("\x01") + static_cast<char>(code) + "x";
        bool keep = typable.find(static_cast<char>(code)) != std::string::npos;
        int found = 0;
        EXPECT_EQ(stripped(in, &found), keep ? in : "x") << "code " << code;
        EXPECT_EQ(found, 1) << "code " << code;
    }
}

TEST(Stripattr, LongTextCountStopsAt255)
{
    std::string in;
    // All 300 pairs are removed although the count stops at 255, so the limit applies to the
    // number reported and not to the work done.
    for (int n = 0; n < 300; ++n) in += "\x01.";
    int found = 0;
    EXPECT_EQ(stripped(in + "end", &found), "end");
    EXPECT_EQ(found, 255);
}

}  // namespace

// Text a caller sends to others loses the pause and the clear screen; every
// other pair stays as a pair, and nothing new becomes a pair.
TEST(StripScreenCodes, RemovesPauseAndClearScreenOnly)
{
    // Pairs are read from the left. In the row with two 0x01 bytes the second is the code of the
    // first, so the P after them is a plain letter and stays.
    const StripCase cases[] = {
        {"pause and clear screen, either case", "a\x01Pb\x01pc\x01Ld\x01le", "abcde", 0},
        {"colours and attributes kept",
         "\x01h\x01r"
         "red\x01n\x01_\x01-x",
         "\x01h\x01r"
         "red\x01n\x01_\x01-x",
         0},
        {"a 0x01 as the code keeps its pair", "\x01\x01Ph", "\x01\x01Ph", 0},
        {"a pause right after a kept pair", "\x01h\x01Pz", "\x01hz", 0},
        {"a trailing 0x01 stays", "ab\x01", "ab\x01", 0},
        {"P and L without 0x01 are letters", "PL", "PL", 0},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buf = c.in;
        strip_screen_codes(buf.data());
        EXPECT_EQ(std::string(buf.c_str()), c.out);
    }
}
