// The channel table, the moves between channels, who is here, ROOMS.LST.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"
#include "tests/support/exit_code.h"

namespace fs = std::filesystem;

namespace {

// The line end after "Help" matters: load_channels makes a fourth entry with an empty name from
// it, so a table loaded from this text holds four entries, not three.
const char THREE_CHANNELS[] = "Main\r\nGames\r\nHelp\r\n";
// In these literals "\1" is one octal escape and the letter after it is text. An octal escape
// takes up to three digits, so a digit placed straight after "\1" would be swallowed by it.
const char NO_TOPIC[] = "\1nThere is no topic for this room yet.\r\n";
const char ALONE[] = "\1n\1gYou are currently alone.\r\n";

// Fixture for a user on one node of the BBS. SetUp stops short of loading the channels, so that a
// test can first arrange CHANNELS.DAT or leave it missing; tests that need the table and an ON
// file call start().
class Channels : public ::testing::Test {
protected:
    explicit Channels(int nodes = 8, int node = 1, const char* name = "Ann") : env(nodes, node, name) {}
    void SetUp() override { get_strings(); }

    // Loads CHANNELS.DAT and enters the main channel.
    void start(const std::string& channels_dat = THREE_CHANNELS)
    {
        // The file has to be there before load_channels runs, since a missing one is replaced by a
        // list holding just Main.
        env.write_home("CHANNELS.DAT", channels_dat);
        load_channels();
        // Puts this node's ON file into the main channel. Later moves rename that file from
        // directory to directory, so a test that moves the user needs this step first.
        create_onfile();
    }
    // DOS path of a directory under the shared directory, with a backslash.
    std::string chan(const std::string& name) const
    {
        // The main channel has no directory of its own: an empty name gives mrx_root itself, which
        // already ends in a backslash. "1CHAN" gives mrx_root followed by "1CHAN\", the form
        // mrx_dir takes, whereas channel[1]->dir has no final backslash.
        return name.empty() ? std::string(mrx_root) : std::string(mrx_root) + name + "\\";
    }
    // The same directory as the host sees it, for checks on real files. It is meant for a named
    // channel; tests reach the main channel's files through env.shared.
    std::string host_chan(const std::string& name) const { return env.shared + "/" + name + "/"; }

    // Only collects the shown and the expected screen. The comparison stays in the test, so that a
    // failure is reported at the test's own line.
    template <class F> ChatEnv::Screen screen(F action, const std::string& expected)
    {
        return env.screen(action, expected);
    }

