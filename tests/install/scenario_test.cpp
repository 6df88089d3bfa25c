// The installer run as a sysop runs it: a real process in a directory
// holding MX.ZIP and PKUNZIP.EXE, its answers typed on standard input, the
// archive really unpacked; then the chat started in the installed directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/install/process_helper.h"
#include "tests/support/node_process.h"

namespace fs = std::filesystem;

namespace {

using mxtest::read_file;

const std::string INSTALL = std::string(MX_BIN_DIR) + "/install";
const std::string DIST = MX_DIST_DIR;
const std::string SOURCES = std::string(MX_SOURCE_DIR) + "/dist/";

// GAMES.DAT holds two lines for a game: the program's path, then its title.
const std::string GAMES_DEFAULT =
    "C:\\KBBS\\XTRN\\KBJ\\KBJ.EXE\r\nKelvane BlackJack!\r\nC:\\KBBS\\XTRN\\RPOKER\\RPOKER.EXE\r\nRealm Poker\r\n";

// Names are spelled as they must appear on disk, where case counts: the door itself is lower case,
// the rest upper case.
const std::vector<std::string> UNPACKED = {"ACTIONS.LST",  "CHAT.SRC",  "MCONFIG.EXE", "MURMUREX.ASC",
                                           "MURMUREX.DOC", "SYSOP.DOC", "murmurex"};

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool executable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. Between tests it sleeps 20 ms.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Sysop : public ::testing::Test {
protected:
    mxtest::TempDir kit;  // where the sysop put MX.ZIP and the extractor

    void SetUp() override
    {
        fs::copy_file(DIST + "/MX.ZIP", kit / "MX.ZIP");
        fs::copy_file(DIST + "/PKUNZIP.EXE", kit / "PKUNZIP.EXE");
    }
    inst::Run install(const std::string& answers) const
    {
        return inst::run_program(INSTALL, {}, kit.path, answers, kit.path + ":/usr/bin:/bin");
    }
    // Every file of the archive is in dir, byte for byte as shipped.
    void expect_unpacked(const std::string& dir) const
    {
        for (const std::string& f : UNPACKED) EXPECT_TRUE(fs::is_regular_file(dir + "/" + f)) << f;
        for (const char* f : {"ACTIONS.LST", "CHAT.SRC", "MURMUREX.ASC", "MURMUREX.DOC", "SYSOP.DOC"})
            EXPECT_EQ(read_file(dir + "/" + f), read_file(SOURCES + f)) << f;
        EXPECT_EQ(read_file(dir + "/murmurex"), read_file(DIST + "/programs/murmurex"));
        EXPECT_TRUE(executable(dir + "/murmurex"));
        EXPECT_TRUE(executable(dir + "/MCONFIG.EXE"));
        // The programs go out stripped: no symbol table, no debug sections.
        for (const char* f : {"murmurex", "MCONFIG.EXE"}) {
            const std::string program = read_file(dir + "/" + f).value_or("");
            EXPECT_EQ(program.find(".symtab"), std::string::npos) << f;
            EXPECT_EQ(program.find(".debug_"), std::string::npos) << f;
        }
    }
};

TEST_F(Sysop, EnterInstallsIntoTheCurrentDirectoryWithTheDefaultGames)
{
    // The keys in order: Enter for the current directory, the two names, n for no separate shared
    // directory, y for the games, and Enter twice to keep what is offered for them. The two k's
    // are further single keys.
    inst::Run r = install("\rMy BBS\rJoe Sysop\rny\r\rkk");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_unpacked(kit.path);
    // With no separate shared directory, the last line names the install directory itself, in DOS
    // form and with a final backslash.
    EXPECT_EQ(read_file(kit / "MURMUREX.CFG"), "Joe Sysop\r\nMy BBS\r\n0\r\n" + kit.dos() + "\\");
    EXPECT_EQ(read_file(kit / "GAMES.DAT"), GAMES_DEFAULT);
    // The closing text has to be the very end of the console output. In the failure message, the
    // size test keeps the unsigned subtraction from wrapping when there are fewer than 400 bytes.
    EXPECT_TRUE(r.out.ends_with(
        "\x1b[0;1;36;40mAfter you've got Murmurex installed into KCFG, to get it into your Chat Menu\r\n"
        "refer to CHAT.SRC located in the current directory.  Murmurex will then be\r\n"
        "installed!  For reference and advanced configuration of Murmurex (Ex: Actions,\r\n"
        "editing strings, etc... refer to MURMUREX.DOC).  Use MCONFIG.EXE to edit your\r\n"
        "current configuration.\r\n\x1b[0m"))
        << bbs::visible(r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0));
}

