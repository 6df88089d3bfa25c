// The installer's run: its texts and colours, its questions and their
// answers, the extractor's command line, MURMUREX.CFG and GAMES.DAT, and
// every failure.
#include <string>
#include <vector>

#include "tests/install/installer_fixture.h"

namespace {

using mxtest::read_file;

// ANSI sequences: erase the display, then move the cursor to the top left corner. A run starts
// with them, so the full screen comparisons do too.
const std::string CLEAR = "\x1b[2J\x1b[H";
// Rubs out the pause prompt "[Hit a key] ", which is 12 characters with its final blank. Each "\b
// \b" steps back, overwrites one character with a blank and steps back again. If the prompt
// changes length, the 12 must change with it.
const std::string ERASE_PAUSE = [] {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "\b \b";
    return s;
}();

// The marks in braces are colour changes as hexadecimal attributes. A change with no text before
// the next one, as in {08}{0B}, is expected as well, so these texts pin down the sequence of
// colours and not just the visible result.
const std::string TITLE_AND_FIRST_QUESTION =
    "{0E}Murmurex Installation\r\n\r\n"
    "{08}{0B}Enter the directory into which you would like Murmurex installed\r\n"
    "{0B}{0B}If the directory does not exist, it will be created for you\r\n"
    "([{0B}{0F}ENTER{0B}]={0F}Current Directory{0B})\r\n"
    "{0B}{0F}:{07}{07}";

// Stops right after the prompt, before the answer is echoed, so that a test can append {0B}No or
// {0B}Yes itself.
const std::string TEMP_FILES_TEXT =
    "\r\n{0B}Murmurex uses various temporary files in order to let users communicate.\r\n"
    "These files are normally written to the current Murmurex directory.  You may\r\n"
    "however specify a different directory for these files.  This option is useful\r\n"
    "if you have a RAM drive.  It is {8F}HIGHLY{0B} recommended that you use a RAM drive for\r\n"
    "Murmurex's temporary files.  It will {8F}GREATLY{0B} increase the speed of Murmurex's\r\n"
    "operation.  To install a RAM drive, put this line in your CONFIG.SYS:\r\n"
    "\r\n"
    "{02}DEVICE=C:\\DOS\\RAMDRIVE.SYS 512 /A\r\n"
    "\r\n"
    "{0B}To learn more about RAMDRIVE.SYS, type \"HELP RAMDRIVE.SYS\" at the DOS prompt.\r\n"
    "\r\n"
    "{04}Would you like to set an alternate temporary directory? [Yes] : ";

const std::string GAMES_TEXT =
    "\r\n{0F}Murmurex has the ability to let users play games while they are chatting!\r\n"
    "Games that run inside a chat like this are known as in-game modules. Because of\r\n"
    "this, from now on they will be refered to as \"IGMs\".  This installation\r\n"
    "program will automatically set up{02} Kelvane BlackJack {0F}and{02} Realm Poker {0F}as IGMs\r\n"
    "in Murmurex.  These games are bunddled with Kelvane, so you most likely have\r\n"
    "them.\r\n\r\n"
    "{04}Would you like to do this? [Yes] : ";

// Doubles as the end mark for between() in the tests of the games, since it is what follows the
// last line about them.
const std::string SET_UP_TEXT =
    "\r\n{07}Set up Murmurex in KCFG like any other Kelvane specific door.  Remember \r\n"
    "to set \"Intercept I/O Interrupts\" to {0B}YES{07} and \"Swap BBS out of memory\" to {0B}YES{07}.\r\n"
    "Press any key to see an example configuration.\r\n\r\n";

const std::string FAREWELL = "{0B}After you've got Murmurex installed into KCFG, to get it into your Chat Menu\r\n"
                             "refer to CHAT.SRC located in the current directory.  Murmurex will then be\r\n"
                             "installed!  For reference and advanced configuration of Murmurex (Ex: Actions,\r\n"
                             "editing strings, etc... refer to MURMUREX.DOC).  Use MCONFIG.EXE to edit your\r\n"
                             "current configuration.\r\n";

// The reference run: the only test that compares the whole screen of a successful installation, so
// a change to a text, a colour or the order of the questions shows up here first.
TEST_F(Installer, WholeRunIntoTheCurrentDirectory)
{
    // The keys in order: Enter alone takes the current directory, then come the two names, n for
    // no alternate temporary directory, n for no games, and one k for each of the two pauses.
    ASSERT_EQ(run("\rBBS\rOp\rnnkk"), 0);
    EXPECT_EQ(screen(),
              CLEAR + TITLE_AND_FIRST_QUESTION + "\r\n\r\n" +
                  "{0F}Installing Murmurex into the current directory...\r\n" +
                  "\r\n{0E}Enter BBS name\r\n{02}:{0F}{0F}BBS\r\n" + "\r\n{0E}Enter SysOp Name\r\n{02}:{0F}{0F}Op\r\n" +
                  TEMP_FILES_TEXT + "{0B}No\r\n{0B}\r\nUsing current Murmurex directory for temporary files.\r\n" +
                  GAMES_TEXT + "{0B}No\r\n" + SET_UP_TEXT + "{02}[Hit a key] " + ERASE_PAUSE +
                  "{0F}{07}{0F}\r\n{0B}Example{07}{07}\r\n\r\n\r\n" + "{02}[Hit a key] " + ERASE_PAUSE +
                  "{07}{07}{07}" + FAREWELL);
    // No target follows MX.ZIP when the current directory was chosen. The fixture's unpack() then
    // finds an empty rest of the line and puts its file into the test's directory.
    EXPECT_EQ(fake.commands, std::vector<std::string>{pkunzip() + " MX.ZIP"});
    // The SysOp comes first in the file although the BBS name is asked for first. The fourth line
    // is the temporary directory, closed by a backslash and without a line end after it.
    EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\n" + dir.dos() + "\\");
    EXPECT_EQ(read_file(dir / "GAMES.DAT"), std::nullopt);
    EXPECT_EQ(std::filesystem::current_path().string(), dir.path) << "no change of directory";
    EXPECT_EQ(fake.out, "") << "nothing on the standard error stream";
}

TEST_F(Installer, TypedDirectoryIsUpperCasedUnpackedIntoAndEndedIn)
{
    // Made in lower case on purpose: the answer becomes CHAT, and the run must find this directory
    // instead of making a second one beside it.
    std::filesystem::create_directory(dir / "chat");
    ASSERT_EQ(run("chat\\\rBBS\rOp\rnnkk"), 0);
    // The first {07}{07} on the screen is the pair after the colon of the directory question, so
    // the part compared starts with the echoed answer.
    EXPECT_EQ(between("{07}{07}", "\r\n{0E}Enter BBS"),
              "{07}{07}CHAT\\\r\n\r\n{0F}Installing Murmurex into CHAT...\r\n");
    // The backslash typed after the name is echoed on the screen but taken off before the name
    // goes to the extractor.
    EXPECT_EQ(fake.commands, std::vector<std::string>{pkunzip() + " MX.ZIP CHAT"});
    // The temporary directory is the install directory as a full path, so
    // that the chat finds it from its own directory.
    EXPECT_EQ(read_file(dir / "chat/MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\n" + dir.dos() + "\\CHAT\\");
    EXPECT_EQ(std::filesystem::current_path().string(), dir / "chat");
    EXPECT_EQ(inst::listing(dir / "chat"), (std::vector<std::string>{"MURMUREX.ASC", "MURMUREX.CFG"}));
}

TEST_F(Installer, HostDirectoryIsKeptAsTypedWithEveryMissingLevelCreated)
{
    // None of the three levels below the test's directory exists. The forward slashes mark a host
    // path, whose mixed case has to survive, unlike the upper-cased CHAT of the test before.
    std::string typed = dir.path + "/Srv bbs/xtrn/Mx";
    ASSERT_EQ(run(typed + "\rBBS\rOp\rnnkk"), 0);
    EXPECT_EQ(between("{07}{07}", "\r\n{0E}Enter BBS"),
              "{07}{07}" + typed + "\r\n\r\n{0F}Installing Murmurex into " + typed + "...\r\n");
    // The directory reaches the extractor as one argument, blank and all.
    EXPECT_EQ(fake.programs, (std::vector<std::vector<std::string>>{{pkunzip(), "MX.ZIP", typed}}));
    // Even a host path with forward slashes gets the closing backslash in the file.
    EXPECT_EQ(read_file(typed + "/MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\n" + typed + "\\");
    EXPECT_EQ(std::filesystem::current_path().string(), typed);
}

TEST_F(Installer, DriveRootInstallsIntoThatRoot)
{
    // Drive D is the test's directory: "d:\" is its root, not its current
    // directory.
    setenv("DOSDRIVE_D", dir.path.c_str(), 1);
    // Becomes the current directory of drive D, so that the root and the current directory differ.
    // If "D:\" lost its backslash it would mean this directory, and the files would land here.
    std::filesystem::create_directory(dir / "elsewhere");
    // Drives count from 0 for A, so 3 is D, and the 2 set after the run is C again.
    ASSERT_EQ(host::sys().setdrive(3), host::OK);
    ASSERT_EQ(host::sys().chdir(dir / "elsewhere"), host::OK);
    // The fixture's own PKUNZIP.EXE lies in the root, which is no longer the current directory, so
    // the search needs one here.
    mxtest::write_file(dir / "elsewhere/PKUNZIP.EXE", "stand-in");
    int status = run("d:\\\rBBS\rOp\rnnkk");
    // Taken before the drive is set back. The status is also checked only after the drive and
    // DOSDRIVE_D are restored: a failing ASSERT_EQ leaves the test at once and would pass the
    // changed state on to later tests.
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(host::sys().setdrive(2), host::OK);
    unsetenv("DOSDRIVE_D");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fake.programs.at(0), (std::vector<std::string>{"D:\\elsewhere\\PKUNZIP.EXE", "MX.ZIP", "D:\\"}));
    EXPECT_EQ(cwd, dir.path) << "the run ends in the root";
    EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\nD:\\");
    EXPECT_EQ(read_file(dir / "MURMUREX.ASC"), asc);
    // Nothing but the extractor is in the drive's former current directory, so neither the
    // unpacked file nor the configuration went there.
    EXPECT_EQ(inst::listing(dir / "elsewhere"), std::vector<std::string>{"PKUNZIP.EXE"});
}

TEST_F(Installer, EmptyNamesAskAgainWithTheirBlankLineAndColours)
{
    // The first Enter answers the directory question, the second is an empty BBS name and \x03 is
    // Ctrl-C, so the name is asked for three times. The literal is split because B is a
    // hexadecimal digit and would otherwise be read as part of the escape.
    ASSERT_EQ(run("\r\r\x03"
                  "Big BBS\rOp\rnnkk"),
              0);
    // After Ctrl-C the colon and its colours are swallowed until the next
    // key wait: the abort flag is still up.
    EXPECT_EQ(between("\r\n{0E}Enter BBS", "\r\n{0E}Enter SysOp"),
              "\r\n{0E}Enter BBS name\r\n{02}:{0F}{0F}\r\n"
              "\r\n{0E}Enter BBS name\r\n{02}:{0F}{0F}\r\n"
              "\r\n{0E}Enter BBS name\r\n{02}Big BBS\r\n");
    EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), "Op\r\nBig BBS\r\n0\r\n" + dir.dos() + "\\");
}

