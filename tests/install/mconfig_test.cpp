// MCONFIG's screen and its editing of MURMUREX.CFG, in this process.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/install/installer_fixture.h"
#include "tests/support/exit_code.h"

namespace {

// Takes over the installer's fixture for its temporary current directory, where MURMUREX.CFG is
// read and written, and for between().
class Mconfig : public Installer {
protected:
    int run_mconfig(const std::string& keys)
    {
        fake.type(keys);
        return *mxtest::exit_code([&] { return mconfig_main(); });
    }
};

// The BBS name comes first here but is the second line of MURMUREX.CFG. The text stops after the
// selection prompt, so that a test can append the key it pressed.
std::string menu(const std::string& bbs, const std::string& sysop, const std::string& dir)
{
    return "\r\n{0E}Murmurex Configuration\r\n\r\n"
           "{0B}1{07}) BBS name            : {0F}" +
        bbs +
        "\r\n"
        "{0B}2{07}) SysOp name          : {0F}" +
        sysop +
        "\r\n"
        "{0B}3{07}) Temporary directory : {0F}" +
        dir +
        "\r\n"
        "\r\n"
        "{0B}S{07}) Save and quit   {0B}Q{07}) Quit without saving\r\n\r\n"
        "{0E}Selection: ";
}

TEST_F(Mconfig, ShowsTheSettingsAndEditsThemInPlace)
{
    const std::string cfg = "Op\r\nOld BBS\r\n0\r\nC:\\TMP\\";
    mxtest::write_file(dir / "MURMUREX.CFG", cfg);
    // The 1 picks the BBS name, Ctrl-X (\x18) clears the old value offered for editing, and Q
    // leaves with status 0 without asking, although a setting was changed.
    ASSERT_EQ(run_mconfig("1\x18New\rQ"), 0);
    // Seven "\b \b" rub out the seven characters of Old BBS. The second menu already shows New, so
    // the change is held in memory until it is saved.
    EXPECT_EQ(screen(),
              "\x1b[2J\x1b[H" + menu("Old BBS", "Op", "C:\\TMP\\") + "1{07}{07}\r\n" +
                  "\r\n{0E}Enter BBS name\r\n{02}:{0F}{0F}Old BBS" +
                  std::string("\b \b\b \b\b \b\b \b\b \b\b \b\b \b") + "New\r\n" + menu("New", "Op", "C:\\TMP\\") +
                  "Q{07}{07}\r\n");
    EXPECT_EQ(mxtest::read_file(dir / "MURMUREX.CFG"), cfg) << "quit without saving";
}

// On a UTF-8 terminal the names are shown in UTF-8 and typed letters are
// kept as CP437 bytes in MURMUREX.CFG, as the chat shows them to callers.
TEST_F(Mconfig, AUtf8TerminalSeesAndTypesLetters)
{
    fake.charset_env = "utf8";
    mxtest::write_file(dir / "MURMUREX.CFG", "J\x81rgen\r\nBBS\r\n0\r\nC:\\TMP\\");
    // The two UTF-8 letters that CP437 has become one byte each, \x82 and \xE1. \xC5\x81 has no
    // place in CP437 and becomes a question mark. The literal is split because C would be read as
    // part of the \x18 escape.
    ASSERT_EQ(run_mconfig("1\x18"
                          "Caf\xC3\xA9 \xC3\x9F\xC5\x81\rS"),
              0);
    EXPECT_NE(screen().find("SysOp name          : {0F}J\xC3\xBCrgen\r\n"), std::string::npos) << screen();
    EXPECT_NE(screen().find("Caf\xC3\xA9 \xC3\x9F?\r\n"), std::string::npos) << screen();
    EXPECT_EQ(mxtest::read_file(dir / "MURMUREX.CFG"), "J\x81rgen\r\nCaf\x82 \xE1?\r\n0\r\nC:\\TMP\\");
}

TEST_F(Mconfig, RefusesADirectoryTooLongForTheFile)
{
    mxtest::write_file(dir / "MURMUREX.CFG", "Op\r\nBBS\r\n0\r\nC:\\TMP\\");
    // The first answer is 65 characters with its backslash, the second ends in a digit. Each
    // refusal returns to the menu with the old directory kept, so S writes the file as it was.
    ASSERT_EQ(run_mconfig("3\x18" + std::string(64, 'd') + "\r3\x18/srv/chat7\rS"), 0);
    EXPECT_EQ(between("{04}That", "\r\n{0E}Murmurex"),
              "{04}That directory is too long for Murmurex: at most 64 characters,\r\n"
              "the final backslash included.\r\n");
    EXPECT_EQ(between("/srv/chat7\r\n", "\r\n{0E}Murmurex"),
              "/srv/chat7\r\n{04}That directory ends in a digit, which Murmurex takes for a private channel.\r\n");
    EXPECT_EQ(mxtest::read_file(dir / "MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\nC:\\TMP\\");
}

// Saved with a host path that does not exist yet: MCONFIG makes it, with its
// parents, mode 2770 whatever the umask, and says so.
TEST_F(Mconfig, SavesOnlyWhenEverySettingHasAValue)
{
    const std::string shared = dir / "ram disk/chat";
    // With this umask a plain mkdir would leave the group without access, so the mode checked
    // below shows that it is set regardless of the umask.
    const mode_t umask_was = ::umask(077);
    // There is no file yet, so the fields start empty and need no Ctrl-X. The first S comes with
    // only the BBS name set and is refused; the second follows the other two settings and saves.
    ASSERT_EQ(run_mconfig("1BBS\rS2Op\r3" + shared + "\rS"), 0);
    ::umask(umask_was);
    EXPECT_EQ(between("S{07}{07}\r\n{04}\r\nEvery", "\r\n{0E}Murmurex"),
              "S{07}{07}\r\n{04}\r\nEvery setting needs a value before MURMUREX.CFG can be saved.\r\n");
    EXPECT_TRUE(screen().ends_with("S{07}{07}\r\n{0B}\r\nMURMUREX.CFG saved.\r\n{0B}\r\nCreated the shared directory " +
                                   shared + "/,\r\nmode 2770 (rwxrws---), owned by this account (uid " +
                                   std::to_string(::geteuid()) + ").\r\n"))
        << screen();
    EXPECT_EQ(mxtest::read_file(dir / "MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\n" + shared + "\\") << "a host path as typed";
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type and keeps the permissions with the set-group-ID bit, the
    // leading 2, which lets new files inherit the directory's group.
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// A relative directory is the one below the chat's directory, written as
// its full path; Ctrl-D asks before quitting without saving.
TEST_F(Mconfig, RelativeDirectoryAndCtrlD)
{
    const std::string cfg = "Op\r\nBBS\r\n0\r\nC:\\TMP\\";
    mxtest::write_file(dir / "MURMUREX.CFG", cfg);
    // Ctrl-D is pressed at the menu after the directory was changed. The n returns to the menu
    // with the change intact, and S then saves it.
    ASSERT_EQ(run_mconfig("3\x18shared\r\x04n"
                          "S"),
              0);
    EXPECT_EQ(mxtest::read_file(dir / "MURMUREX.CFG"), "Op\r\nBBS\r\n0\r\n" + dir.dos() + "\\SHARED\\");
    EXPECT_NE(screen().find("{0E}Selection: \r\n{04}Quit MCONFIG without saving? [No] : {0B}No\r\n"), std::string::npos)
        << screen();

    // The first run saved its change, so the file is put back before the second.
    mxtest::write_file(dir / "MURMUREX.CFG", cfg);
    // Leaving through Ctrl-D and y gives status 1, where Q gives 0.
    EXPECT_EQ(run_mconfig("1\x18Other\r\x04y"), 1);
    EXPECT_EQ(mxtest::read_file(dir / "MURMUREX.CFG"), cfg);
}

}  // namespace
