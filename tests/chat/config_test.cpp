// MURMUREX.CFG: the shared directory from its fourth line, and the files
// the chat refuses to start with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"
#include "tests/support/exit_code.h"

namespace {

// One accepted file and the directory expected from it. The text in `what` names the test as well
// as the failure message, so it must differ from case to case.
struct CfgCase {
    const char* what;
    std::string file;
    std::string dir;
};

class Config : public ::testing::TestWithParam<CfgCase> {
protected:
    ChatEnv env;
};

// The constructor has already pointed the chat at a shared directory. Blanking mrx_root and
// starting in the main channel again removes that value, so only read_config can satisfy the
// checks. Both the root and the current channel's directory must change, and a good file shows the
// caller nothing.
TEST_P(Config, SharedDirectoryFromLineFour)
{
    const CfgCase& c = GetParam();
    env.write_home("MURMUREX.CFG", c.file);
    mrx_root[0] = '\0';
    start_in(main_channel());
    read_config();
    EXPECT_EQ(std::string(mrx_dir), c.dir) << c.what;
    EXPECT_EQ(std::string(mrx_root), c.dir) << c.what;
    EXPECT_EQ(env.take_out(), "") << c.what;
}

// The directory ends at the first blank or TAB, and a backslash is added only where there is none:
// "C:\CHAT   " and "C:\CHAT\" both give "C:\CHAT\". The last two cases sit exactly on the limit of
// 64: 3 characters for "C:\", 60 letters and the final backslash, whether written in the file or
// added.
INSTANTIATE_TEST_SUITE_P(
    Files, Config,
    ::testing::Values(CfgCase{"as the installer writes it", "Sysop\r\nThe BBS\r\n0\r\nC:\\CHAT\\", "C:\\CHAT\\"},
                      CfgCase{"blanks and CR LF", "Sysop\r\nThe BBS\r\n0\r\nC:\\CHAT   \r\n", "C:\\CHAT\\"},
                      CfgCase{"TAB and a comment", "S\r\nB\r\n0\r\nC:\\CHAT\\\t; shared\r\n", "C:\\CHAT\\"},
                      CfgCase{"bare LF line ends", "S\nB\n0\nD:\\MRX\\TEMP\n", "D:\\MRX\\TEMP\\"},
                      CfgCase{"empty first lines", "\r\n\r\n\r\nC:\\CHAT", "C:\\CHAT\\"},
                      CfgCase{"a fifth line is not read", "S\r\nB\r\n0\r\nC:\\CHAT\\\r\nC:\\OTHER\\\r\n", "C:\\CHAT\\"},
                      CfgCase{"a drive's root", "S\r\nB\r\n0\r\nC:\\", "C:\\"},
                      CfgCase{"64 characters with the backslash", "S\r\nB\r\n0\r\nC:\\" + std::string(60, 'D') + "\\",
                              "C:\\" + std::string(60, 'D') + "\\"},
                      CfgCase{"63 characters, backslash added", "S\r\nB\r\n0\r\nC:\\" + std::string(60, 'E'),
                              "C:\\" + std::string(60, 'E') + "\\"}),
    NamedBy<&CfgCase::what>());

// A refusal speaks to two readers: `text` is what the caller sees, `sysop` the fuller line on
// standard output.
struct RefusalCase {
    const char* what;
    std::string file;
    std::string text;
    std::string sysop;  // the sysop's line on standard output, after "murmurex: "; %h: the home directory
};

class ConfigRefused : public ::testing::TestWithParam<RefusalCase> {
protected:
    ChatEnv env;
};

// read_config does not return from a refusal, so exit_code runs it and hands back the code it
// ended with. The home directory is known only once the environment exists, so %h in the table is
// filled in here; only the first one in a line is replaced.
TEST_P(ConfigRefused, EndsWithExitCodeOne)
{
    const RefusalCase& c = GetParam();
    env.write_home("MURMUREX.CFG", c.file);
    EXPECT_EQ(mxtest::exit_code([&] { read_config(); }), 1) << c.what;
    EXPECT_EQ(env.take_out(), c.text) << c.what;
    std::string sysop = "murmurex: " + c.sysop + "\r\n";
    if (std::size_t at = sysop.find("%h"); at != std::string::npos) sysop.replace(at, 2, env.home);
    EXPECT_EQ(env.take_stdout(), sysop) << c.what;
}

// 3 and 61 make 64 characters, and the added backslash makes 65, one more than the longest
// directory accepted in the Config cases.
const std::string LONG_DIR = "C:\\" + std::string(61, 'L');
const std::string NO_DIR = "MURMUREX.CFG names no shared directory on its fourth line, use MCONFIG to create...\r\n";
const std::string SAVE_ANEW =
    "; give the chat's shared directory there, or save the file anew with MCONFIG.EXE (SYSOP.DOC 3, 4)";

// A line end after the last line does not start another, so three ended lines count as 3. A fourth
// line that begins with blanks counts as empty even though a path follows them. The digit is
// looked for in front of the final backslash, so "C:\CHAT2\" is refused for its 2. The sysop's
// lines also give the host form of the directory, in which drive C: is "/".
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigRefused,
    ::testing::Values(
        RefusalCase{"empty file", "", NO_DIR,
                    "the configuration file %h/MURMUREX.CFG: it has 0 lines, and the shared directory belongs on "
                    "line 4" +
                        SAVE_ANEW},
        // Line 3, "0", is no shared directory (it would end in a digit).
        RefusalCase{"three lines", "S\r\nB\r\n0\r\n", NO_DIR,
                    "the configuration file %h/MURMUREX.CFG: it has 3 lines, and the shared directory belongs on "
                    "line 4" +
                        SAVE_ANEW},
        RefusalCase{"blank fourth line", "S\r\nB\r\n0\r\n   \t C:\\CHAT\r\n", NO_DIR,
                    "the configuration file %h/MURMUREX.CFG: line 4, the shared directory, is empty" + SAVE_ANEW},
        RefusalCase{"last name ends in a digit", "S\r\nB\r\n0\r\nC:\\CHAT2\\",
                    "The shared directory C:\\CHAT2\\ in MURMUREX.CFG ends in a digit, which marks a "
                    "private channel; choose another with MCONFIG\r\n",
                    "the shared directory C:\\CHAT2\\ (/CHAT2/), named on line 4 of MURMUREX.CFG: its last name "
                    "ends in a digit, the mark of a private channel; choose another with MCONFIG.EXE (SYSOP.DOC 3)"},
        RefusalCase{"too long for the ON file path", "S\r\nB\r\n0\r\n" + LONG_DIR,
                    "The shared directory " + LONG_DIR +
                        " in MURMUREX.CFG is too long (at most 64 "
                        "characters with its final backslash); choose a shorter one with MCONFIG\r\n",
                    "the shared directory " + LONG_DIR + " (/" + std::string(61, 'L') +
                        "), named on line 4 of MURMUREX.CFG: it is 65 characters long with its final backslash, "
                        "more than the 64 that the chat's file names below it leave room for; choose a shorter one "
                        "with MCONFIG.EXE, or give it a drive of its own (DOSDRIVE_X) (SYSOP.DOC 3, 7)"}),
    NamedBy<&RefusalCase::what>());