TEST_F(Sysop, LowerCaseDirectoriesReachTheRealOnesAndTheChatUsesThem)
{
    bbs::NodeConf node;
    node.user = 1;
    bbs::Bbs b({bbs::User{"Ann"}}, {node});
    fs::create_directory(b.root + "/ram");
    // A games list from before the run, with contents unlike the defaults, shows whether answering
    // n leaves the file alone.
    b.write_home("GAMES.DAT", "C:\\DOORS\\X.EXE\r\nMine\r\n");
    // Both directories are typed in lower case. The archive must land in b.home as it is really
    // spelled, while MURMUREX.CFG keeps the shared directory's typed form plus a backslash.
    inst::Run r = install(lower(b.home) + "\rMy BBS\rJoe Sysop\ry" + lower(b.root) + "/ram\rnkk");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_unpacked(b.home);
    EXPECT_EQ(b.read_home("MURMUREX.CFG"), "Joe Sysop\r\nMy BBS\r\n0\r\n" + lower(b.root) + "/ram\\")
        << "a host path as typed";
    EXPECT_EQ(b.read_home("GAMES.DAT"), "C:\\DOORS\\X.EXE\r\nMine\r\n") << "No to the games";
    // Installing elsewhere leaves the starting directory with just the two files of the kit.
    EXPECT_EQ(inst::listing(kit.path), (std::vector<std::string>{"MX.ZIP", "PKUNZIP.EXE"}));

    // The chat reads that MURMUREX.CFG: the caller's private channel and
    // presence are made under the temporary directory typed.
    bbs::Node ann(b, 1);
    const std::string on = b.root + "/ram/ON.1";
    // The ON file is made, then written: wait for its whole text.
    ASSERT_TRUE(wait_until([&] { return read_file(on) == "Ann\r\n20"; }))
        << bbs::visible(ann.pending()) << " ON.1: " << bbs::visible(read_file(on).value_or("(none)"));
    EXPECT_TRUE(fs::is_directory(b.root + "/ram/1"));
    EXPECT_TRUE(b.presence_files(1).empty()) << "nothing in the fixture's own shared directory";
    ann.type("x\r");
    // The exit is awaited before looking for ON.1, since the chat removes that file on its way
    // out.
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(on));
}

