// Command lines run as the DOS command interpreter runs them: words split at
// blanks and TABs and passed exactly as written, the program found by its DOS
// path, in the current directory or along PATH, without regard to case.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/platform/tmpdir.h"

namespace {

// The members' order matters: guard is built first and so saves the working directory before SetUp
// changes it, and it is destroyed last, moving the process back out of the scratch directory.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir((tmp / "Game").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((tmp / "bin").c_str(), 0777), 0);
        // Records its directory and its arguments, one per line.
        script(tmp / "Game/rec.sh",
               "#!/bin/sh\npwd > '" + out() + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + out() +
                   "'\nexit 3\n");
        // Commands given without a directory are looked for from here, which is how REC.SH reaches
        // rec.sh.
        ASSERT_EQ(h.chdir(tmp.dos("GAME")), host::OK);
    }
    void script(const std::string& path, const std::string& text)
    {
        mxtest::write_file(path, text);
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    std::string out() const { return tmp / "args.txt"; }
    // A missing record reads as an empty text, so a command that never ran fails the comparison.
    std::string recorded() const { return mxtest::read_file(out()).value_or(""); }

    mxtest::DriveMapGuard guard;
    mxtest::TempDir tmp;
    host::PosixHost h;
};

TEST_F(Commands, WordsArePassedExactlyAsWritten)
{
    EXPECT_EQ(*h.run_command("REC.SH C:\\CHAT\\* $HOME\ta\t\tb   ~ \"x"), 3);
    EXPECT_EQ(recorded(), tmp / "Game\nC:\\CHAT\\*\n$HOME\na\nb\n~\n\"x\n");
}

TEST_F(Commands, TheProgramIsFoundByItsDosPathOrAlongThePath)
{
    EXPECT_EQ(*h.run_command(tmp.dos("GAME\\Rec.Sh") + " one"), 3);
    EXPECT_EQ(recorded(), tmp / "Game\none\n");

    guard.map('G', tmp / "Game");
    EXPECT_EQ(*h.run_command("G:\\REC.SH two"), 3);
    EXPECT_EQ(recorded(), tmp / "Game\ntwo\n");

    script(tmp / "bin/Hello", "#!/bin/sh\necho \"$1\" > '" + out() + "'\nexit 0\n");
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", ("/nonexistent:" + (tmp / "bin")).c_str(), 1);
    host::Result<int> status = h.run_command("HELLO  three");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(status.err, host::OK);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(recorded(), "three\n");
}

TEST_F(Commands, AProgramThatCannotBeStartedGivesTheReason)
{
    // The literal is split because \x7f followed directly by E would be read as one longer hex
    // escape.
    mxtest::write_file(tmp / "Game/JUNK.EXE",
                       "\x7f"
                       "ELF not a program");
    ASSERT_EQ(::chmod((tmp / "Game/JUNK.EXE").c_str(), 0755), 0);
    mxtest::write_file(tmp / "Game/PLAIN.TXT", "#!/bin/sh\nexit 0\n");  // not executable
    struct Case {
        const char* line;
        host::Err err;
    } cases[] = {
        {"NOSUCHPROGRAM x", host::E_NOENT},         {"JUNK.EXE", host::E_IO}, {"PLAIN.TXT", host::E_NOENT},
        {"C:\\no\\such\\dir\\PROG", host::E_NOENT}, {"", host::E_INVAL},      {" \t ", host::E_INVAL},
    };
    // Blank-only lines count as empty, and a file without execute permission counts as not found.
    for (const Case& c : cases) EXPECT_EQ(h.run_command(c.line).err, c.err) << c.line;
}

}  // namespace
