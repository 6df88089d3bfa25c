// Which texts from a sysop's file may be used as formats for a slot's values.
#include <gtest/gtest.h>

#include "chat/murmurex.h"
#include "tests/support/case_name.h"

namespace {

struct FitCase {
    const char* fmt;
    const char* sig;
    bool fits;
};

class FormatFits : public ::testing::TestWithParam<FitCase> {};

TEST_P(FormatFits, Decides)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(format_fits(c.fmt, c.sig), c.fits) << '"' << c.fmt << "\" for \"" << c.sig << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFits,
    ::testing::Values(
        // exact matches, in order
        FitCase{"", "", true}, FitCase{"no values", "", true}, FitCase{"\1h%s said %s", "ss", true},
        FitCase{"[%i] %s", "is", true}, FitCase{"Node %d left", "i", true},
        // literal percent signs
        FitCase{"100%% sure", "", true}, FitCase{"%%s", "", true}, FitCase{"%%%s", "s", true},
        // widths, precisions and the flags that are defined for the conversion
        FitCase{"%-20s|", "s", true}, FitCase{"%.10s", "s", true}, FitCase{"%05d", "i", true},
        FitCase{"%+d % i", "ii", true}, FitCase{"%-3.2i", "i", true},
        // more conversions than values
        FitCase{"%s%s", "s", false}, FitCase{"%s %i", "s", false}, FitCase{"%s", "", false},
        // fewer: the values left over are not taken
        FitCase{"%s", "ss", true}, FitCase{"plain", "s", true}, FitCase{"[%i]", "is", true},
        // wrong kinds
        FitCase{"%d", "s", false}, FitCase{"%s", "i", false}, FitCase{"%i %s", "si", false},
        // conversions that read or write something else
        FitCase{"%n", "", false}, FitCase{"%s%n", "s", false}, FitCase{"%x", "i", false}, FitCase{"%p", "s", false},
        FitCase{"%c", "i", false}, FitCase{"%f", "i", false}, FitCase{"%*d", "ii", false}, FitCase{"%.*s", "is", false},
        FitCase{"%1$s", "s", false},
        // length modifiers
        FitCase{"%ld", "i", false}, FitCase{"%hhd", "i", false}, FitCase{"%ls", "s", false}, FitCase{"%zd", "i", false},
        // undefined flag combinations
        FitCase{"%#s", "s", false}, FitCase{"%0s", "s", false}, FitCase{"%+s", "s", false}, FitCase{"%#d", "i", false},
        // a percent sign at the end
        // Widths and precisions up to 255 only: one slot's output stays small.
        FitCase{"%255s", "s", true}, FitCase{"%.255s", "s", true}, FitCase{"%-255.255i", "i", true},
        FitCase{"%00000255d", "i", true}, FitCase{"%256s", "s", false}, FitCase{"%.256s", "s", false},
        FitCase{"%999999999s", "s", false}, FitCase{"%1.99999999999999999999d", "i", false}, FitCase{"50%", "", false},
        FitCase{"%s %", "s", false}, FitCase{"%-", "s", false}),
    [](const auto& info) {
        return spelled(info.param.fmt) + "_for_" + (*info.param.sig ? info.param.sig : "nothing");
    });

TEST(FormatFitsNull, NoTextNeverFits)
{
    EXPECT_FALSE(format_fits(nullptr, ""));
    EXPECT_FALSE(format_fits("abc", nullptr));
}

}  // namespace