const std::string TOO_LONG = "{04}That directory is too long for Murmurex: at most 64 characters,\r\n"
                             "the final backslash included.\r\n";
const std::string ENDS_IN_DIGIT = "{04}That directory ends in a digit, which Murmurex takes for a private channel.\r\n";
const std::string ASK_TEMP_DIR = "\r\n{0E}Enter temporary directory\r\n(Ex: E:\\TMP)\r\n{02}:{0F}{0F}";

TEST_F(Installer, AlternateTemporaryDirectoryGetsOneBackslash)
{
    // One character over the limit: 64 letters and the final backslash make 65.
    const std::string too_long(64, 'r');
    // After y come four answers: empty, which asks again without a message, too long, ending in a
    // digit, and at last e:\tmp. The digit counts although a backslash follows it.
    ASSERT_EQ(run("\rBBS\rOp\ry\r" + too_long + "\re:\\tmp1\\\re:\\tmp\rnkk"), 0);
    const std::string& ask = ASK_TEMP_DIR;
    EXPECT_EQ(between("{0B}Yes\r\n", "\r\n{0F}Murmurex has"),
              "{0B}Yes\r\n" + ask + "\r\n" + ask + inst::upper(too_long) + "\r\n" + TOO_LONG + ask + "E:\\TMP1\\\r\n" +
                  ENDS_IN_DIGIT + ask + "E:\\TMP\r\n");
    // Typed without a final backslash, stored with one.
    EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\nE:\\TMP\\");
}

