// ON and GONE files: their bytes, and what the other nodes read from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"
#include "tests/support/exit_code.h"

namespace {

// Checks how nodes announce themselves through small files in the channel directory, and how other
// nodes interpret those files. Each test sets up a ChatEnv, puts files in place, calls the chat
// functions and compares file bytes, return values or captured output. The same directory is
// reached in two ways: mrx_dir is the form the chat uses, env.channel_dir() the host path used to
// look behind its back. The later tests cover the readers, ending with PresenceListing, whose
// single reading has to agree with separate look-ups.
TEST(PresenceWrite, OnFileBytesAndPath)
{
    ChatEnv env(4, 2, "Ann", 90);
    create_onfile();
    EXPECT_EQ(std::string(onfile), std::string(mrx_dir) + "ON.2");
    EXPECT_EQ(mxtest::read_file(env.channel_dir() + "ON.2"), "Ann\r\n90");
    create_gonefile();
    EXPECT_EQ(mxtest::read_file(env.channel_dir() + "GONE.2"), "Ann\r\n90");
}

TEST(PresenceWrite, TwoDigitNodeAndALongerLeftover)
{
    ChatEnv env(12, 12, "Bo", 5);
    // The leftover is 22 bytes and the new content 5, so a create that did not truncate would
    // leave 17 old bytes behind "Bo\r\n5".
    mxtest::write_file(env.channel_dir() + "ON.12", "Marigold Longname\r\n100");
    create_onfile();
    EXPECT_EQ(mxtest::read_file(env.channel_dir() + "ON.12"), "Bo\r\n5");
    EXPECT_EQ(in_telecon(12), 1);
    // ON.12 begins with "ON.1", so matching by prefix would wrongly report node 1 as present.
    EXPECT_EQ(in_telecon(1), 0);
}

TEST(PresenceWrite, FailureEndsTheVisitWithExitCodeOne)
{
    ChatEnv env(4, 1, "Ann");
    env.fake.faults.push_back({host::FaultRule::FailOpen, "ON.1", host::E_ACCES});
    // create_onfile ends the process instead of returning an error, so it has to run inside
    // exit_code, which hands back the status.
    EXPECT_EQ(mxtest::exit_code([&] { create_onfile(); }), 1);
    EXPECT_EQ(env.take_out(), std::string("Error: ") + host::strerr(host::E_ACCES) + "\n");
    // The sysop's line names the file in both forms.
    EXPECT_EQ(env.take_stdout(),
              "murmurex: cannot create " + env.dos(env.shared) + "\\ON.1 (" + env.shared +
                  "/ON.1): Permission denied\r\n");
}

TEST(PresenceDelete, DeletesOwnFilesOnly)
{
    ChatEnv env(4, 3, "Cid");
    // Node 3 has both files at once, which shows that each delete call removes its own kind and
    // leaves the other.
    env.place_on(3, "Cid");
    env.place_gone(3, "Cid");
    env.place_on(2, "Bob");
    delete_onfile();
    EXPECT_FALSE(mxtest::file_exists(env.channel_dir() + "ON.3"));
    EXPECT_TRUE(mxtest::file_exists(env.channel_dir() + "GONE.3"));
    delete_gonefile();
    EXPECT_FALSE(mxtest::file_exists(env.channel_dir() + "GONE.3"));
    EXPECT_TRUE(mxtest::file_exists(env.channel_dir() + "ON.2"));
    delete_onfile();  // nothing there: nothing happens
    EXPECT_EQ(env.take_out(), "");
}

TEST(PresenceDelete, WaitsWhileReadOnly)
{
    ChatEnv env;
    env.place_on(1, "Ann");
    const std::string path = std::string(mrx_dir) + "ON.1";
    EXPECT_EQ(host::sys().set_readonly(path, true), host::OK);
    int sleeps = 0;
    // The hook runs inside delete_if_present, at each wait. The third one makes the file writable,
    // so the delete succeeds only if it keeps retrying that long.
    env.fake.on_sleep = [&](unsigned) {
        if (++sleeps == 3) {
            EXPECT_EQ(host::sys().set_readonly(path, false), host::OK);
        }
    };
    delete_if_present(path.c_str());
    EXPECT_GE(sleeps, 3);
    EXPECT_FALSE(mxtest::file_exists(env.channel_dir() + "ON.1"));
}

// A file that stays read-only (a read-only TOPIC.TXT when the last caller
// leaves) costs half a second once, is told to the sysop once, and is not
// waited for again; once writable it goes.
TEST(PresenceDelete, GivesUpOnAFileThatStaysReadOnly)
{
    ChatEnv env;
    mxtest::write_file(env.channel_dir() + "TOPIC.TXT", "fixed");
    const std::string path = std::string(mrx_dir) + "TOPIC.TXT";
    EXPECT_EQ(host::sys().set_readonly(path, true), host::OK);
    // Round 0 must use 400 to 700 ms of the fake clock. In round 1 both bounds are 0, so the
    // second call may not wait at all.
    for (int k = 0; k < 2; ++k) {
        std::uint64_t start = env.fake.ms;
        delete_if_present(path.c_str());
        EXPECT_TRUE(mxtest::file_exists(env.channel_dir() + "TOPIC.TXT"));
        EXPECT_LE(env.fake.ms - start, k == 0 ? 700u : 0u);
        EXPECT_GE(env.fake.ms - start, k == 0 ? 400u : 0u);
    }
    // Read once after both rounds, so a second report from round 1 would show up here as extra
    // text.
    EXPECT_EQ(env.take_stdout(),
              "murmurex: the file " + sysop_path(path) +
                  ": stays read-only, so the door cannot remove it; make it writable (chmod u+w) or remove it "
                  "(SYSOP.DOC 8)\r\n");
    EXPECT_EQ(host::sys().set_readonly(path, false), host::OK);
    // Having given up earlier must not stop a later call from trying the delete again.
    delete_if_present(path.c_str());
    EXPECT_FALSE(mxtest::file_exists(env.channel_dir() + "TOPIC.TXT"));
}

// An unset on or gone means the file is not created, which differs from "", an empty file. The
// same goes for name: unset means nobody was found, "" means a file without a name.
struct ReadCase {
    const char* what;
    std::optional<std::string> on;  // ON file of node 2
    std::optional<std::string> gone;  // GONE file of node 2
    std::optional<std::string> name;
};

// A fresh fixture is built for each parameter, so the files of one case cannot influence the next.
class WhoIsOnNode : public ::testing::TestWithParam<ReadCase> {
protected:
    ChatEnv env;
};

TEST_P(WhoIsOnNode, ReadsLineOne)
{
    const ReadCase& c = GetParam();
    if (c.on) mxtest::write_file(env.channel_dir() + "ON.2", *c.on);
    if (c.gone) mxtest::write_file(env.channel_dir() + "GONE.2", *c.gone);
    EXPECT_EQ(who_is_on_node(2), c.name) << c.what;
}

// Eleven characters over the 49 that who_is_on_node returns, so the last case sees the name cut.
const std::string LONG_NAME(60, 'n');

// The name ends at CR, LF or TAB, and trailing blanks are dropped while the one inside "Ann Smith"
// stays. When both files exist, ON decides.
INSTANTIATE_TEST_SUITE_P(Files, WhoIsOnNode,
                         ::testing::Values(ReadCase{"CR LF", "Ann\r\n90", std::nullopt, "Ann"},
                                           ReadCase{"LF only", "Ann\n90", std::nullopt, "Ann"},
                                           ReadCase{"blank padded", "Ann Smith   \r\n90", std::nullopt, "Ann Smith"},
                                           ReadCase{"TAB comment", "Ann\tnote\r\n90", std::nullopt, "Ann"},
                                           ReadCase{"no second line", "Ann", std::nullopt, "Ann"},
                                           ReadCase{"empty file", "", std::nullopt, ""},
                                           ReadCase{"away in a game", std::nullopt, "Bob\r\n20", "Bob"},
                                           ReadCase{"ON before GONE", "Ann\r\n90", "Bob\r\n20", "Ann"},
                                           ReadCase{"neither", std::nullopt, std::nullopt, std::nullopt},
                                           ReadCase{"49 characters at most", LONG_NAME + "\r\n5", std::nullopt,
                                                    LONG_NAME.substr(0, 49)}),
                         NamedBy<&ReadCase::what>());

TEST(PresenceRead, AwayNodeIsNotInTheChannel)
{
    ChatEnv env;
    env.place_gone(2, "Bob");
    // in_telecon looks for the ON file alone, while who_is_on_node falls back to GONE, so the same
    // file gives 0 here and a name below.
    EXPECT_EQ(in_telecon(2), 0);
    EXPECT_EQ(who_is_on_node(2), "Bob");
}

TEST(PresenceRead, UserInTelecon)
{
    ChatEnv env(6, 4, "Dee");
    env.place_on(4, "Dee");
    env.place_on(5, "ann");
    // Placed after node 5, so the expected 3 has to come from node order and not from the order of
    // creation.
    env.place_on(3, "ANN");
    env.place_gone(2, "Ann");  // away: not searched
    mxtest::write_file(env.channel_dir() + "ON.6", "Bob\n20");  // LF only
    struct {
        const char* name;
        int mode;
        // A node number in mode 2, a user number in mode 1, and 0 when nothing matches.
        int result;
    } const cases[] = {
        {"Ann", 2, 3},  // the lower of two nodes, without regard to case
        {"Ann", 1, 1},  // Ann's number in NAME.DAT
        {"dee", 2, 4},  // this node itself
        {"Dee", 1, 4}, {"bob", 2, 6}, {"Ann", 0, 0},  // another mode finds nothing
        {"Zed", 2, 0}, {"An", 2, 0},  // whole names only
    };
    for (const auto& c : cases) EXPECT_EQ(user_in_telecon(c.name, c.mode), c.result) << c.name << " mode " << c.mode;
}

struct AloneCase {
    std::vector<const char*> files;
    int node;
    int result;
};

// Holds no ChatEnv, because the node number comes from the parameter and the test body must build
// the environment with it.
class Alone : public ::testing::TestWithParam<AloneCase> {};

TEST_P(Alone, OnlyOwnOnFile)
{
    const AloneCase& c = GetParam();
    ChatEnv env(8, c.node, "Eve");
    // The files say "X" although the caller is Eve, so alone() has to judge by file names and not
    // by their content.
    for (const char* f : c.files) mxtest::write_file(env.channel_dir() + f, "X\r\n1");
    EXPECT_EQ(alone(), c.result);
}

// Being alone needs the node's own ON file and no other ON file: an empty channel gives 0, and so
// does ON.55 for node 5. GONE and queue files of other nodes do not count.
INSTANTIATE_TEST_SUITE_P(Channels, Alone,
                         ::testing::Values(AloneCase{{"ON.5"}, 5, 1}, AloneCase{{"ON.5", "ON.7"}, 5, 0},
                                           AloneCase{{"ON.7"}, 5, 0}, AloneCase{{}, 5, 0}, AloneCase{{"on.5"}, 5, 1},
                                           AloneCase{{"ON.5", "GONE.7", "N007.MRX"}, 5, 1}, AloneCase{{"ON.55"}, 5, 0}),
                         [](const auto& info) {
                             // Test names must be unique and not empty, hence the name built from
                             // the files and the separate one for the empty list.
                             std::string files;
                             for (const char* f : info.param.files) files += std::string(" ") + f;
                             return files.empty() ? std::string("no_files") : case_name(files);
                         });

}  // namespace