TEST_F(Sysop, MissingExtractorEndsWithStatusOneAndWritesNothing)
{
    fs::remove(kit / "PKUNZIP.EXE");
    // The extractor is gone from the current directory, and this PATH leaves the kit out too, so
    // neither place can supply it. One Enter is enough input because the run ends before the next
    // question.
    inst::Run r = inst::run_program(INSTALL, {}, kit.path, "\r", "/usr/bin:/bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "\x1b[2J\x1b[H"
              "\x1b[0;1;33;40mMurmurex Installation\r\n\r\n"
              "\x1b[0;1;30;40m\x1b[0;1;36;40mEnter the directory into which you would like Murmurex installed\r\n"
              "\x1b[0;1;36;40m\x1b[0;1;36;40mIf the directory does not exist, it will be created for you\r\n"
              "([\x1b[0;1;36;40m\x1b[0;1;37;40mENTER\x1b[0;1;36;40m]=\x1b[0;1;37;40mCurrent Directory"
              "\x1b[0;1;36;40m)\r\n"
              "\x1b[0;1;36;40m\x1b[0;1;37;40m:\x1b[0;37;40m\x1b[0;37;40m\r\n\r\n"
              "\x1b[0;37;40mPlease put\x1b[0;1;36;40m PKUNZIP.EXE \x1b[0;37;40m"
              "into your path or the current directory.\r\n"
              "\x1b[0m");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(inst::listing(kit.path), std::vector<std::string>{"MX.ZIP"});
}

TEST_F(Sysop, ConfigurationThatCannotBeWrittenEndsWithStatusOne)
{
    // A directory under the file's name makes opening it for writing fail whatever the user's
    // rights, so the test also works as root, whom permission bits would not stop.
    fs::create_directory(kit / "MURMUREX.CFG");
    inst::Run r = install("\rMy BBS\rJoe Sysop\rnnkk");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open MURMUREX.CFG.\nError: Permission denied\n");
    EXPECT_TRUE(r.out.ends_with("Would you like to do this? [Yes] : \x1b[0;1;36;40mNo\r\n\r\n\x1b[0m"))
        << bbs::visible(r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0));
    EXPECT_TRUE(fs::is_directory(kit / "MURMUREX.CFG"));
}

TEST_F(Sysop, AnswersThatRunOutEndTheRunInsteadOfWaiting)
{
    // The single Enter answers the directory question, and standard input is then at its end.
    // Unpacking comes before the BBS name is asked, which is why the archive's files are there but
    // no configuration.
    inst::Run r = install("\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nNo more keys can be typed: standard input is closed.\r\n");
    EXPECT_TRUE(fs::exists(kit / "ACTIONS.LST")) << "the archive was unpacked before";
    EXPECT_FALSE(fs::exists(kit / "MURMUREX.CFG"));
}

// ---- on Linux paths --------------------------------------------------------------------

// From a directory with a blank into a typed host path with blanks and
// missing parents: the archive lands there, MURMUREX.CFG names the shared
// directory as typed, and two callers chat in the installed door.
TEST_F(Sysop, HostPathWithBlanksAndMissingParentsInstallsAndTheChatRuns)
{
    mxtest::TempDir top;
    const std::string from = top / "the kit";
    fs::create_directory(from);
    fs::copy_file(DIST + "/MX.ZIP", from + "/MX.ZIP");
    fs::copy_file(DIST + "/PKUNZIP.EXE", from + "/PKUNZIP.EXE");
    bbs::NodeConf node;
    node.user = 1;
    bbs::NodeConf other;
    other.user = 2;
    bbs::Bbs b({bbs::User{"Anna"}, bbs::User{"Boris"}}, {node, other});
    const std::string typed = b.root + "/My BBS/xtrn/Murmurex";
    const std::string shared = b.root + "/Ram Disk/chat";  // neither it nor its parent is there
    const mode_t umask_was = ::umask(077);
    inst::Run r = inst::run_program(INSTALL, {}, from, typed + "\rMy BBS\rJoe Sysop\ry" + shared + "\rnkk",
                                    from + ":/usr/bin:/bin");
    ::umask(umask_was);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_unpacked(typed);
    EXPECT_EQ(read_file(typed + "/MURMUREX.CFG"), "Joe Sysop\r\nMy BBS\r\n0\r\n" + shared + "\\");
    EXPECT_EQ(inst::listing(from), (std::vector<std::string>{"MX.ZIP", "PKUNZIP.EXE"}));
    // The shared directory made with its parent, as the door's start-up check
    // wants it, and the Linux sysop's next steps in place of the DOS BBS's.
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    std::string screen;  // the console's text without its colour sequences
    for (std::size_t i = 0; i < r.out.size(); ++i) {
        if (r.out[i] != '\x1b') {
            screen += r.out[i];
            continue;
        }
        while (i < r.out.size() && !std::isalpha(static_cast<unsigned char>(r.out[i]))) ++i;
    }
    EXPECT_NE(screen.find("Created the shared directory " + shared +
                          "/,\r\nmode 2770 (rwxrws---), owned by this "
                          "account (uid " +
                          std::to_string(::geteuid()) + ").\r\n"),
              std::string::npos)
        << screen;
    EXPECT_TRUE(screen.ends_with("Murmurex is installed in " + typed +
                                 "/\r\n"
                                 "To run it on a Linux BBS (SYSOP.DOC, section 10, \"Running the door on a Linux\r\n"
                                 "BBS\"):\r\n"
                                 "  - For each caller the BBS writes the node's XTRN.DAT and its NODE.DAB record\r\n"
                                 "    and starts murmurex in this directory, KBBSNODE naming the node directory.\r\n"
                                 "  - Paths in DOS form (C:\\KBBS\\CTRL\\) need DOSDRIVE_C=/srv/bbs, one variable\r\n"
                                 "    for each drive, set alike for the BBS and every copy of the door.\r\n"
                                 "  - For callers by telnet or ssh, murmurex-login in this directory does the\r\n"
                                 "    BBS's part: SYSOP.DOC, section 13, shows the inetd line, the systemd\r\n"
                                 "    units and the ssh stanza.\r\n"
                                 "Use MCONFIG.EXE to edit your current configuration.\r\n"))
        << screen;
    EXPECT_EQ(screen.find("RAMDRIVE"), std::string::npos);
    EXPECT_EQ(screen.find("KCFG"), std::string::npos);

    b.home = typed;
    bbs::Node anna(b, 1);
    ASSERT_TRUE(anna.expect("Type \"?\" if you need help."));
    bbs::Node boris(b, 2);
    ASSERT_TRUE(boris.expect("Type \"?\" if you need help."));
    anna.type("hello from a blank\r");
    EXPECT_TRUE(boris.expect("hello from a blank"));
    EXPECT_TRUE(fs::exists(shared + "/ON.1"));
    anna.type("x\r");
    boris.type("x\r");
    EXPECT_EQ(anna.wait_exit(), 0);
    EXPECT_EQ(boris.wait_exit(), 0);
}

// PKUNZIP that cannot unpack or cannot be started ends the run at once, with
// status 1, the reason, and nothing written.
TEST_F(Sysop, ExtractorThatFailsEndsTheRunAtOnceWithNothingWritten)
{
    const std::string target = kit / "new/murmurex";
    {
        mxtest::write_file(kit / "MX.ZIP", "not an archive");
        inst::Run r = install(target + "\rMy BBS\rJoe\rnnkk");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("PKUNZIP.EXE could not unpack MX.ZIP (exit status 1).\nNothing was installed.\n"))
            << r.err;
        EXPECT_EQ(r.out.find("Enter BBS name"), std::string::npos) << "no question after the failure";
        EXPECT_FALSE(fs::exists(kit / "new")) << "the directories made are removed again";
        EXPECT_FALSE(fs::exists(kit / "MURMUREX.CFG"));
    }
    {
        fs::copy_file(DIST + "/MX.ZIP", kit / "MX.ZIP", fs::copy_options::overwrite_existing);
        fs::permissions(kit / "PKUNZIP.EXE", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::remove);
        inst::Run r = install(target + "\rMy BBS\rJoe\rnnkk");
        EXPECT_EQ(r.status, 1);
        const std::string pk = kit.path + "/PKUNZIP.EXE";  // found along PATH: as the host spells it
        EXPECT_EQ(r.err,
                  "Cannot start PKUNZIP.EXE " + pk +
                      ": it is not executable (chmod +x PKUNZIP.EXE).\nError: Permission denied\n"
                      "Nothing was installed.\n");
        EXPECT_FALSE(fs::exists(kit / "new"));
        EXPECT_EQ(inst::listing(kit.path), (std::vector<std::string>{"MX.ZIP", "PKUNZIP.EXE"}));
    }
}

