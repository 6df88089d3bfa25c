// A BBS set up wrong in one way each, as sysops get it wrong: the real door
// started on it writes one line for the sysop, word for word, that names the
// file or value, where it was named, why it fails and what to do; the caller
// reads what the door's texts say (nothing new), and the visit ends with the
// exit code of a start-up failure or goes on where the door can work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"
#include "tests/support/case_name.h"

namespace fs = std::filesystem;
using scenario::callers;
using scenario::plain_nodes;

namespace {

// Line k (from 1) of node n's XTRN.DAT replaced.
void set_drop_line(const bbs::Bbs& b, int n, std::size_t k, const std::string& text)
{
    const std::string path = b.node_dir(n) + "XTRN.DAT";
    std::string bytes = mxtest::read_file(path).value_or("");
    std::size_t at = 0;
    for (std::size_t i = 1; i < k; ++i) at = bytes.find("\r\n", at) + 2;
    bytes.replace(at, bytes.find("\r\n", at) - at, text);
    mxtest::write_file(path, bytes);
}

const std::string ME = "the door's account (uid " + std::to_string(::geteuid()) + ")";
const std::string CUT_LINE_5 = std::string(40, 'x');

struct SetupCase {
    const char* what;
    std::function<void(bbs::Bbs&)> spoil;
    int code;  // the door's exit code; 0: the visit goes on (and ends with x)
    // The sysop's line; {S} the shared directory, {C} the control directory,
    // {D} the data directory, {H} the chat's home, {R} the BBS's root.
    std::string sysop;
    std::string caller_tail;  // the end of what the caller read ("": not checked)
};

void PrintTo(const SetupCase& c, std::ostream* os)
{
    *os << c.what;
}

class SetupFault : public ::testing::TestWithParam<SetupCase> {};

std::string expand(std::string s, const bbs::Bbs& b)
{
    const std::pair<const char*, std::string> marks[] = {
        {"{S}", b.shared}, {"{C}", b.ctrl}, {"{D}", b.data}, {"{H}", b.home}, {"{R}", b.root}};
    for (const auto& [mark, text] : marks)
        for (std::size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, 3, text);
    return s;
}

TEST_P(SetupFault, TheSysopIsToldWhatAndWhyAndWhatToDo)
{
    const SetupCase& c = GetParam();
    bbs::Bbs b(callers(), plain_nodes(2));
    c.spoil(b);
    bbs::Node ann(b, 1);
    if (c.code == 0) {
        ASSERT_TRUE(ann.expect("Type \"?\" if you need help.\r\n"));
        ann.type("x\r");
    }
    EXPECT_EQ(ann.wait_exit(), c.code);
    EXPECT_EQ(ann.std_out(), expand(c.sysop, b) + "\r\n");
    if (!c.caller_tail.empty()) {
        EXPECT_TRUE(ann.output().ends_with(expand(c.caller_tail, b))) << bbs::visible(ann.output());
    }
    if (c.code != 0) {  // refused before anybody could see the caller
        EXPECT_EQ(b.read_home("ROOMS.LST"), std::nullopt);
        if (fs::is_directory(b.shared)) {
            EXPECT_TRUE(b.presence_files(1).empty());
        }
    }
}

const std::string MAKE_SHARED =
    "create it, mode 2770, owned by " + ME + " or by root with the nodes' group (SYSOP.DOC 10.5)";
const std::string BANNER = "\x0cMurmurex v1.4 written using Quaykit v2.41.\r\n";

INSTANTIATE_TEST_SUITE_P(
    Bbs, SetupFault,
    ::testing::Values(
        SetupCase{"shared directory missing", [](bbs::Bbs& b) { fs::remove_all(b.shared); }, 1,
                  "murmurex: the shared directory {S}/, named on line 4 of MURMUREX.CFG: does not exist; " +
                      MAKE_SHARED,
                  BANNER + "Error: No such file or directory\n"},
        SetupCase{"shared directory is a file",
                  [](bbs::Bbs& b) {
                      fs::remove_all(b.shared);
                      mxtest::write_file(b.shared, "");
                  },
                  1,
                  "murmurex: the shared directory {S}/, named on line 4 of MURMUREX.CFG: is not a directory; "
                  "choose a directory with MCONFIG.EXE (SYSOP.DOC 3)",
                  BANNER + "Error: Not a directory\n"},
        SetupCase{"shared directory on a drive without its DOSDRIVE",
                  [](bbs::Bbs& b) { b.write_home("MURMUREX.CFG", "Sysop\r\nThe BBS\r\n0\r\nB:\\CHAT\\"); }, 1,
                  "murmurex: the shared directory B:\\CHAT\\, named on line 4 of MURMUREX.CFG: drive B: stands for "
                  "no directory, DOSDRIVE_B is not set; set DOSDRIVE_B to the host directory of drive B: for the "
                  "BBS and every copy of the door (SYSOP.DOC 7)",
                  BANNER + "Error: No such device\n"},
        SetupCase{"MURMUREX.CFG of three lines",
                  [](bbs::Bbs& b) { b.write_home("MURMUREX.CFG", "Sysop\r\nThe BBS\r\n0\r\n"); }, 1,
                  "murmurex: the configuration file {H}/MURMUREX.CFG: it has 3 lines, and the shared directory "
                  "belongs on line 4; give the chat's shared directory there, or save the file anew with "
                  "MCONFIG.EXE (SYSOP.DOC 3, 4)",
                  BANNER + "MURMUREX.CFG names no shared directory on its fourth line, use MCONFIG to create...\r\n"},
        SetupCase{"MURMUREX.CFG missing", [](bbs::Bbs& b) { fs::remove(b.home + "/MURMUREX.CFG"); }, 1,
                  "murmurex: the configuration file {H}/MURMUREX.CFG: does not exist; start the door in the chat's "
                  "directory, the one that holds MURMUREX.CFG, or make the file there with MCONFIG.EXE "
                  "(SYSOP.DOC 4, 10.1)",
                  BANNER + "MURMUREX.CFG not found, use MCONFIG to create...\r\n"},
        SetupCase{"control directory on a drive without its DOSDRIVE",
                  [](bbs::Bbs& b) { set_drop_line(b, 1, 5, "B:\\CTRL\\"); }, 1,
                  "murmurex: the node status file B:\\CTRL\\NODE.DAB, named on line 5 of XTRN.DAT: drive B: stands "
                  "for no directory, DOSDRIVE_B is not set; set DOSDRIVE_B to the host directory of drive B: for "
                  "the BBS and every copy of the door (SYSOP.DOC 7)",
                  "\r\n\aError opening B:\\CTRL\\NODE.DAB\r\n"},
        // The directory's path is cut after its first 50 characters: 30 of
        // the 40 x are left (the root and its slash take 20).
        SetupCase{"control directory cut at the limit of line 5",
                  [](bbs::Bbs& b) {
                      ASSERT_EQ(b.root.size(), 19u);
                      set_drop_line(b, 1, 5, b.root + "/" + CUT_LINE_5 + "/ctrl/");
                  },
                  1,
                  "murmurex: the node status file {R}/" + CUT_LINE_5.substr(0, 30) +
                      "/NODE.DAB, named on line 5 of XTRN.DAT: line 5 holds 66 characters and only its first 50 "
                      "count, so the directory was cut short; write the directory relative to the node directory "
                      "(../ctrl/), or give the BBS's tree a drive of its own (DOSDRIVE_B, B:\\CTRL\\) "
                      "(SYSOP.DOC 10.2)",
                  "\r\n\aError opening {R}/" + CUT_LINE_5.substr(0, 30) + "\\NODE.DAB\r\n"},
        SetupCase{"NODE.DAB without the node's record", [](bbs::Bbs& b) { fs::resize_file(b.ctrl + "/NODE.DAB", 10); },
                  1,
                  "murmurex: the node status file {C}/NODE.DAB, named on line 5 of XTRN.DAT: holds 10 bytes, too "
                  "few for the record of node 1 (bytes 1 to 15); give it a record of 15 bytes for each of the 2 "
                  "nodes of XTRN.DAT (SYSOP.DOC 10.3)",
                  ""},
        SetupCase{"node number above the BBS's nodes", [](bbs::Bbs& b) { set_drop_line(b, 1, 8, "3"); }, 1,
                  "murmurex: the node number 3, line 8 of XTRN.DAT: is not one of the 2 nodes of line 7; let the "
                  "BBS write this node's number there, from 1 to the number of nodes (SYSOP.DOC 10.2)",
                  ""},
        SetupCase{"node number 0", [](bbs::Bbs& b) { set_drop_line(b, 1, 8, "0"); }, 1,
                  "murmurex: the node number 0, line 8 of XTRN.DAT: is not one of the 2 nodes of line 7; let the "
                  "BBS write this node's number there, from 1 to the number of nodes (SYSOP.DOC 10.2)",
                  ""},
        SetupCase{"caller's number beyond NAME.DAT", [](bbs::Bbs& b) { set_drop_line(b, 1, 17, "5"); }, 0,
                  "murmurex: the user-name file {D}/USER/NAME.DAT: has no record 5 for the caller Ann (line 17 of "
                  "XTRN.DAT); the caller's name belongs in the record of the user number on line 17, padded to 25 "
                  "bytes with 0x03 and ended by CR LF, as the BBS writes it (SYSOP.DOC 10.4)",
                  ""},
        SetupCase{"caller's record holds another name", [](bbs::Bbs& b) { set_drop_line(b, 1, 1, "Anne"); }, 0,
                  "murmurex: the user-name file {D}/USER/NAME.DAT: record 1 holds Ann, not the caller Anne; the "
                  "caller's name belongs in the record of the user number on line 17, padded to 25 bytes with 0x03 "
                  "and ended by CR LF, as the BBS writes it (SYSOP.DOC 10.4)",
                  ""},
        SetupCase{"a channel's directory is a file",
                  [](bbs::Bbs& b) {
                      b.write_home("CHANNELS.DAT", "Main\r\nGames\r\n");
                      mxtest::write_file(b.shared + "/1CHAN", "");
                  },
                  0,
                  "murmurex: the channel directory {S}/1CHAN, of the channel Games on line 2 of CHANNELS.DAT: "
                  "something else than a directory has its name; callers who choose the channel are told \"No "
                  "such channel.\"; let " +
                      ME + " create and write it below the shared directory (SYSOP.DOC 10.5)",
                  ""},
        SetupCase{"ROOMS.LST cannot be written", [](bbs::Bbs& b) { fs::create_directory(b.home + "/ROOMS.LST"); }, 0,
                  "murmurex: the list of callers {H}/ROOMS.LST: something else than a file has its name; remove "
                  "it, the chat keeps the file itself; until then the others are told \"No such channel.\" for "
                  "this caller's private channel",
                  ""}),
    NamedBy<&SetupCase::what>());

}  // namespace