// ChatEnv has removed the file from the home directory, so nothing needs to be written for this
// case.
TEST(ConfigMissing, TellsTheCallerAndEndsWithExitCodeOne)
{
    ChatEnv env;
    EXPECT_EQ(mxtest::exit_code([&] { read_config(); }), 1);
    EXPECT_EQ(env.take_out(), "MURMUREX.CFG not found, use MCONFIG to create...\r\n");
    EXPECT_EQ(env.take_stdout(),
              "murmurex: the configuration file " + env.home +
                  "/MURMUREX.CFG: does not exist; start the door in the chat's directory, the "
                  "one that holds MURMUREX.CFG, or make the file there with MCONFIG.EXE "
                  "(SYSOP.DOC 4, 10.1)\r\n");
}

// The file exists, but the fake host fails its opening with E_ACCES. The caller reads the same
// words as for a missing file, while the sysop's line gives the real cause. The uid is asked for
// at run time, so the test holds under whatever account runs it.
TEST(ConfigMissing, LockedFileCountsAsMissing)
{
    ChatEnv env;
    env.write_home("MURMUREX.CFG", "S\r\nB\r\n0\r\nC:\\CHAT\\");
    env.fake.faults.push_back({host::FaultRule::FailOpen, "MURMUREX.CFG", host::E_ACCES});
    EXPECT_THROW(read_config(), host::ExitEvent);
    EXPECT_EQ(env.take_out(), "MURMUREX.CFG not found, use MCONFIG to create...\r\n");
    EXPECT_EQ(env.take_stdout(),
              "murmurex: the configuration file " + env.home + "/MURMUREX.CFG: the door's account (uid " +
                  std::to_string(::geteuid()) + ") may not open it; let that account read it (SYSOP.DOC 10.5)\r\n");
}

// A relative shared directory is the one below the chat's home directory
// (the current one at start-up), kept as a full path so that it still holds
// from a game's directory; a host path keeps one separator at its end.
TEST(ConfigRelative, SharedDirectoryIsTakenFromTheHomeDirectory)
{
    // Worked out from the home directory because "..\CHAT\" must come back with its ".." resolved,
    // as a directory beside home. "\CHAT" names no drive but starts at the root, so it is kept and
    // not put below home.
    ChatEnv env;
    const std::string above_home = env.dos(std::filesystem::path(env.home).parent_path().string());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SHARED", env.dos(env.home) + "\\SHARED\\"},
        {"SHARED\\", env.dos(env.home) + "\\SHARED\\"},
        {"..\\CHAT\\", above_home + "\\CHAT\\"},
        {"/srv/bbs/chat/", "/srv/bbs/chat\\"},
        {"\\CHAT", "\\CHAT\\"},
        {"D:\\RAM\\", "D:\\RAM\\"},
    };
    // All cases share one environment: each pass overwrites the file, and read_config has to
    // replace the directories left by the pass before.
    for (const auto& [line, dir] : cases) {
        env.write_home("MURMUREX.CFG", "S\r\nB\r\n0\r\n" + line + "\r\n");
        read_config();
        EXPECT_EQ(std::string(mrx_root), dir) << line;
        EXPECT_EQ(std::string(mrx_dir), dir) << line;
    }
}

}  // namespace
