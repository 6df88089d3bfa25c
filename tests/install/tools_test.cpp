// The other two programs of the distribution, run as processes: MCONFIG,
// which edits MURMUREX.CFG, and the extractor PKUNZIP.EXE.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/install/process_helper.h"

namespace fs = std::filesystem;

namespace {

using mxtest::read_file;

const std::string MCONFIG = std::string(MX_BIN_DIR) + "/MCONFIG.EXE";
const std::string PKUNZIP = std::string(MX_DIST_DIR) + "/PKUNZIP.EXE";
const std::string ZIP = std::string(MX_DIST_DIR) + "/MX.ZIP";
// The programs are started by their full path, so this path only decides where they find helpers
// such as unzip.
const std::string PATH = "/usr/bin:/bin";

// Sysop, BBS name, a reserved line and the directory, the last without a line end; files are
// compared byte for byte.
const std::string CFG = "Op\r\nOld BBS\r\n0\r\nC:\\TMP\\";

// One MCONFIG session: the file before it, the keys typed and the file expected after. An empty
// optional means no file, either none written beforehand or none found afterwards.
struct ConfigCase {
    const char* name;
    std::optional<std::string> before;
    std::string keys;
    std::optional<std::string> after;
};

TEST(Mconfig, ChangesTheSettingsAndWritesTheInstallersForm)
{
    const std::vector<ConfigCase> cases = {
        {"BBS name changed", CFG, "1\x18New BBS\rS", "Op\r\nNew BBS\r\n0\r\nC:\\TMP\\"},
        {"sysop and directory changed", CFG,
         "2\x18Joe\r3\x18"
         "e:\\ram\rS",
         "Joe\r\nOld BBS\r\n0\r\nE:\\RAM\\"},
        {"empty line keeps the value", CFG, "1\x18\rS", CFG},
        {"quit without saving", CFG, "1\x18Other\rQ", CFG},
        {"created when missing", std::nullopt, "1My BBS\r2Joe\r3e:\\tmp\\\rS", "Joe\r\nMy BBS\r\n0\r\nE:\\TMP\\"},
        {"incomplete settings are not saved", std::nullopt, "1My BBS\rSQ", std::nullopt},
        {"reserved line kept", "Op\r\nOld BBS\r\n7\r\nC:\\TMP\\", "1\x18X\rS", "Op\r\nX\r\n7\r\nC:\\TMP\\"},
    };
    for (const ConfigCase& c : cases) {
        mxtest::TempDir dir;
        if (c.before) mxtest::write_file(dir / "MURMUREX.CFG", *c.before);
        inst::Run r = inst::run_program(MCONFIG, {}, dir.path, c.keys, PATH);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(read_file(dir / "MURMUREX.CFG"), c.after) << c.name;
    }
}

TEST(Mconfig, UnwritableFileEndsWithStatusOne)
{
    mxtest::TempDir dir;
    // A directory of that name keeps the file from being opened for writing even when the tests
    // run as root, which permission bits would not.
    fs::create_directory(dir / "MURMUREX.CFG");
    // All three settings are filled in, so S is not turned down for incomplete settings and gets
    // as far as the file.
    inst::Run r = inst::run_program(MCONFIG, {}, dir.path, "1BBS\r2Op\r3C:\\X\rS", PATH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open MURMUREX.CFG.\nError: Permission denied\n");
}

TEST(Extractor, UnpacksIntoTheDirectoryGivenOrTheCurrentOne)
{
    mxtest::TempDir dir;
    fs::copy_file(ZIP, dir / "MX.ZIP");
    fs::create_directory(dir / "here");
    // The old content lets the later comparison with the shipped file show that it was really
    // replaced.
    mxtest::write_file(dir / "here/ACTIONS.LST", "old");

    // A DOS path to a directory that does not exist yet.
    inst::Run r = inst::run_program(PKUNZIP, {"mx.zip", dir.dos() + "\\NEW"}, dir.path, "", PATH);
    // The archive was asked for as mx.zip but lies there as MX.ZIP, so its name is matched without
    // regard to case.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "NEW/murmurex"));

    // Upper-cased names find the lower-case directory; existing files are
    // overwritten without a question.
    r = inst::run_program(PKUNZIP, {"MX.ZIP", "HERE"}, dir.path, "", PATH);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "here/ACTIONS.LST"), read_file(std::string(MX_SOURCE_DIR) + "/dist/ACTIONS.LST"));