// Ctrl-D at a prompt, answered Yes: status 1, and an earlier complete
// MURMUREX.CFG stays as it was.
TEST_F(Sysop, CtrlDAbortsAndKeepsAnEarlierConfiguration)
{
    const std::string earlier = "Old Sysop\r\nOld BBS\r\n0\r\nC:\\OLD\\";
    mxtest::write_file(kit / "MURMUREX.CFG", earlier);
    // Ctrl-D (\x04) comes after the names, at a point where the archive is already unpacked but
    // the configuration is not yet written. The y confirms the abort.
    inst::Run r = install("\rMy BBS\rJoe\r\x04y");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.find("Abort the installation? [No] : \x1b[0;1;36;40mYes\r\n") != std::string::npos)
        << bbs::visible(r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0));
    EXPECT_EQ(read_file(kit / "MURMUREX.CFG"), earlier);
    EXPECT_FALSE(fs::exists(kit / "GAMES.DAT"));
    EXPECT_FALSE(fs::exists(kit / "MURMUREX.CFG.NEW"));
}

// The installer on a terminal in raw mode: every line feed that reaches the
// screen, on the console or the standard error stream, follows a carriage
// return, so each line starts at column 1.
TEST_F(Sysop, OnATerminalEveryLineStartsAtColumnOne)
{
    fs::create_directory(kit / "GAMES.DAT");  // its failure texts go to the standard error stream
    mxtest::Spawn how;
    how.argv = {INSTALL};
    how.dir = kit.path;
    how.unset = {"DOSDRIVE_*"};
    how.set = {"PATH=" + kit.path + ":/usr/bin:/bin"};
    how.in = how.out = how.err = mxtest::Stream::pty();
    mxtest::Child installer(how);
    std::string out;
    bool typed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (!typed && out.find("Current Directory") != std::string::npos) {
            ASSERT_TRUE(installer.write_in("\rMy BBS\rJoe\rny\r\rkk"));
            typed = true;
        }
        if (std::chrono::steady_clock::now() > end) break;
        // The end of the stream: the installer has ended, the terminal's other side is closed.
        if (!installer.read(mxtest::End::Out, out, 100)) break;
    }
    const int status = installer.wait().code;
    EXPECT_EQ(status, 0) << status;
    EXPECT_NE(out.find("Cannot open GAMES.DAT.\r\nNo IGMs configured."), std::string::npos) << bbs::visible(out);
    EXPECT_NE(out.find("current configuration.\r\n"), std::string::npos) << "the run went to its end";
    for (std::size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && out[i - 1] == '\r')
            << "a bare line feed after \"" << bbs::visible(out.substr(i > 60 ? i - 60 : 0, 60)) << "\"";
}

}  // namespace