    ChatEnv env;
};

// ---- the table ---------------------------------------------------------------------------

struct TableCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* file;
    // Expected entries in table order, including the empty one that a final line end produces.
    std::vector<std::string> names;
    // Whether 3CHAN is expected, the directory of the entry with index 3. An empty name still gets
    // one.
    bool fourth_dir;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelTable : public Channels, public ::testing::WithParamInterface<TableCase> {};

TEST_P(ChannelTable, EntriesDirectoriesAndTheListShown)
{
    const TableCase& c = GetParam();
    start(c.file);
    // Has to stop the test on a mismatch, because the loop below would otherwise index entries
    // that do not exist.
    ASSERT_EQ(num_of_rooms, static_cast<int>(c.names.size()));
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(channel[i]->name, c.names[i]) << i;
    EXPECT_STREQ(channel[0]->dir, mrx_root);
    // Directory numbers follow the zero-based index, so the second channel in the menu lives in
    // 1CHAN.
    EXPECT_EQ(channel[1]->dir, std::string(mrx_root) + "1CHAN");
    EXPECT_EQ(channel[2]->dir, std::string(mrx_root) + "2CHAN");
    EXPECT_TRUE(fs::is_directory(host_chan("1CHAN")));
    EXPECT_TRUE(fs::is_directory(host_chan("2CHAN")));
    EXPECT_EQ(fs::is_directory(host_chan("3CHAN")), c.fourth_dir);

    // 4 is beyond the list and refused; 3 is taken at once.
    env.fake.type("43");
    // The screen is the same for all the files: the empty fourth entry is not listed and cannot be
    // chosen, and the refused 4 leaves no echo after "Selection:".
    ChatEnv::Screen s = screen(list_channels,
                               "\1h\1cPublic Channels:\r\n\r\n"
                               "\1n\1g(\1h\1c1\1n\1g) Main\r\n"
                               "\1n\1g(\1h\1c2\1n\1g) Games\r\n"
                               "\1n\1g(\1h\1c3\1n\1g) Help\r\n"
                               "\r\n\1h\1wSelection: \1h\1y3\r\n"
                               "\1nYou are in the \1h\1cHelp \1npublic channel.\r\n" +
                                   std::string(NO_TOPIC) + ALONE);
    EXPECT_EQ(s.got, s.want);
    // The menu counts from 1 and the table from 0, so choice 3 is room 2.
    EXPECT_EQ(cur_room_num, 2);
}

// The cases differ in how lines end. Without a line end after "Help" there are three entries and
// no 3CHAN. In the last case a bare LF ends a line as CR LF does, a tab cuts off "the lobby", and
// the blanks after "Games" are dropped.
INSTANTIATE_TEST_SUITE_P(
    Files, ChannelTable,
    ::testing::Values(
        TableCase{"final_line_end", THREE_CHANNELS, {"Main", "Games", "Help", ""}, true},
        TableCase{"no_final_line_end", "Main\r\nGames\r\nHelp", {"Main", "Games", "Help"}, false},
        TableCase{"lf_tab_and_blanks", "Main\tthe lobby\nGames   \nHelp\r\n", {"Main", "Games", "Help", ""}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Channels, MissingChannelsDatIsCreatedWithMainOnly)
{
    // Called directly, because start() would write the very file that must be missing here.
    load_channels();
    EXPECT_EQ(mxtest::read_file(env.home + "/CHANNELS.DAT"), "Main\n");
    // The created file ends in a line end too, yet this first load gives one entry, without the
    // empty one that reading such a file from disk adds.
    ASSERT_EQ(num_of_rooms, 1);
    EXPECT_STREQ(channel[0]->name, "Main");
    EXPECT_STREQ(channel[0]->dir, mrx_root);

    create_onfile();
    // Enter alone makes no choice: the menu closes without a channel header and the user stays
    // where they were.
    env.fake.type("\r");
    ChatEnv::Screen s = screen(list_channels,
                               "\1h\1cPublic Channels:\r\n\r\n\1n\1g(\1h\1c1\1n\1g) Main\r\n"
                               "\r\n\1h\1wSelection: \1h\1y\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(cur_room_num, 0);
}

TEST_F(Channels, AtMost99ChannelsAreKept)
{
    std::string file = "Main\r\n";
    // Builds 200 lines, well over the limit, so the surplus has to be dropped rather than stored.
    for (int i = 2; i <= 200; ++i) file += "Channel " + std::to_string(i) + "\r\n";
    start(file);
    ASSERT_EQ(num_of_rooms, MAX_CHANNELS);
    // Entry 98 is the last one kept. Its directory is 98CHAN, and a 99CHAN would mean that a
    // hundredth line had been taken.
    EXPECT_STREQ(channel[98]->name, "Channel 99");
    EXPECT_TRUE(fs::is_directory(host_chan("98CHAN")));
    EXPECT_FALSE(fs::exists(host_chan("99CHAN")));
}

// ---- public channels -------------------------------------------------------------------------

TEST_F(Channels, MovingBetweenPublicChannelsTellsOnlyTheTwoChannels)
{
    start();
    // Ann moves to Games before the others are placed, so their queues can hold nothing but what
    // the move under test sends.
    goto_public(2);
    env.place_on(2, "Bob", 20, chan("1CHAN"));
    env.place_on(3, "Cid", 20, chan("2CHAN"));
    env.place_on(4, "Dee", 20, chan(""));

    ChatEnv::Screen s = screen([] { goto_public(3); },
                               "\1nYou are in the \1h\1cHelp \1npublic channel.\r\n" + std::string(NO_TOPIC) +
                                   "\1h\1gCid\1n\1g is here with you.\r\n");
    EXPECT_EQ(s.got, s.want);
    // A message queue lies in the directory of the channel its node is in, so the reader is named
    // by node and directory together.
    EXPECT_EQ(env.queue(2, chan("1CHAN")), "\1h\1gAnn \1n\1gleft the channel.\r\n");
    EXPECT_EQ(env.queue(3, chan("2CHAN")), "\1h\1gAnn \1n\1gentered the channel.\r\n");
    // Dee sits in the main channel, which this move neither leaves nor enters; no value means that
    // nothing was queued for her.
    EXPECT_EQ(env.queue(4, chan("")), std::nullopt);

    // The ON file must be in exactly one place after a move. A second copy would make Ann appear
    // in two channels at once.
    EXPECT_TRUE(mxtest::file_exists(host_chan("2CHAN") + "ON.1"));
    EXPECT_FALSE(mxtest::file_exists(host_chan("1CHAN") + "ON.1"));
    EXPECT_FALSE(mxtest::file_exists(env.shared + "/ON.1"));
    // mrx_dir, onfile and cur_room_num describe the same position and have to change together with
    // the file.
    EXPECT_EQ(mrx_dir, chan("2CHAN"));
    EXPECT_EQ(onfile, chan("2CHAN") + "ON.1");
    EXPECT_EQ(cur_room_num, 2);
}

TEST_F(Channels, BackToTheMainChannelFromAPublicOne)
{
    start();
    goto_public(3);
    env.place_on(2, "Bob", 20, chan("2CHAN"));
    env.place_on(4, "Dee", 20, chan(""));
    ChatEnv::Screen s = screen([] { goto_public(1); },
                               "\1nYou are in the \1h\1cMain \1npublic channel.\r\n" + std::string(NO_TOPIC) +
                                   "\1h\1gDee\1n\1g is here with you.\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(env.queue(2, chan("2CHAN")), "\1h\1gAnn \1n\1gleft the channel.\r\n");
    EXPECT_EQ(env.queue(4, chan("")), "\1h\1gAnn \1n\1gentered the channel.\r\n");
    EXPECT_EQ(cur_room_num, 0);
    // For the main channel the current directory is the shared root itself, not a numbered
    // directory below it.
    EXPECT_STREQ(mrx_dir, mrx_root);
    EXPECT_EQ(onfile, chan("") + "ON.1");
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/ON.1"));
    EXPECT_FALSE(mxtest::file_exists(host_chan("2CHAN") + "ON.1"));
}

TEST_F(Channels, ChoosingTheChannelOneIsInShowsTheHeaderOnly)
{
    start();
    env.place_on(4, "Dee");
    mxtest::write_file(env.shared + "/TOPIC.TXT", "Hello all");
    env.fake.type("1");
    ChatEnv::Screen s = screen(list_channels,
                               "\1h\1cPublic Channels:\r\n\r\n"
                               "\1n\1g(\1h\1c1\1n\1g) Main\r\n"
                               "\1n\1g(\1h\1c2\1n\1g) Games\r\n"
                               "\1n\1g(\1h\1c3\1n\1g) Help\r\n"
                               "\r\n\1h\1wSelection: \1h\1y1\r\n"
                               "\1nYou are in the \1h\1cMain \1npublic channel.\r\n"
                               "\1h\1mTopic\1w:\1b Hello all\r\n"
                               "\1h\1gDee\1n\1g is here with you.\r\n");
    EXPECT_EQ(s.got, s.want);
    // Choosing the current channel is not a move, so Dee is told neither that Ann left nor that
    // she entered.
    EXPECT_EQ(env.queue(4), std::nullopt);
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/ON.1"));
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/TOPIC.TXT"));
}

class LeavingTopic : public Channels, public ::testing::WithParamInterface<bool> {};

// The parameter says whether someone remains in the channel. The topic file must outlive a
// departure as long as another user is there.
TEST_P(LeavingTopic, TheLastUserToLeaveTakesTheTopic)
{
    bool bob_stays = GetParam();
    start();
    goto_public(2);
    // Written after Ann has entered, so that it is her departure that decides its fate.
    mxtest::write_file(host_chan("1CHAN") + "TOPIC.TXT", "Cards tonight");
    if (bob_stays) env.place_on(2, "Bob", 20, chan("1CHAN"));
    goto_public(3);
    EXPECT_EQ(mxtest::file_exists(host_chan("1CHAN") + "TOPIC.TXT"), bob_stays);
}

INSTANTIATE_TEST_SUITE_P(OthersLeft, LeavingTopic, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "BobStays" : "NobodyStays"); });

// ---- private channels ------------------------------------------------------------------------

class PrivateChannels : public Channels {
protected:
    void SetUp() override
    {
        // Overriding SetUp replaces the base version, so it has to be called here, before start()
        // needs what it prepares.
        Channels::SetUp();
        start();
        // ROOMS.LST holds owners' names, while a private channel's directory is named after the
        // owner's user number: Ann is user 1 and Bob is user 2. Zed has a line here but no
        // directory.
        env.write_home("ROOMS.LST", "Ann\r\nBob\r\nZed Nobody\r\n");
        fs::create_directory(env.shared + "/1");
        fs::create_directory(env.shared + "/2");
    }
};

TEST_F(PrivateChannels, JoinedByPartOfTheOwnersName)
{
    env.place_on(3, "Cid", 20, chan("2"));
    env.place_on(4, "Dee", 20, chan(""));
    // A writable array, since goto_private does not take a string literal. The lower-case pattern
    // also shows that the match with "Bob" ignores case.
    char pattern[] = "bob";
    ChatEnv::Screen s = screen([&] { goto_private(pattern); },
                               "\1nYou are in \1h\1cBob\1n's private channel.\r\n" + std::string(NO_TOPIC) +
                                   "\1h\1gCid\1n\1g is here with you.\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(env.queue(4, chan("")), "\1h\1gAnn \1n\1gleft the channel.\r\n");
    EXPECT_EQ(env.queue(3, chan("2")), "\1h\1gAnn \1n\1gentered the channel.\r\n");
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/2/ON.1"));
    EXPECT_FALSE(mxtest::file_exists(env.shared + "/ON.1"));
    EXPECT_EQ(mrx_dir, chan("2"));
    EXPECT_EQ(onfile, chan("2") + "ON.1");
    // A private channel has no entry in the table, and -1 marks that. Code that indexes channel[]
    // by cur_room_num must rule this value out first.
    EXPECT_EQ(cur_room_num, -1);
    EXPECT_TRUE(in_private_channel());
    // The owner's user number agrees with the directory name "2".
    EXPECT_EQ(private_owner(), 2u);

    // The same channel again: refused, nothing moves, nobody is told.
    fs::remove(env.shared + "/2/N003.MRX");
    s = screen([&] { goto_private(pattern); }, "\1nYou are already in \1h\1cBob\1n's private channel!\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(env.queue(3, chan("2")), std::nullopt);
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/2/ON.1"));
}

TEST_F(PrivateChannels, OnesOwnChannel)
{
    char pattern[] = "ann";
    // The header for one's own channel says "your" and leaves out the owner's name; the refusal
    // further down does the same.
    ChatEnv::Screen s = screen([&] { goto_private(pattern); },
                               "\1nYou are in your private channel.\r\n" + std::string(NO_TOPIC) + ALONE);
    EXPECT_EQ(s.got, s.want);
    EXPECT_EQ(private_owner(), 1u);
    s = screen([&] { goto_private(pattern); }, "\1nYou are already in your private channel!\r\n");
    EXPECT_EQ(s.got, s.want);
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/1/ON.1"));
}

TEST_F(PrivateChannels, NoSuchChannel)
{
    // "zed" is listed but unknown to the BBS; "xyz" is not listed at all.
    for (const char* p : {"xyz", "zed"}) {
        // A copy whose buffer may be written to, because the loop variable points at a constant
        // literal.
        std::string pattern = p;
        ChatEnv::Screen s = screen([&] { goto_private(pattern.data()); }, "\1nNo such channel.\r\n");
        EXPECT_EQ(s.got, s.want) << p;
    }
    // A failed search must leave the user wholly in the main channel: the ON file, the room number
    // and the directory are all as before.
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/ON.1"));
    EXPECT_EQ(cur_room_num, 0);
    EXPECT_STREQ(mrx_dir, mrx_root);
}

class OwnerLeft : public PrivateChannels, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnerLeft, BackToMainWithTheNoticeAndTheHeader)
{
    bool cid_stays = GetParam();
    char pattern[] = "bob";
    goto_private(pattern);
    // Gives the directory something besides the ON file, so removing it when nobody stays also has
    // to clear out the topic.
    mxtest::write_file(env.shared + "/2/TOPIC.TXT", "Bob's corner");
    if (cid_stays) env.place_on(3, "Cid", 20, chan("2"));
    mxtest::write_file(env.shared + "/TOPIC.TXT", "Welcome");

    // The notice comes before the header of the main channel and names the owner, so the name has
    // to be found while the user still counts as being in the private channel.
    ChatEnv::Screen s = screen([] { goto_main(OWNER_LEFT); },
                               "\1h\1yBob has left Murmurex, switching channels...\r\n"
                               "\1nYou are in the \1h\1cMain \1npublic channel.\r\n"
                               "\1h\1mTopic\1w:\1b Welcome\r\n" +
                                   std::string(ALONE));
    EXPECT_EQ(s.got, s.want);
    EXPECT_TRUE(mxtest::file_exists(env.shared + "/ON.1"));
    EXPECT_EQ(onfile, chan("") + "ON.1");
    EXPECT_STREQ(mrx_dir, mrx_root);
    EXPECT_EQ(cur_room_num, 0);
    // The private channel's directory goes with its last member. If Cid is still in it, it has to
    // stay, or his ON file would be lost.
    EXPECT_EQ(fs::exists(env.shared + "/2"), cid_stays);
}

INSTANTIATE_TEST_SUITE_P(Members, OwnerLeft, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "CidStays" : "NobodyStays"); });

// ---- failed moves ----------------------------------------------------------------------------

class StaleOnFile : public Channels {
protected:
    // Uses node 3, so the files at stake are called ON.3 and the number cannot be confused with
    // the default node 1.
    StaleOnFile() : Channels(4, 3, "Cid") {}
};

// An ON file of this node's own number in the target is a leftover and is
// replaced; an ON file of this node that has vanished from where the caller
// is (removed as a leftover by a clean-up) is written fresh in the target.
TEST_F(StaleOnFile, IsReplacedAndAVanishedOneWrittenAnew)
{
    start();
    // The name differs from Cid's, so reading the file back shows whether the leftover was really
    // replaced.
    mxtest::write_file(host_chan("1CHAN") + "ON.3", "Old Visitor\r\n20");
    goto_public(2);
    EXPECT_EQ(mxtest::read_file(host_chan("1CHAN") + "ON.3"), "Cid\r\n20");
    EXPECT_FALSE(mxtest::file_exists(env.shared + "/ON.3"));
    EXPECT_EQ(onfile, chan("1CHAN") + "ON.3");

    // With the source gone there is nothing to rename; the next move has to create the file with
    // the same two lines instead of failing.
    std::filesystem::remove(host_chan("1CHAN") + "ON.3");
    goto_public(3);
    EXPECT_EQ(mxtest::read_file(host_chan("2CHAN") + "ON.3"), "Cid\r\n20");
    EXPECT_EQ(onfile, chan("2CHAN") + "ON.3");
    EXPECT_EQ(cur_room_num, 2);
}

// A move that fails for a real reason still ends the visit.
TEST_F(StaleOnFile, RealFailureStillEndsTheVisit)
{
    start();
    // Makes the rename of ON.3 fail with "access denied", which is neither of the two cases a move
    // recovers from.
    env.fake.faults.push_back({host::FaultRule::FailRename, "ON.3", host::E_ACCES});
    // Throws away the output so far, so that the later check sees the error text alone.
    env.take_out();
    EXPECT_EQ(mxtest::exit_code([&] { goto_public(2); }), 1);
    EXPECT_EQ(env.take_out(), std::string("Error: ") + host::strerr(host::E_ACCES) + "\n");
    // The report on standard output gives the DOS paths of source and target, then the target's
    // host path in brackets, then the host's reason. The session's own output gets just the short
    // error line.
    EXPECT_EQ(env.take_stdout(),
              "murmurex: cannot move " + env.dos(env.shared) + "\\ON.3 to " + chan("1CHAN") + "ON.3 (" +
                  host_chan("1CHAN") + "ON.3): Permission denied\r\n");
}

TEST_F(Channels, FailedReturnWhileLeavingIsReportedAndChangesNothing)
{
    start();
    goto_public(2);
    // The visit is now already being ended. That is the state in which goto_main_checked reports a
    // failed move by returning false, where goto_public ends the process with code 1.
    ASSERT_TRUE(begin_cleanup());
    env.fake.faults.push_back({host::FaultRule::FailRename, "ON.1", host::E_ACCES});
    env.take_out();
    EXPECT_FALSE(goto_main_checked());
    EXPECT_EQ(env.take_out(), std::string("Error: ") + host::strerr(host::E_ACCES) + "\n");
    // After the failure the path, the directory, the room number and the file itself must still
    // agree on Games, since the file never moved.
    EXPECT_EQ(onfile, chan("1CHAN") + "ON.1");
    EXPECT_EQ(mrx_dir, chan("1CHAN"));
    EXPECT_EQ(cur_room_num, 1);
    EXPECT_TRUE(mxtest::file_exists(host_chan("1CHAN") + "ON.1"));
}

// ---- who is here -----------------------------------------------------------------------------

struct WhoCase {
    const char* name;
    std::vector<int> present, playing;  // nodes: 2 Dee, 5 Bob, 8 Cid
    const char* text;
};

void PrintTo(const WhoCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhosIn : public Channels, public ::testing::WithParamInterface<WhoCase> {};

TEST_P(WhosIn, SentencesInNodeOrder)
{
    const WhoCase& c = GetParam();
    start();
    // The fixed names for nodes 2, 5 and 8. In node order they read Dee, Bob, Cid, which is not
    // alphabetical, so sorting by name would be noticed.
    auto name = [](int node) { return node == 2 ? "Dee" : node == 5 ? "Bob" : "Cid"; };
    // Placed in the order the case lists them. "three_here" gives 8, 5, 2 and still expects Dee
    // first, so the order cannot come from when the files were made.
    for (int n : c.present) env.place_on(n, name(n));
    for (int n : c.playing) env.place_gone(n, name(n));
    ChatEnv::Screen s = screen(whosin_cur_room, c.text);
    EXPECT_EQ(s.got, s.want);
}

// Covers the grammar: one name takes "is", two are joined by "and", and three get a comma before
// the last pair. Users off playing do not count as company, so "You are currently alone" still
// appears above their sentence.
INSTANTIATE_TEST_SUITE_P(
    Lists, WhosIn,
    ::testing::Values(
        WhoCase{"nobody", {}, {}, ALONE}, WhoCase{"one_here", {5}, {}, "\1h\1gBob\1n\1g is here with you.\r\n"},
        WhoCase{"two_here", {5, 2}, {}, "\1h\1gDee \1n\1gand \1h\1gBob\1n\1g are here with you.\r\n"},
        WhoCase{
            "three_here", {8, 5, 2}, {}, "\1h\1gDee\1n\1g, \1h\1gBob \1n\1gand \1h\1gCid\1n\1g are here with you.\r\n"},
        WhoCase{"one_playing", {}, {5}, "\1n\1gYou are currently alone.\r\n\1nBob\1h\1k is off playing a game.\r\n"},
        WhoCase{"two_playing",
                {},
                {8, 2},
                "\1n\1gYou are currently alone.\r\n\1nDee \1h\1kand \1nCid\1h\1k are off playing games.\r\n"},
        WhoCase{
            "three_playing",
            {},
            {2, 5, 8},
            "\1n\1gYou are currently alone.\r\n\1nDee\1h\1k, \1nBob \1h\1kand \1nCid\1h\1k are off playing games.\r\n"},
        WhoCase{"here_and_playing",
                {5},
                {8},
                "\1h\1gBob\1n\1g is here with you.\r\n\1nCid\1h\1k is off playing a game.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class LongList : public Channels {
protected:
    // Sixty nodes leave 59 other users, enough to make the sentence far longer than one output
    // line buffer.
    LongList() : Channels(60, 1, "Ann") {}
};

TEST_F(LongList, IsShownWholeWithEveryNameIntact)
{
    start();
    user_misc = 0;  // plain text: the sentence is the bytes themselves
    std::string want;
    for (int n = 2; n <= 60; ++n) {
        std::string name = "Player " + std::to_string(n) + " of the long evening";
        // Cuts the name to 25 characters, the longest user name used. "Player 2 of the long
        // evening" has 28, so it loses "ing"; the number stands early enough to keep the names
        // distinct.
        name.resize(25, '.');
        env.place_on(n, name);
        // No separator before node 2, " and " before node 60, and a comma before those between.
        want += (n == 2 ? "" : n == 60 ? " and " : ", ") + name;
    }
    want += " are here with you.\r\n";
    // Guards the test's own premise. 59 names of 25 characters are 1475, the separators add 119
    // and the ending 21, which makes 1615 characters, more than three times LBUF_SIZE.
    ASSERT_GT(want.size(), 1500u);
    whosin_cur_room();
    EXPECT_EQ(env.take_out(), want);
}

// ---- ROOMS.LST -------------------------------------------------------------------------------

struct RoomsCase {
    const char* name;
    // The whole file before and after Ann's lines are taken off, compared byte for byte, so line
    // ends count too.
    std::string before, after;
};

void PrintTo(const RoomsCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoomsRemoval : public Channels, public ::testing::WithParamInterface<RoomsCase> {};

TEST_P(RoomsRemoval, TakesOffExactlyTheUsersLines)
{
    env.write_home("ROOMS.LST", GetParam().before);
    removefrom_rooms_lst();
    EXPECT_EQ(mxtest::read_file(env.home + "/ROOMS.LST"), GetParam().after);
}

// Both ends are included; a range whose start lies past its end gives an empty string.
std::string numbered_rooms(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i) s += "User " + std::to_string(i) + "\r\n";
    return s;
}

// An entry holds at most 29 characters. The 40-character line is therefore read as 29 and then 11,
// and both parts are written back as lines. When a line is exactly 29 long, its leftover line end
// must not count as an empty line, as that would end the list before Bob. Whatever follows an
// empty line is dropped, and kept lines are rewritten with CR LF.
INSTANTIATE_TEST_SUITE_P(
    Files, RoomsRemoval,
    ::testing::Values(RoomsCase{"every_line_of_the_user", "Ann\r\nBob\r\nAnn\r\n", "Bob\r\n"},
                      RoomsCase{"case_counts", "ann\r\nBob\r\nAnn\r\n", "ann\r\nBob\r\n"},
                      RoomsCase{"empty_line_ends_the_list", "Cid\r\n\r\nBob\r\n", "Cid\r\n"},
                      RoomsCase{"lf_tab_and_blanks", "Bob\nAnn  \nCid\t(sysop)\r\n", "Bob\r\nCid\r\n"},
                      RoomsCase{"long_line_goes_on", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn\r\nAnn\r\nBob\r\n",
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabc\r\ndefghijklmn\r\nBob\r\n"},
                      RoomsCase{"line_end_past_29_is_no_entry", "ABCDEFGHIJKLMNOPQRSTUVWXYZabc\r\nAnn\r\nBob\r\n",
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabc\r\nBob\r\n"},
                      RoomsCase{"every_other_line_however_long", "Ann\r\n" + numbered_rooms(1, 400),
                                numbered_rooms(1, 400)},
                      RoomsCase{"empty_file", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A door killed while it replaces the list, at the write of the new list or
// at the step that puts it in place, leaves the old list or the new one,
// whole; a new list that cannot be written leaves the old one.
struct KilledCase {
    const char* name;
    // The fault to inject, matched by file name: ROOMS.$$$ is the new list being written and
    // ROOMS.LST the one it replaces.
    host::FaultRule rule;
    // Whether the new list is already in place after the fault. If false, the old list must be
    // found unchanged, Ann's line included.
    bool replaced;
};

void PrintTo(const KilledCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoomsKilled : public Channels, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(RoomsKilled, LeavesOneWholeList)
{
    const std::string before = "Bob\r\nAnn\r\n" + numbered_rooms(1, 300);
    env.write_home("ROOMS.LST", before);
    env.fake.faults.push_back(GetParam().rule);
    // A simulated kill ends the call with code 137. A failed write may simply return, so having no
    // exit code is accepted as well.
    if (auto code = mxtest::exit_code([&] { removefrom_rooms_lst(); })) {
        EXPECT_EQ(*code, 137);
    }
    EXPECT_EQ(mxtest::read_file(env.home + "/ROOMS.LST"),
              GetParam().replaced ? "Bob\r\n" + numbered_rooms(1, 300) : before);
    // A killed process's opens are gone with it.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Reading a link through an error code keeps a descriptor that cannot be resolved from
        // throwing and ending the test.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        // The pattern fits both ROOMS.LST and ROOMS.$$$, and leaves the test's unrelated
        // descriptors open.
        if (!ec && target.find("/ROOMS.") != std::string::npos)
            (void)host::sys().close(std::stoi(fd.path().filename().string()));  // the test's own handles, given back
    }
    // The next leave finds a whole list, whatever the killed one left beside it.
    env.fake.faults.clear();
    // Runs without faults but with whatever the interrupted attempt left behind, so a stale
    // ROOMS.$$$ must neither block the replacement nor find its way into the list.
    removefrom_rooms_lst();
    EXPECT_EQ(mxtest::read_file(env.home + "/ROOMS.LST"), "Bob\r\n" + numbered_rooms(1, 300));
    EXPECT_FALSE(mxtest::file_exists(env.home + "/ROOMS.$$$"));
}

// In all four cases the fault strikes before the new list takes over, so the old one is expected
// each time.
INSTANTIATE_TEST_SUITE_P(Files, RoomsKilled,
                         ::testing::Values(KilledCase{"at_the_write", {host::FaultRule::Die, "ROOMS.$$$"}, false},
                                           KilledCase{"at_the_replacement", {host::FaultRule::Die, "ROOMS.LST"}, false},
                                           KilledCase{"short_write", {host::FaultRule::ShortWrite, "ROOMS.$$$"}, false},
                                           KilledCase{"disk_full", {host::FaultRule::DiskFull, "ROOMS.$$$"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Channels, RoomsLstIsCreatedWhenMissing)
{
    // Taking a user off a list that does not exist creates an empty one and is no error.
    removefrom_rooms_lst();
    EXPECT_EQ(mxtest::read_file(env.home + "/ROOMS.LST"), "");
    add_to_rooms_lst();
    // Adding does not look for an existing line, so a second call gives a duplicate. Removal copes
    // with that by taking off all of the user's lines.
    add_to_rooms_lst();
    EXPECT_EQ(mxtest::read_file(env.home + "/ROOMS.LST"), "Ann\r\nAnn\r\n");
}

TEST_F(Channels, AddingAppendsTheUsersLine)
{
    env.write_home("ROOMS.LST", "Bob\r\nCid\r\n");
    add_to_rooms_lst();
    // The new line goes to the end and the existing ones keep their order and bytes.
    EXPECT_EQ(mxtest::read_file(env.home + "/ROOMS.LST"), "Bob\r\nCid\r\nAnn\r\n");
}

}  // namespace
