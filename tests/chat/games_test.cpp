// GAMES.DAT and the games menu: loading, the menu, a game run in its own
// directory with the caller away meanwhile, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/chat/chat_helper.h"

namespace fs = std::filesystem;

namespace {

// Drives are numbered from zero at A, so C is 2 and D is 3, the form in which getdrive() reports
// them.
constexpr int DRIVE_NUMBER_C = 2, DRIVE_NUMBER_D = 3;
// The text as it lies in Bob's queue file, with its \1 attribute codes still unrendered. The
// caller's and the game's names are fixed in it, so a test that expects it must run as Cid and
// list the game as BlackJack.
const char LEFT_FOR_GAME[] = "\1h\1gCid \1n\1gwent off to play \1h\1wBlackJack\1n\1g...\r\n";
const char BACK[] = "\1h\1gCid \1n\1gis back from playing \1h\1wBlackJack\1n\1g...\r\n";
// The menu of one game, BlackJack, and its selection typed.
const char BLACK_JACK_PICKED[] = "\1h\1cGames:\1w\r\n\r\n\1n\1g[\1h\1c1\1n\1g] \1h\1wBlackJack\r\n"
                                 "\r\n\1h\1mSelection: \1h\1w1\r\n";

// The caller is Cid on node 3; Bob (node 2) is in the same channel.
class Games : public ::testing::Test {
protected:
    // Node 3 is where the expected values get their 3: the star in a command line becomes "3", and
    // the presence files are ON.3 and GONE.3.
    Games() : env(4, 3, "Cid") {}
    // Cid's ON file and Bob's place in the channel must exist before a game is picked, since the
    // tests follow Cid's file and read what reaches Bob's queue. Drive and directory are noted
    // here, before a run can change them, to be compared afterwards.
    void SetUp() override
    {
        get_strings();
        create_onfile();
        env.place_on(2, "Bob");
        home_drive = host::sys().getdrive();
        home_dir = *host::sys().getcurdir(0);
    }
    // The environment belongs to the whole process, so a mapping of drive D left set would carry
    // over into later tests.
    void TearDown() override { unsetenv("DOSDRIVE_D"); }

    // The second argument is the attribute in force before the text. Tests copy curatr before
    // play_games(), because the output itself changes it.
    std::string render(const std::string& text, std::uint8_t from) { return env.render(text, from); }
    // The name is appended without a separator, so channel_dir() has to end in one.
    bool here(const char* file) const { return mxtest::file_exists(env.channel_dir() + file); }

    ChatEnv env;
    int home_drive = 0;
    std::string home_dir;
};

// ---- loading -----------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> entries;  // from the first on
    // How many entries come before the first one with an empty exec, which ends the list; entries
    // may go on past that point.
    int listed;
};

// Lets a failure message show the case's name instead of a dump of the structure's bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Games is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class LoadGames : public Games, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadGames, PairsTrimmedWithTheNodeForTheStar)
{
    const LoadCase& c = GetParam();
    env.write_home("GAMES.DAT", c.file);
    load_games();
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(games[i].exec, c.entries[i].first) << i;
        EXPECT_EQ(games[i].display, c.entries[i].second) << i;
    }
    // A full table has no empty entry after it: with 25 listed, the index would be MAX_GAMES
    // itself, one past the last game kept.
    if (c.listed < MAX_GAMES) {
        EXPECT_STREQ(games[c.listed].exec, "");
    }
    for (int i = 0; i < c.listed; ++i) EXPECT_STRNE(games[i].exec, "") << i;
}

// Two lines a game, numbered from 1, so that game n is expected at index n - 1.
std::string many_pairs(int n)
{
    std::string s;
    for (int i = 1; i <= n; ++i) s += "C:\\G\\G" + std::to_string(i) + ".EXE\r\nGame " + std::to_string(i) + "\r\n";
    return s;
}

