// User numbers and names through the BBS's NAME.DAT.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "bbs/name_dat.h"
#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/bbs_files_helper.h"

namespace {

using bbs::name_dat;
using bbs_files::TempDir;
using mxtest::write_file;

// As long as the widest name field tested, so a prefix of it fills a record completely at either
// width.
const std::string LONG30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";

// Runs every test once for each width of the name field, which is the parameter. SetUp() leaves
// the user directory without a NAME.DAT, so a test that does not call names() is testing the
// missing file.
class UsersTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        quaykit_reset();
        // The width the kit works with must equal the one names() builds the records with, or the
        // records would not line up. Both come from GetParam().
        name_len = static_cast<std::uint8_t>(GetParam());
        // The path ends in a backslash because file names are appended to it directly.
        std::snprintf(data_dir, sizeof data_dir, "%s\\", dir.dos("DATA").c_str());
        std::filesystem::create_directories(dir / "DATA/USER");
    }
    // extra goes in as raw bytes behind the last full record, to make a file that ends in a
    // partial one.
    void names(const std::vector<std::string>& list, const std::string& extra = "")
    {
        write_file(dir / "DATA/USER/NAME.DAT", name_dat(list, GetParam()) + extra);
    }
    std::string name_dat_path() const { return std::string(data_dir) + "USER\\NAME.DAT"; }
    host::FakeHost fake;
    TempDir dir;
};

TEST_P(UsersTest, UsernameByRecord)
{
    names({"Alice", "", "Bob Exact Twenty-Five Chr", LONG30.substr(0, static_cast<std::size_t>(GetParam()))});
    // User numbers count records from 1, and an empty record is a deleted user. At width 30 the
    // fourth record holds 30 characters, of which 25 come back. INT_MIN is the edge where number -
    // 1 would overflow.
    const std::pair<int, std::string> cases[] = {
        {1, "Alice"},
        {2, "DELETED USER"},
        {3, "Bob Exact Twenty-Five Chr"},
        {4, LONG30.substr(0, 25)},  // names are used with at most 25 characters
        {5, "UNKNOWN USER"},  // the record would start at the end of the file
        {900, "UNKNOWN USER"},
        {-3, "UNKNOWN USER"},
        {INT_MIN, "UNKNOWN USER"},
    };
    for (const auto& [number, name] : cases) {
        char* result = username(number);
        EXPECT_EQ(std::string(result), name) << number;
        EXPECT_LE(std::strlen(result), 25u);
    }
    EXPECT_EQ(fake.out, "");
}

TEST_P(UsersTest, UsernameResultIsOneStaticBuffer)
{
    names({"Alice", "Bob"});
    char* first = username(1);
    char* second = username(2);
    // Each call overwrites the result of the one before, so a caller must copy a name it wants to
    // keep.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Bob");
}

TEST_P(UsersTest, UsernameOfZeroComplains)
{
    names({"Alice"});
    EXPECT_STREQ(username(0), "UNKNOWN USER");
    EXPECT_EQ(fake.out, "\ausername: called with zero usernumber\r\n");
}

TEST_P(UsersTest, UsernameWithoutNameDat)
{
    EXPECT_STREQ(username(1), "UNKNOWN USER");
    EXPECT_EQ(fake.out, "\ausername: couldn't open " + name_dat_path() + "\r\n");
}

TEST_P(UsersTest, UsernumberByName)
{
    names({"Alice", "", "Bob", "alice", LONG30.substr(0, static_cast<std::size_t>(GetParam()))},
          "Zed");  // a short last record
    // Case is ignored, the first match wins (1, not 4, for "alice"), and the whole name must
    // match. An empty name does not find the deleted record 2. The last name has 25 letters and
    // finds record 5 even at width 30, where the stored name is longer.
    const std::pair<const char*, unsigned> cases[] = {
        {"alice", 1}, {"ALICE", 1}, {"Alice", 1}, {"bob", 3}, {"Bo", 0},
        {"Bobby", 0}, {"carol", 0}, {"Zed", 0},   {"", 0},    {"abcdefghijklmnopqrstuvwxy", 5},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(usernumber(name), number) << name;
    EXPECT_EQ(fake.out, "");
}

TEST_P(UsersTest, UsernumberWithoutNameDat)
{
    // Zero also means "not found"; only the text tells the two apart.
    EXPECT_EQ(usernumber("Alice"), 0u);
    EXPECT_EQ(fake.out, "\ausernumber: couldn't open " + name_dat_path() + "\r\n");
}

TEST_P(UsersTest, NothingBeforeTheDataDirectoryIsKnown)
{
    names({"Alice"});
    // The file exists, but without a data directory both functions answer at once and silently;
    // even the complaint about user number zero is left out.
    data_dir[0] = 0;
    EXPECT_STREQ(username(0), "UNKNOWN USER");
    EXPECT_STREQ(username(1), "UNKNOWN USER");
    EXPECT_EQ(usernumber("Alice"), 0u);
    EXPECT_EQ(fake.out, "");
}

INSTANTIATE_TEST_SUITE_P(NameWidths, UsersTest, ::testing::Values(25, 30),
                         [](const auto& info) { return "width" + std::to_string(info.param); });

}  // namespace