// The chat refuses a shared directory longer than 64 characters with its
// backslash, or one whose last name ends in a digit (a private channel's
// mark): the installer takes none of them.
TEST_F(Installer, TemporaryDirectoryMustBeOneTheChatTakes)
{
    // The limit counts the final backslash whether or not it was typed: 63 letters make 64 and are
    // taken either way, 64 letters make 65 and are refused either way.
    const std::vector<std::pair<std::string, bool>> too_long = {
        {std::string(63, 'a'), false},       {std::string(63, 'a') + "\\", false}, {std::string(64, 'a'), true},
        {std::string(64, 'a') + "\\", true}, {std::string(255, 'a'), true},        {"E:\\TMP", false},
    };
    for (const auto& [answer, refused] : too_long)
        EXPECT_EQ(temp_dir_too_long(answer.c_str()), refused) << answer.size();
    // Only the end of the last name matters, so E:\2\TMP is taken. A closing slash of either kind
    // does not hide the digit before it. The last entry shows that the length is checked by this
    // function too, which returns null for a directory that is taken.
    const std::vector<std::pair<std::string, bool>> refusals = {
        {"E:\\TMP", false},    {"E:\\TMP\\", false}, {"E:\\TMP2", true},    {"E:\\TMP2\\", true},
        {"E:\\2\\TMP", false}, {"/srv/chat9", true}, {"/srv/chat9/", true}, {std::string(64, 'a'), true},
    };
    for (const auto& [answer, refused] : refusals)
        EXPECT_EQ(temp_dir_refusal(answer.c_str()) != nullptr, refused) << answer;
}