    // A bare archive name is looked up in the current directory only, not beside PKUNZIP.EXE,
    // where an MX.ZIP lies as well.
    r = inst::run_program(PKUNZIP, {"MX.ZIP"}, dir / "here", "", PATH);
    EXPECT_EQ(r.status, 1) << "no archive in that directory";
    r = inst::run_program(PKUNZIP, {"..\\MX.ZIP"}, dir / "here", "", PATH);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "here/MCONFIG.EXE"));

    // Blanks in the archive's and the directory's names reach unzip whole.
    fs::create_directory(dir / "two words");
    fs::copy_file(ZIP, dir / "two words/M X.ZIP");
    r = inst::run_program(PKUNZIP, {"two words\\M X.ZIP", dir.path + "/two words/in side"}, dir.path, "", PATH);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "two words/in side/murmurex"));
}

TEST(Extractor, RefusalsAreClearAndEndWithStatusOne)
{
    mxtest::TempDir dir;
    mxtest::write_file(dir / "BAD.ZIP", "not an archive");
    fs::create_directory(dir / "two words");
    // Arguments, each with the whole error text expected. run_program removes the DOSDRIVE_
    // variables, so no mapping of the tester's own can give Q: a directory.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Usage: PKUNZIP.EXE archive [directory]\n"},
        {{"A", "B", "C"}, "Usage: PKUNZIP.EXE archive [directory]\n"},
        {{"NOPE.ZIP"}, "PKUNZIP: archive NOPE.ZIP not found\n"},
        {{"Q:\\MX.ZIP"}, "PKUNZIP: no drive for Q:\\MX.ZIP\n"},
    };
    for (const auto& [args, err] : cases) {
        inst::Run r = inst::run_program(PKUNZIP, args, dir.path, "", PATH);
        EXPECT_EQ(r.status, 1) << err;
        EXPECT_EQ(r.err, err);
    }
    inst::Run r = inst::run_program(PKUNZIP, {"BAD.ZIP"}, dir.path, "", PATH);
    EXPECT_EQ(r.status, 1);
    // Only the end is compared, as unzip may print its own complaint first. The 9 is unzip's
    // status; PKUNZIP itself ends with 1.
    EXPECT_TRUE(r.err.ends_with("PKUNZIP: unzip could not unpack " + dir.path + "/BAD.ZIP into " + dir.path +
                                " (exit status 9)\n"))
        << r.err;
    // PKUNZIP.EXE is started by its full path, so this search path hides only unzip.
    r = inst::run_program(PKUNZIP, {"BAD.ZIP"}, dir.path, "", "/nonexistent");
    EXPECT_EQ(r.err, "PKUNZIP: cannot start unzip (Debian's package unzip)\n");
}

// The door at a shell: --help and --version answer on standard output and
// end with status 0, without a drop file; an argument the door does not know
// is named on standard output, with status 1.
TEST(Door, HelpAndVersionForTheSysop)
{
    const std::string door = std::string(MX_BIN_DIR) + "/murmurex";
    mxtest::TempDir dir;
    inst::Run r = inst::run_program(door, {"--version"}, dir.path, "", PATH);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Murmurex v1.4 (Quaykit v2.41)\n");
    EXPECT_EQ(r.err, "");

    r = inst::run_program(door, {"--help"}, dir.path, "", PATH);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Murmurex v1.4, a multi-node chat door (written using Quaykit v2.41).\n\n"
                                  "The BBS starts one copy per caller, as a door, in the chat's home directory\n"))
        << r.out;
    for (const char* part : {"\n  cd /srv/bbs/xtrn/murmurex && ./murmurex /srv/bbs/node1/door32.sys\n", "\n  DROPFILE ",
                             "\n  --sysop-level N ", "\n  --nodes N ", "\n  --node-data DIR ", "\n  KBBSNODE ",
                             "\n  DOSCHARSET         the caller's terminal: cp437, utf8, or auto",
                             "\nExit codes:\n  0 ", "\n  1 ", "\n  2  out of memory\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    // Help lines must fit 80 columns, the line feed not counted: a line starting at 100 with its
    // line feed at 180 passes, with it at 181 fails.
    for (std::size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        EXPECT_LE(end - at, 80u) << r.out.substr(at, end - at);
    }
    EXPECT_TRUE(inst::listing(dir.path).empty());

    r = inst::run_program(door, {"--other"}, dir.path, "", PATH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "murmurex: the option --other: is none of --sysop-level, --nodes, --node-data; murmurex --help "
              "shows the command line (SYSOP.DOC 14.1)\r\n");
    EXPECT_TRUE(inst::listing(dir.path).empty());
}

}  // namespace