namespace {

// One reading of the channel answers for every node, the way a look-up of
// each node's own file would have: names in any case, node numbers as the
// chat writes them, ON and GONE files apart, and only for the directory it
// was taken of.
TEST(PresenceListingTest, AnswersAsTheLookUpOfEachFileWould)
{
    ChatEnv env(12, 1, "Ann");
    mxtest::write_file(env.channel_dir() + "ON.2", "Bob\r\n20");
    mxtest::write_file(env.channel_dir() + "on.3", "Cid\r\n20");
    mxtest::write_file(env.channel_dir() + "ON.04", "Dee\r\n20");  // not node 4's name
    mxtest::write_file(env.channel_dir() + "GONE.12", "Eve\r\n20");
    std::filesystem::create_directory(env.channel_dir() + "ON.5");  // not a file
    std::vector<int> on_each, away_each, on_listed, away_listed;
    // These answers are collected before any listing exists and before ON.7 is written, so they
    // are the reference for the listed ones.
    for (int n = 1; n <= 12; ++n) {
        on_each.push_back(in_telecon(n));
        away_each.push_back(away_in_game(n));
    }
    {
        // From here to the end of the block, in_telecon and away_in_game answer from this one
        // reading for the current directory.
        PresenceListing listed;
        mxtest::write_file(env.channel_dir() + "ON.7", "Fay\r\n20");  // after the reading: not seen
        for (int n = 1; n <= 12; ++n) {
            on_listed.push_back(in_telecon(n));
            away_listed.push_back(away_in_game(n));
        }
        // The function needs the :: because the new variable already hides its name within its own
        // initializer.
        const Channel here = ::here();
        start_in({here.dir + "1CHAN\\", 1});
        // The listing does hold ON.2, so a 1 here would mean it was used for the wrong directory.
        EXPECT_EQ(in_telecon(2), 0) << "another directory is looked up";
        start_in(here);
    }
    EXPECT_EQ(on_listed, on_each);
    EXPECT_EQ(away_listed, away_each);
    // Equal vectors could both be wrong, so the values are pinned too. Entry n - 1 belongs to node
    // n: nodes 2 and 3 are on, while ON.04 and the directory ON.5 leave nodes 4 and 5 at 0.
    EXPECT_EQ(on_each, (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(away_each, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(in_telecon(7), 1);  // the listing is gone with its scope
}

}  // namespace
