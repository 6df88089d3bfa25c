// The installer run as a sysop runs it: a real process in a directory
// holding MX.ZIP and PKUNZIP.EXE, its answers typed on standard input, the
// archive really unpacked; then the chat started in the installed directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/install/process_helper.h"
#include "tests/support/node_process.h"

namespace fs = std::filesystem;

namespace {

using inst::read_file;

const std::string INSTALL = std::string(MX_BIN_DIR) + "/install";
const std::string DIST = MX_DIST_DIR;
const std::string SOURCES = std::string(MX_SOURCE_DIR) + "/dist/";

const std::string GAMES_DEFAULT =
    "C:\\KBBS\\XTRN\\KBJ\\KBJ.EXE\r\nKelvane BlackJack!\r\nC:\\KBBS\\XTRN\\RPOKER\\RPOKER.EXE\r\nRealm Poker\r\n";

const std::vector<std::string> UNPACKED = {"ACTIONS.LST", "CHAT.SRC", "MCONFIG.EXE", "MURMUREX.ASC",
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
    inst::TempDir kit;  // where the sysop put MX.ZIP and the extractor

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
        EXPECT_EQ(read_file(dir + "/murmurex"), read_file(std::string(MX_BIN_DIR) + "/murmurex"));
        EXPECT_TRUE(executable(dir + "/murmurex"));
        EXPECT_TRUE(executable(dir + "/MCONFIG.EXE"));
    }
};

TEST_F(Sysop, EnterInstallsIntoTheCurrentDirectoryWithTheDefaultGames)
{
    inst::Run r = install("\rMy BBS\rJoe Sysop\rny\r\rkk");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_unpacked(kit.path);
    EXPECT_EQ(read_file(kit / "MURMUREX.CFG"), "Joe Sysop\r\nMy BBS\r\n0\r\n" + inst::dos_form(kit.path) + "\\");
    EXPECT_EQ(read_file(kit / "GAMES.DAT"), GAMES_DEFAULT);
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
    b.write_home("GAMES.DAT", "C:\\DOORS\\X.EXE\r\nMine\r\n");
    inst::Run r = install(lower(b.home) + "\rMy BBS\rJoe Sysop\ry" + lower(b.root) + "/ram\rnkk");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_unpacked(b.home);
    EXPECT_EQ(b.read_home("MURMUREX.CFG"), "Joe Sysop\r\nMy BBS\r\n0\r\n" + lower(b.root) + "/ram\\")
        << "a host path as typed";
    EXPECT_EQ(b.read_home("GAMES.DAT"), "C:\\DOORS\\X.EXE\r\nMine\r\n") << "No to the games";
    EXPECT_EQ(inst::listing(kit.path), (std::vector<std::string>{"MX.ZIP", "PKUNZIP.EXE"}));

    // The chat reads that MURMUREX.CFG: the caller's private channel and
    // presence are made under the temporary directory typed.
    bbs::Node ann(b, 1);
    const std::string on = b.root + "/ram/ON.1";
    ASSERT_TRUE(wait_until([&] { return fs::exists(on); })) << bbs::visible(ann.pending());
    EXPECT_TRUE(fs::is_directory(b.root + "/ram/1"));
    EXPECT_EQ(read_file(on), "Ann\r\n20");
    EXPECT_TRUE(b.presence_files(1).empty()) << "nothing in the fixture's own shared directory";
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(on));
}

TEST_F(Sysop, MissingExtractorEndsWithStatusOneAndWritesNothing)
{
    fs::remove(kit / "PKUNZIP.EXE");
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
    inst::Run r = install("\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nNo more keys can be typed: standard input is closed.\r\n");
    EXPECT_TRUE(fs::exists(kit / "ACTIONS.LST")) << "the archive was unpacked before";
    EXPECT_FALSE(fs::exists(kit / "MURMUREX.CFG"));
}

}  // namespace
