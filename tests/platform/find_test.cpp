// DOS wildcards and the find first/next rule: normal files only (regular,
// not starting with "."), directories only when asked for.
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/platform/tmpdir.h"

namespace {

// Tests name matching at two levels: wild_match alone on a table of pattern and name pairs, then
// the host's find on a real temporary directory that the fixture fills before each test. The
// fixture sorts each result, so the expected lists can be compared exactly.
TEST(Wildcards, MatchAsTheDosDirectorySearchDoes)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "ON.3", true},
        {"*.*", "NODOT", true},
        {"*", "ON.3", true},
        {"ON.*", "ON.3", true},
        {"ON.*", "ON.12", true},
        {"ON.*", "ON", true},
        {"ON.*", "ONX.3", false},
        {"ON.*", "GONE.3", false},
        {"on.?", "ON.3", true},
        {"ON.?", "ON.12", false},
        {"N???.MRX", "n002.mrx", true},
        {"N???.MRX", "N02.MRX", false},
        {"*.MRX", "N002.MRX.BAK", false},
        {"TOPIC.TXT", "topic.txt", true},
        {"TOPIC.TXT", "TOPIC.TX", false},
        {"*.", "README", true},
        {"*.", "A.B", false},
        {"A*B*C", "AxxBxxC", true},
        {"A*B*C", "AxxBxx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::posix::wild_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class Find : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir((tmp / "Chan1").c_str(), 0777), 0);
        // GONE.3 contains "ON.3", so it would show up under "ON.*" if the match were not tied to
        // the start of the name.
        for (const char* f : {"ON.3", "ON.12", "on.7", "ON", "GONE.3", ".ON.5"})
            mxtest::write_file(tmp / (std::string("Chan1/") + f), "");
        ASSERT_EQ(::mkdir((tmp / "Chan1/ON.DIR").c_str(), 0777), 0);
    }
    // A failed search becomes an empty list, so V{} below does not tell an error from no match.
    std::vector<std::string> find(const std::string& pattern, bool dirs_too = false)
    {
        std::vector<std::string> v = h.find(pattern, dirs_too).value_or({});  // nothing matches: none
        // Byte order puts capitals first, hence "on.7" after "ON.DIR".
        std::sort(v.begin(), v.end());
        return v;
    }
    mxtest::TempDir tmp;
    host::PosixHost h;
};

TEST_F(Find, NormalFilesMatchingAPatternInADirectoryFoundWithoutRegardToCase)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(find(tmp.dos("CHAN1\\ON.*")), (V{"ON", "ON.12", "ON.3", "on.7"}));
    EXPECT_EQ(find(tmp.dos("chan1\\ON.*"), true), (V{"ON", "ON.12", "ON.3", "ON.DIR", "on.7"}));
    EXPECT_EQ(find(tmp.dos("Chan1\\*.*")), (V{"GONE.3", "ON", "ON.12", "ON.3", "on.7"}));
    EXPECT_EQ(find(tmp.dos("Chan1\\on.3")), (V{"ON.3"}));
    // Spelling a name out in full does not lift the filter.
    EXPECT_EQ(find(tmp.dos("Chan1\\ON.DIR")), V{});
    EXPECT_EQ(find(tmp.dos("Chan1\\.ON.5")), V{});
    EXPECT_EQ(find(tmp.dos("NONE\\*.*")), V{});
    EXPECT_EQ(find("E:\\*.*"), V{});
}

}  // namespace