TEST_F(Installer, InstallDirectoryTheChatWouldRefuseAsksForAnotherTemporaryDirectory)
{
    std::filesystem::create_directory(dir / "CHAT1");
    // The n asks for the install directory itself, but its full path ends in the digit of CHAT1.
    // The run therefore goes on to ask for a directory as if the answer had been yes; the empty
    // answer is asked again and e:\tmp is taken.
    ASSERT_EQ(run("chat1\rBBS\rOp\rn\re:\\tmp\rnkk"), 0);
    EXPECT_EQ(between("{0B}No\r\n{0B}\r\nUsing", "\r\n{0F}Murmurex has"),
              "{0B}No\r\n{0B}\r\nUsing current Murmurex directory for temporary files.\r\n" + ENDS_IN_DIGIT +
                  ASK_TEMP_DIR + "\r\n" + ASK_TEMP_DIR + "E:\\TMP\r\n");
    EXPECT_EQ(read_file(dir / "CHAT1/MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\nE:\\TMP\\");
}

TEST_F(Installer, RelativeTemporaryDirectoryIsWrittenBelowTheChatsDirectory)
{
    // The chat reads line 4 from its own directory, whatever the sysop's
    // current one was: a relative answer is stored as the full path.
    ASSERT_EQ(run("chat\rBBS\rOp\ryram\\..\\shared\rnkk"), 0);
    EXPECT_EQ(read_file(dir / "CHAT/MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\n" + dir.dos() + "\\CHAT\\SHARED\\");
}

TEST_F(Installer, CtrlDAtAPromptAbortsWithoutWritingAnything)
{
    // An earlier configuration, there to prove that an aborted run neither replaces nor removes
    // it.
    mxtest::write_file(dir / "MURMUREX.CFG", "Old\r\nBBS\r\n0\r\nC:\\OLD\\");
    // No goes on with the question; Yes ends the run.
    ASSERT_EQ(run("\rBBS\r\x04nOp\r\x04y"), 1);
    EXPECT_EQ(between("{0E}Enter SysOp", "\r\n{0B}Murmurex uses"),
              "{0E}Enter SysOp Name\r\n{02}:{0F}{0F}\r\n{04}Abort the installation? [No] : {0B}No\r\n"
              "{0F}Op\r\n");
    EXPECT_TRUE(screen().ends_with("alternate temporary directory? [Yes] : \r\n"
                                   "{04}Abort the installation? [No] : {0B}Yes\r\n"));
    EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), "Old\r\nBBS\r\n0\r\nC:\\OLD\\") << "the earlier file as it was";
    // MURMUREX.ASC is there because the archive is unpacked before the names are asked for;
    // aborting later leaves the unpacked files in place.
    EXPECT_EQ(inst::listing(dir.path), (std::vector<std::string>{"MURMUREX.ASC", "MURMUREX.CFG", "PKUNZIP.EXE"}));
}