// An entry lacking only its display name still counts, as B.EXE does at the end of an odd number
// of lines. In empty_pair_ends_the_list the blank pair takes index 1 and Beta is still loaded at
// index 2, yet one game is listed. The tab case also covers a bare line feed and a last line
// without any line break.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadGames,
    ::testing::Values(
        LoadCase{"star_is_the_node",
                 "C:\\DOORS\\KBJ\\KBJ.EXE *\r\nBlackJack\r\n",
                 {{"C:\\DOORS\\KBJ\\KBJ.EXE 3", "BlackJack"}, {"", ""}},
                 1},
        LoadCase{"only_the_first_star", "C:\\G\\G.EXE * *\r\nG\r\n", {{"C:\\G\\G.EXE 3 *", "G"}}, 1},
        LoadCase{"odd_number_of_lines",
                 "C:\\A\\A.EXE\r\nAlpha\r\nC:\\B\\B.EXE\r\n",
                 {{"C:\\A\\A.EXE", "Alpha"}, {"C:\\B\\B.EXE", ""}},
                 2},
        LoadCase{"empty_pair_ends_the_list",
                 "C:\\A\\A.EXE\r\nAlpha\r\n\r\n\r\nC:\\B\\B.EXE\r\nBeta\r\n",
                 {{"C:\\A\\A.EXE", "Alpha"}, {"", ""}, {"C:\\B\\B.EXE", "Beta"}},
                 1},
        LoadCase{"tab_comment_and_blanks",
                 "C:\\A\\A.EXE /n   \t; the nightly one\r\nAlpha  \nC:\\B\\B.EXE",
                 {{"C:\\A\\A.EXE /n", "Alpha"}, {"C:\\B\\B.EXE", ""}},
                 2},
        LoadCase{"empty_file", "", {{"", ""}}, 0},
        LoadCase{"at_most_25", many_pairs(30), {{"C:\\G\\G1.EXE", "Game 1"}, {"C:\\G\\G2.EXE", "Game 2"}}, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// Thirty pairs are offered and the last five dropped, so index 24 holds game 25 and not game 30.
// This test runs without a parameter, so it must not call GetParam().
TEST_F(LoadGames, TheTwentyFifthPairIsTheLastKept)
{
    env.write_home("GAMES.DAT", many_pairs(30));
    load_games();
    EXPECT_STREQ(games[MAX_GAMES - 1].exec, "C:\\G\\G25.EXE");
    EXPECT_STREQ(games[MAX_GAMES - 1].display, "Game 25");
}

TEST_F(Games, NoGamesDatLeavesTheTableEmpty)
{
    load_games();
    EXPECT_STREQ(games[0].exec, "");
}

// ---- the menu ----------------------------------------------------------------------------

struct MenuCase {
    const char* name;
    const char* keys;
    // What the prompt shows of the keys; it differs from them where a key is ignored, as "x9"
    // leaves "9".
    const char* echo;
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class Menu : public Games, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(Menu, AnyOtherSelectionReturnsSilently)
{
    // The second name carries an attribute code of its own, which the menu has to render after the
    // colours it sets itself.
    env.write_home("GAMES.DAT", "C:\\A\\A.EXE\r\nAlpha\r\nC:\\B\\B.EXE\r\n\1rBeta\r\n");
    load_games();
    env.fake.type(GetParam().keys);
    // Drops what was shown before, so that the next take_out() holds the menu's output alone.
    env.take_out();
    std::uint8_t from = curatr;
    play_games();
    std::string shown = env.take_out();
    EXPECT_EQ(shown,
              render("\1h\1cGames:\1w\r\n\r\n"
                     "\1n\1g[\1h\1c1\1n\1g] \1h\1wAlpha\r\n"
                     "\1n\1g[\1h\1c2\1n\1g] \1h\1w\1rBeta\r\n"
                     "\r\n\1h\1mSelection: \1h\1w" +
                         std::string(GetParam().echo) + "\r\n",
                     from));
    EXPECT_TRUE(env.fake.commands.empty());
    // Nothing queued for Bob means that no departure was announced, not even one taken back at
    // once.
    EXPECT_EQ(env.queue(2), std::nullopt);
    EXPECT_TRUE(here("ON.3"));
}

// Two games are loaded, so 1 and 2 are the valid selections and these all fall outside them.
INSTANTIATE_TEST_SUITE_P(Selections, Menu,
                         ::testing::Values(MenuCase{"empty", "\r", ""}, MenuCase{"zero", "0\r", "0"},
                                           MenuCase{"above_the_list", "3\r", "3"},
                                           MenuCase{"letters_ignored", "x9\r", "9"},
                                           MenuCase{"three_digits", "250\r", "250"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no entries the prompt's line break follows the heading directly, and "1", valid in a list
// of one game, starts nothing.
TEST_F(Games, AnEmptyGamesDatShowsHeadingAndPromptOnly)
{
    env.write_home("GAMES.DAT", "");
    load_games();
    env.fake.type("1\r");
    env.take_out();
    std::uint8_t from = curatr;
    play_games();
    std::string shown = env.take_out();
    EXPECT_EQ(shown, render("\1h\1cGames:\1w\r\n\r\n\r\n\1h\1mSelection: \1h\1w1\r\n", from));
    EXPECT_TRUE(env.fake.commands.empty());
}

// ---- a game run --------------------------------------------------------------------------

struct RunCase {
    const char* name;
    std::string drive_d;  // host directory of drive D under the test root, or empty
    std::string game_dir;  // created under the test root
    std::string exec;  // with {C} standing for the DOS form of the test root on C:
    int drive;
    std::string dir;  // current directory during the run, {C} as above
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunGame : public Games, public ::testing::WithParamInterface<RunCase> {
protected:
    // For a root of C:\tmp\t, {C} gives C:\tmp\t, {c} gives c:\tmp\t and {R} gives tmp\t. The
    // lower-case form is reached by arithmetic that needs an upper-case drive letter to start
    // from. Each loop ends because the replacement does not bring its own placeholder back.
    std::string expand(std::string s) const
    {
        std::string c = env.dos(env.root);
        std::string lower = c;
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        for (std::size_t at; (at = s.find("{C}")) != std::string::npos;) s.replace(at, 3, c);
        for (std::size_t at; (at = s.find("{c}")) != std::string::npos;) s.replace(at, 3, lower);
        for (std::size_t at; (at = s.find("{R}")) != std::string::npos;) s.replace(at, 3, c.substr(3));
        return s;
    }
};

TEST_P(RunGame, AwayInTheGamesDirectoryAndBackAfterwards)
{
    const RunCase& c = GetParam();
    if (!c.drive_d.empty()) {
        fs::create_directories(env.root + "/" + c.drive_d);
        // The mapping must be in place before play_games() changes to the game's drive.
        setenv("DOSDRIVE_D", (env.root + "/" + c.drive_d).c_str(), 1);
    }
    fs::create_directories(env.root + "/" + c.game_dir);
    const std::string exec = expand(c.exec);
    env.write_home("GAMES.DAT", exec + " *\r\nBlackJack\r\n");
    load_games();

    // The starting values are the opposite of what is expected, so the checks fail if the command
    // is never run.
    struct {
        int drive = -1;
        std::string dir;
        bool on = true, gone = false;
        std::optional<std::string> bob;
    } during;
    // Called in the middle of play_games(), the one moment at which the caller is away; afterwards
    // drive, directory and presence file are back as they were. The exit code 7 shows that a game
    // ending with a nonzero code is not reported as an error.
    env.fake.on_command = [&](const std::string&) {
        during.drive = host::sys().getdrive();
        during.dir = *host::sys().getcurdir(0);
        during.on = here("ON.3");
        during.gone = here("GONE.3");
        during.bob = env.queue(2);
        return 7;
    };
    env.fake.type("1\r");
    env.take_out();
    std::uint8_t from = curatr;
    play_games();
    std::string shown = env.take_out();

    EXPECT_EQ(shown, render(BLACK_JACK_PICKED, from));
    EXPECT_EQ(env.fake.commands, std::vector<std::string>{exec + " 3"});
    EXPECT_EQ(during.drive, c.drive);
    EXPECT_EQ(during.dir, expand(c.dir));
    EXPECT_FALSE(during.on);
    EXPECT_TRUE(during.gone);
    // Read during the run, so the departure must be queued before the game starts, and the return
    // not yet.
    EXPECT_EQ(during.bob, LEFT_FOR_GAME);

    EXPECT_TRUE(here("ON.3"));
    EXPECT_FALSE(here("GONE.3"));
    EXPECT_EQ(mxtest::read_file(env.channel_dir() + "ON.3"), "Cid\r\n20");
    // Bob's queue is not emptied meanwhile, so it holds both lines in the order they were sent.
    EXPECT_EQ(env.queue(2), std::string(LEFT_FOR_GAME) + BACK);
    EXPECT_EQ(host::sys().getdrive(), home_drive);
    EXPECT_EQ(*host::sys().getcurdir(0), home_dir);
    // Checks the process's real directory as well as the DOS view of it in the two lines before.
    EXPECT_EQ(fs::current_path(), fs::path(env.home));
}

// The test root lies on C: ("C:\tmp\..."); {C} is its DOS form, {c} the
// same with a lower-case drive letter, {R} without "C:\" as getcurdir gives it.
INSTANTIATE_TEST_SUITE_P(
    Commands, RunGame,
    ::testing::Values(
        RunCase{"own_directory", "", "doors/kbj", "{C}\\doors\\kbj\\KBJ.EXE", DRIVE_NUMBER_C, "{R}\\doors\\kbj"},
        RunCase{"lower_case_drive", "", "doors/kbj", "{c}\\doors\\kbj\\KBJ.EXE", DRIVE_NUMBER_C, "{R}\\doors\\kbj"},
        RunCase{"root_of_another_drive", "d", "d", "D:\\GAME.EXE", DRIVE_NUMBER_D, ""},
        RunCase{"other_drive_lower_case", "d", "d/arena", "d:\\ARENA\\ARENA.EXE", DRIVE_NUMBER_D, "arena"}),
    [](const auto& info) { return std::string(info.param.name); });

// A game that cannot be started: the caller is asked to tell the sysop and
// is back at once; the sysop's lines name the program, why, and the whole
// command line.
TEST_F(Games, GameThatCannotStartIsReportedToBoth)
{
    fs::create_directories(env.root + "/doors/kbj");
    const std::string dir = env.dos(env.root) + "\\doors\\kbj";
    env.write_home("GAMES.DAT", dir + "\\KBJ.EXE *\r\nBlackJack\r\n");
    load_games();
    // An error in place of an exit code stands for a program that could not be started, as opposed
    // to one that ran and failed.
    env.fake.on_command = [&](const std::string&) { return host::Result<int>(host::E_ACCES); };
    env.fake.type("1\r");
    env.take_out();
    // Empties the sysop's output too, because it is compared whole below.
    env.take_stdout();
    std::uint8_t from = curatr;
    play_games();
    std::string shown = env.take_out();
    EXPECT_EQ(shown, render(BLACK_JACK_PICKED, from) + "\r\nPlease tell the SysOp!\r\n");
    EXPECT_EQ(env.take_stdout(),
              "murmurex: cannot start the game " + dir + "\\KBJ.EXE (" + env.root +
                  "/doors/kbj/KBJ.EXE): Permission denied\r\n"
                  "murmurex: the game's command line in GAMES.DAT: " +
                  dir + "\\KBJ.EXE 3\r\n");
    EXPECT_TRUE(here("ON.3"));
    EXPECT_FALSE(here("GONE.3"));
    // The caller is already away when the start fails, so Bob reads both lines although no game
    // ran.
    EXPECT_EQ(env.queue(2), std::string(LEFT_FOR_GAME) + BACK);
    EXPECT_EQ(host::sys().getdrive(), home_drive);
    EXPECT_EQ(*host::sys().getcurdir(0), home_dir);
}

// ---- refusals ----------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string exec;  // {C}: the DOS form of the test root
    host::Err err;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusal : public Games, public ::testing::WithParamInterface<RefusalCase> {};

// These commands are turned down before the caller goes away. Unlike after a failed start, Bob's
// queue stays empty and no command reaches the host.
TEST_P(Refusal, TellsTheSysopAndStaysInTheChat)
{
    const RefusalCase& c = GetParam();
    std::string exec = c.exec;
    // Replaces the placeholder only at the very start of the command, which is where the cases use
    // it.
    if (exec.rfind("{C}", 0) == 0) exec.replace(0, 3, env.dos(env.root));
    env.write_home("GAMES.DAT", exec + "\r\nBlackJack\r\n");
    load_games();
    env.fake.type("1\r");
    env.take_out();
    std::uint8_t from = curatr;
    play_games();
    std::string shown = env.take_out();
    EXPECT_EQ(shown,
              render(BLACK_JACK_PICKED, from) + "Error: " + host::strerr(c.err) + "\n\r\nPlease tell the SysOp!\r\n");
    EXPECT_TRUE(env.fake.commands.empty());
    // Only the end is compared, which leaves the wording of the lines before it open. The command
    // has no star, so it comes back exactly as written in the file.
    EXPECT_TRUE(env.take_stdout().ends_with("murmurex: the game's command line in GAMES.DAT: " + exec + "\r\n"));
    EXPECT_EQ(env.queue(2), std::nullopt);
    EXPECT_TRUE(here("ON.3"));
    EXPECT_FALSE(here("GONE.3"));
    EXPECT_EQ(host::sys().getdrive(), home_drive);
    EXPECT_EQ(*host::sys().getcurdir(0), home_dir);
}

// The first two are complete paths whose directory or drive does not exist. The other three lack
// the drive, the backslash or both, and give E_INVAL.
INSTANTIATE_TEST_SUITE_P(Commands, Refusal,
                         ::testing::Values(RefusalCase{"directory_missing", "{C}\\no\\such\\GAME.EXE", host::E_NOENT},
                                           RefusalCase{"drive_missing", "Q:\\GAMES\\GAME.EXE", host::E_NODRIVE},
                                           RefusalCase{"no_backslash", "C:GAME.EXE", host::E_INVAL},
                                           RefusalCase{"no_drive", "\\DOORS\\GAME.EXE", host::E_INVAL},
                                           RefusalCase{"bare_name", "GAME.EXE /n", host::E_INVAL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