// A drop file that an editor saved with a byte-order mark: the mark is no
// part of the caller's name, in the ON file, ROOMS.LST or the greeting of
// the others.
TEST(SetupFault, ByteOrderMarkBeforeTheDropFileIsIgnored)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    const std::string xtrn = b.node_dir(1) + "XTRN.DAT";
    mxtest::write_file(xtrn, "\xEF\xBB\xBF" + mxtest::read_file(xtrn).value_or(""));
    bbs::Node ann(b, 1);
    ASSERT_TRUE(ann.expect("Type \"?\" if you need help.\r\n"));
    EXPECT_EQ(mxtest::read_file(b.shared + "/ON.1"), "Ann\r\n20");
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Ann\r\n");
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
    EXPECT_EQ(ann.std_out(), "");
}

// A page to a node whose message file cannot be made (no MSGS directory):
// the door's text, and beside it the sysop's line with the host path, the
// reason and what to do.
TEST(SetupFault, MessageFileThatCannotBeOpened)
{
    bbs::Bbs b(callers(), plain_nodes(2));
    fs::remove_all(b.data + "/MSGS");
    bbs::Node ann(b, 1);
    ASSERT_TRUE(ann.expect("Type \"?\" if you need help.\r\n"));
    ann.type("p\r2hi Bob\r");
    ASSERT_TRUE(ann.expect("Message: hi Bob\r\n"));
    ann.type("x\r");
    EXPECT_EQ(ann.wait_exit(), 0);
    std::string dos_data = "C:" + b.data;  // the data directory as the door expanded it
    std::replace(dos_data.begin(), dos_data.end(), '/', '\\');
    EXPECT_EQ(ann.std_out(),
              "Couldn't open " + dos_data +
                  "\\MSGS\\N002.MSG for append\r\n"
                  "murmurex: the node's message file " +
                  b.data + "/MSGS/N002.MSG: its directory " + b.data +
                  "/MSGS/ does not exist; let the BBS keep MSGS in its data directory, where "
                  "every door may create and write files (SYSOP.DOC 10.4, 10.5)\r\n");
}