TEST_F(Installer, GamesDefaultToTheBbsDirectories)
{
    // The n declines the temporary directory, the y accepts the games, and the two bare Enters
    // take the default directory of each game.
    ASSERT_EQ(run("\rBBS\rOp\rny\r\rkk"), 0);
    const std::string kbj = "\r\n{09}Enter the directory where{0B} Kelvane BlackJack {09}is located\r\n"
                            "(Ex: C:\\KBBS\\XTRN\\KBJ)\r\n:{0F}{0F}{0F}\r\n"
                            "\r\n{0B}Defaulting to {0F}C:\\KBBS\\XTRN\\KBJ\r\n";
    const std::string poker = "\r\n{09}Enter the directory where{0B} Realm Poker {09}is located\r\n"
                              "(Ex: C:\\KBBS\\XTRN\\RPOKER)\r\n:{0F}{0F}{0F}\r\n"
                              "\r\n{0B}Defaulting to {0F}C:\\KBBS\\XTRN\\RPOKER\r\n";
    // The question about the temporary directory ends in the same words but was answered No, so
    // the first match is the one about the games.
    EXPECT_EQ(between("? [Yes] : {0B}Yes", SET_UP_TEXT), "? [Yes] : {0B}Yes\r\n" + kbj + "\r\n" + poker);
    // Two lines for each game: the full path of its program, then its title.
    EXPECT_EQ(read_file(dir / "GAMES.DAT"),
              "C:\\KBBS\\XTRN\\KBJ\\KBJ.EXE\r\nKelvane BlackJack!\r\n"
              "C:\\KBBS\\XTRN\\RPOKER\\RPOKER.EXE\r\nRealm Poker\r\n");
}

TEST_F(Installer, GameDirectoriesAsTypedOrDefaultedAfterCtrlC)
{
    // A final backslash typed by the sysop is not doubled when the program's name is added. Ctrl-C
    // at the second game counts as an empty answer and gives the default.
    ASSERT_EQ(run("\rBBS\rOp\rnyd:\\games\\kbj\\\r\x03kk"), 0);
    EXPECT_EQ(read_file(dir / "GAMES.DAT"),
              "D:\\GAMES\\KBJ\\KBJ.EXE\r\nKelvane BlackJack!\r\n"
              "C:\\KBBS\\XTRN\\RPOKER\\RPOKER.EXE\r\nRealm Poker\r\n");
}

TEST_F(Installer, NoGamesLeavesGamesDatUntouched)
{
    mxtest::write_file(dir / "GAMES.DAT", "C:\\DOORS\\X.EXE\r\nMine\r\n");
    ASSERT_EQ(run("\rBBS\rOp\rnnkk"), 0);
    EXPECT_EQ(read_file(dir / "GAMES.DAT"), "C:\\DOORS\\X.EXE\r\nMine\r\n");
}

TEST_F(Installer, MissingExtractorEndsBeforeAnythingIsWritten)
{
    std::filesystem::remove(dir / "PKUNZIP.EXE");
    // The extractor is looked for as soon as the directory is known, so a single Enter is enough
    // to reach the end of this run.
    EXPECT_EQ(run("\r"), 1);
    EXPECT_EQ(screen(),
              CLEAR + TITLE_AND_FIRST_QUESTION + "\r\n\r\n" +
                  "{07}Please put{0B} PKUNZIP.EXE {07}into your path or the current directory.\r\n");
    EXPECT_TRUE(fake.commands.empty());
    EXPECT_TRUE(inst::listing(dir.path).empty());
}

TEST_F(Installer, ExtractorFoundAlongPathWithoutRegardToCase)
{
    std::filesystem::remove(dir / "PKUNZIP.EXE");
    std::filesystem::create_directory(dir / "bin");
    mxtest::write_file(dir / "bin/pkunzip.exe", "stand-in");
    const char* old = std::getenv("PATH");
    // Copied, because the pointer from getenv need not stay valid once setenv has changed the
    // variable.
    std::string saved = old ? old : "";
    // A directory that does not exist and an empty entry come first, and the search has to get
    // past both. The / binds before the +, so bin is joined to the test's directory first.
    setenv("PATH", ("/nonexistent::" + dir / "bin").c_str(), 1);
    std::string found = searchpath("PKUNZIP.EXE");
    setenv("PATH", saved.c_str(), 1);
    // The result carries the name as it is spelled on the disk, not as it was asked for.
    EXPECT_EQ(found, dir.dos() + "\\bin\\pkunzip.exe");
}

TEST_F(Installer, ExtractorThatFailsEndsTheRunAtOnceWithItsReason)
{
    const std::string pk = dir.path + "/PKUNZIP.EXE";  // found in the current directory: as the host spells it
    // An err other than OK stands for a program that could not be started, and status is then not
    // used. With OK the program ran, and status is its exit status.
    struct Case {
        const char* name;
        int status;
        host::Err err;
        std::string text;
    } cases[] = {
        {"not found", -1, host::E_NOENT,
         "Cannot start PKUNZIP.EXE " + pk + ": not found.\nError: No such file or directory\nNothing was installed.\n"},
        {"not executable", -1, host::E_ACCES,
         "Cannot start PKUNZIP.EXE " + pk +
             ": it is not executable (chmod +x PKUNZIP.EXE).\n"
             "Error: Permission denied\nNothing was installed.\n"},
        {"exit status", 9, host::OK, "PKUNZIP.EXE could not unpack MX.ZIP (exit status 9).\nNothing was installed.\n"},
    };
    for (const Case& c : cases) {
        // The error text adds up over the runs, so each case starts from an empty one.
        fake.out.clear();
        fake.on_command = [&](const std::string&) -> host::Result<int> {
            if (c.err != host::OK) return c.err;
            return c.status;
        };
        // Neither new nor new\dir exists, so the run has to make two levels and, after the
        // failure, remove both. That also gives the next case the same starting point.
        EXPECT_EQ(run("new\\dir\r"), 1) << c.name;
        EXPECT_EQ(fake.out, c.text) << c.name;
        EXPECT_TRUE(screen().ends_with("Installing Murmurex into NEW\\DIR...\r\n")) << c.name << ": no question after";
        EXPECT_EQ(inst::listing(dir.path), std::vector<std::string>{"PKUNZIP.EXE"})
            << c.name << ": the directories made are gone again, nothing written";
    }
}

TEST_F(Installer, GamesDatThatCannotBeCreatedLeavesTheGamesOut)
{
    // A directory of that name makes opening the file for writing fail.
    std::filesystem::create_directory(dir / "GAMES.DAT");
    // Status 0: losing the games is reported, but the installation goes on and the configuration
    // is still written.
    ASSERT_EQ(run("\rBBS\rOp\rny\r\rkk"), 0);
    EXPECT_EQ(fake.out,
              "Cannot open GAMES.DAT.\nNo IGMs configured.  Refer to SYSOP.DOC to install IGMs on your own.\n");
    EXPECT_EQ(between("C:\\KBBS\\XTRN\\RPOKER\r\n", SET_UP_TEXT), "C:\\KBBS\\XTRN\\RPOKER\r\n\r\n");
    EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\n" + dir.dos() + "\\");
}

TEST_F(Installer, ConfigurationThatCannotBeCreatedEndsTheRun)
{
    std::filesystem::create_directory(dir / "MURMUREX.CFG");
    // GAMES.DAT is written before MURMUREX.CFG, so with y for the games it already exists when the
    // configuration fails, and it is kept.
    EXPECT_EQ(run("\rBBS\rOp\rny\r\rkk"), 1);
    EXPECT_EQ(fake.out, "Cannot open MURMUREX.CFG.\nError: Permission denied\n");
    EXPECT_TRUE(screen().ends_with("C:\\KBBS\\XTRN\\RPOKER\r\n\r\n")) << "a line end, then nothing more";
    EXPECT_TRUE(read_file(dir / "GAMES.DAT").has_value()) << "GAMES.DAT stays";
}

TEST_F(Installer, ConfigurationThatCannotBeWrittenIsNotLeftHalfWritten)
{
    // Here the file can be opened and the write fails, unlike the test before. What was begun has
    // to be removed, so that no partial configuration is left behind.
    fake.faults.push_back({host::FaultRule::DiskFull, "MURMUREX.CFG"});
    EXPECT_EQ(run("\rBBS\rOp\rnnkk"), 1);
    EXPECT_EQ(fake.out, "Cannot write MURMUREX.CFG.\nError: No space left on device\n");
    EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), std::nullopt);
}

TEST_F(Installer, MissingExampleScreenIsReportedAndTheRunGoesOn)
{
    // With an empty text unpack() writes no file but still reports success, so the gap is noticed
    // only when the example is to be shown.
    asc.clear();
    ASSERT_EQ(run("\rBBS\rOp\rnnkk"), 0);
    EXPECT_EQ(between("{0F}{07}{0F}", "{02}[Hit a key]"), "{0F}{07}{0F}\r\nFile not Found: MURMUREX.ASC\r\n\r\n\r\n");
}

}  // namespace
