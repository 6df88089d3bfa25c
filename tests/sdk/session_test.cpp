// Session start-up: XTRN.DAT, the BBS directories, INTRKBBS.DAT, NODE.DAB
// and the layout of NAME.DAT.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "bbs/name_dat.h"
#include "bbs/node_record.h"
#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/bbs_files_helper.h"
#include "tests/support/exit_code.h"
#include "tests/support/kit_reset.h"

namespace {

constexpr int DENYNONE = O_DENYNONE;  // an int, to combine with the host's flags

using bbs::name_dat;
using bbs::node_dab;
using bbs::Xtrn;
using bbs_files::TempDir;
using mxtest::file_exists;
using mxtest::write_file;

// A BBS below a temporary directory: BBS\NODE1, BBS\CTRL, BBS\DATA.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, since node_dir and the other settings must be made on top of the
        // start values.
        quaykit_reset();
        root = dir.dos("BBS");
        // The trailing backslash matters: file names such as XTRN.DAT are expected directly below
        // this directory.
        std::snprintf(node_dir, sizeof node_dir, "%s\\NODE1\\", root.c_str());
        for (const char* d : {"BBS/CTRL", "BBS/DATA/USER", "BBS/NODE1"}) std::filesystem::create_directories(dir / d);
        write_file(dir / "BBS/CTRL/NODE.DAB", node_dab(4));
        write_file(dir / "BBS/DATA/USER/NAME.DAT", name_dat({"Ann Example", "Bob"}, 25));
        // The directories are relative to the node directory, so "..\CTRL" seen from NODE1 is CTRL
        // below the root. One is given with a trailing backslash and one without; both must come
        // out with it.
        xtrn_dat = bbs_files::typical_xtrn("..\\CTRL", "..\\DATA\\");
    }
    void TearDown() override { mxtest::reset_kit(); }
    void start() { start_with(xtrn_dat.bytes()); }
    // Writes XTRN.DAT afresh and then starts the session, so a test edits xtrn_dat first and calls
    // this afterwards.
    void start_with(const std::string& bytes)
    {
        write_file(dir / "BBS/NODE1/XTRN.DAT", bytes);
        initdata();
    }
    // initdata ends the program: returns the exit code.
    int start_fails()
    {
        // No value comes back when initdata returned normally; that is recorded as a test failure
        // and -1 is handed on. XTRN.DAT is not written here, so a test that needs one to get
        // further has to write it itself.
        if (auto code = mxtest::exit_code([&] { initdata(); })) return *code;
        ADD_FAILURE() << "initdata returned";
        return -1;
    }
    // Declared first and therefore destroyed last, after the temporary directory.
    host::FakeHost fake;
    TempDir dir;
    std::string root;  // DOS path of BBS, no trailing backslash
    Xtrn xtrn_dat;
};

TEST_F(SessionTest, TypicalDropFile)
{
    // The fake clock stands 7000 ms past its epoch, which is why starttime is expected to be epoch
    // + 7 seconds.
    fake.ms = 7000;
    // These variables get values that differ from the start values, so the checks at the end prove
    // that initdata sets them and does not merely find them right.
    lncntr = 5;
    tos = 1;
    lastnodemsg = 3;
    std::strcpy(wordwrap, "left over");
    mnehigh = mnelow = 0;
    sec_warn = sec_timeout = 1;
    sysop_level = 10;
    start();

    EXPECT_STREQ(user_name, "Ann Example");
    EXPECT_STREQ(sys_name, "Quay Point BBS");
    EXPECT_STREQ(sys_op, "The Sysop");
    EXPECT_STREQ(sys_guru, "The Guru");
    // Relative directories have been resolved against the node directory and end in one backslash.
    EXPECT_EQ(ctrl_dir, root + "\\CTRL\\");
    EXPECT_EQ(data_dir, root + "\\DATA\\");
    EXPECT_EQ(sys_nodes, 4);
    EXPECT_EQ(node_num, 2);
    EXPECT_EQ(timeleft, 3600);
    EXPECT_EQ(user_misc, UM_ANSI | UM_COLOR);
    EXPECT_EQ(user_rows, 24);
    EXPECT_EQ(user_cdt, 1500u);
    EXPECT_EQ(user_level, 50);
    EXPECT_STREQ(user_birth, "01/02/70");
    EXPECT_EQ(user_sex, 'F');
    EXPECT_EQ(user_number, 7);
    EXPECT_STREQ(user_phone, "555-123-4567");
    EXPECT_EQ(com_port, 1);
    EXPECT_EQ(com_irq, 4);
    // The port address is read as hexadecimal.
    EXPECT_EQ(com_base, 0x3F8);
    EXPECT_EQ(com_rate, 38400u);
    EXPECT_EQ(mdm_misc, 0x01);
    EXPECT_STREQ(mdm_init, "ATZ");
    EXPECT_STREQ(mdm_spec, "ATS0=1");
    EXPECT_STREQ(mdm_term, "ATE1");
    EXPECT_STREQ(mdm_dial, "ATDT");
    EXPECT_STREQ(mdm_offh, "ATH1");
    EXPECT_STREQ(mdm_answ, "ATA");
    EXPECT_EQ(msr, 1234u);
    ASSERT_EQ(total_xtrns, 2);
    EXPECT_STREQ(xtrn[0], "Trade Wars");
    EXPECT_STREQ(xtrn[1], "Chat");
    EXPECT_STREQ(user_flags1, "ABC");
    EXPECT_STREQ(user_flags2, "DEF");
    EXPECT_STREQ(user_exempt, "T");
    EXPECT_STREQ(user_rest, "C");
    EXPECT_EQ(user_expire, 0x1A2B3C4Du);
    EXPECT_STREQ(user_address, "1 Main St");
    EXPECT_STREQ(user_location, "Springfield");
    EXPECT_STREQ(user_zipcode, "12345");
    EXPECT_STREQ(user_flags3, "GHI");
    EXPECT_STREQ(user_flags4, "JKL");
    EXPECT_EQ(mswtyp, 3);
    EXPECT_STREQ(user_realname, "Ann Real");
    EXPECT_EQ(user_dce, 14400u);
    EXPECT_EQ(exec_dir, root + "\\EXEC\\");
    EXPECT_EQ(text_dir, root + "\\TEXT\\");
    EXPECT_EQ(temp_dir, root + "\\NODE1\\TEMP\\");
    EXPECT_STREQ(sys_id, "QUAY");
    EXPECT_EQ(node_misc, 0);

    EXPECT_EQ(starttime, fake.epoch + 7);
    EXPECT_STREQ(wordwrap, "");
    EXPECT_EQ(curatr, 7);
    EXPECT_EQ(fake.out, "\x1b[0m");  // attr(7) for an ANSI caller
    EXPECT_EQ(fake.std_out, "");
    EXPECT_EQ(mnehigh, 15);
    EXPECT_EQ(mnelow, 2);
    EXPECT_EQ(sec_warn, 180);
    EXPECT_EQ(sec_timeout, 300);
    EXPECT_EQ(lncntr, 0);
    EXPECT_EQ(tos, 0);
    EXPECT_EQ(lastnodemsg, 0);
    EXPECT_EQ(sysop_level, 90);
    EXPECT_GE(nodefile, 0);
    // Taken from the records of NAME.DAT, which the fixture writes 25 characters wide, not from
    // XTRN.DAT.
    EXPECT_EQ(name_len, 25);
}

TEST_F(SessionTest, NodeDabStaysOpenForReadingAndWritingSharedWithOtherNodes)
{
    start();
    ASSERT_GE(nodefile, 0);
    const std::string path = std::string(ctrl_dir) + "NODE.DAB";
    // A second open for reading and writing must succeed while the kit keeps its own handle, as
    // another node would need.
    int other = nopen(path.c_str(), host::RDWR | DENYNONE);
    EXPECT_GE(other, 0);
    nclose(other);
    // Offset 15 is the first byte of record 2, its status.
    ASSERT_EQ(*host::sys().seek(nodefile, 15, 0), 15);
    EXPECT_EQ(*host::sys().write(nodefile, "\3", 1), 1);
    // Read back by host path while the handle is still open, so the write has to be visible to
    // others without a close.
    EXPECT_EQ(mxtest::read_file(dir / "BBS/CTRL/NODE.DAB").value_or("").at(15), '\3');
}

TEST_F(SessionTest, TerminalLine)
{
    // The first letter decides and case counts: "Yes" works like "Y", while "y" and "m" give no
    // terminal features at all.
    const std::pair<const char*, std::uint8_t> cases[] = {
        {"Y", UM_ANSI | UM_COLOR}, {"Yes", UM_ANSI | UM_COLOR}, {"M", UM_ANSI}, {"y", 0}, {"m", 0}, {"N", 0}, {"", 0},
    };
    for (const auto& [line, misc] : cases) {
        mxtest::reset_kit();
        // All bits set beforehand, so a line that grants nothing must clear them and not just
        // leave them alone.
        user_misc = 0xFF;
        // Every round starts from a reset kit, so the node directory is set again before the
        // start.
        std::snprintf(node_dir, sizeof node_dir, "%s\\NODE1\\", root.c_str());
        xtrn_dat.line(10) = line;
        fake.out.clear();
        start();
        EXPECT_EQ(user_misc, misc) << line;
        // The attribute reset goes out just to callers with ANSI; the others receive no bytes.
        EXPECT_EQ(fake.out, misc ? "\x1b[0m" : "") << line;
    }
}

// One XTRN.DAT line and the variable it fills, as text.
struct LineCase {
    int line;  // 1..32 and the program lines from 33; 100 + k for line K+k
    std::string text;
    // Called after initdata has run, so it reads the variable as start-up left it and not as it
    // was when the table was built.
    std::function<std::string()> value;
    std::string expected;
};

// long long holds both the negative rows and the unsigned 32-bit ones, such as -5 and 4294967295.
// It also keeps an 8-bit value from being printed as a character.
std::string num(long long v)
{
    return std::to_string(v);
}

class SessionLineTest : public SessionTest {
protected:
    void run(const LineCase& c)
    {
        mxtest::reset_kit();
        std::snprintf(node_dir, sizeof node_dir, "%s\\NODE1\\", root.c_str());
        // Edits a copy, so a changed line does not carry over into the next case.
        Xtrn x = xtrn_dat;
        // Three ranges of numbers: 110 is line K+10 after the programs, 33 is programs[0], and 1
        // to 32 are the fixed lines. at() throws if the typical file has no such program line.
        if (c.line >= 100)
            x.after(c.line - 100) = c.text;
        else if (c.line > 32)
            x.programs.at(static_cast<std::size_t>(c.line - 33)) = c.text;
        else
            x.line(c.line) = c.text;
        start_with(x.bytes());
        EXPECT_EQ(c.value(), c.expected) << "line " << c.line << ": \"" << c.text << "\"";
    }
};

TEST_F(SessionLineTest, Numbers)
{
    // Numbers are read up to the first character that does not fit, so "28800 bps" gives 28800 and
    // "abc" gives 0. The result is then cut to the variable's width: 300 - 256 = 44, 70000 - 65536
    // = 4464, and -1 becomes 255 in 8 bits. Hexadecimal 2F8 is 760.
    const LineCase cases[] = {
        {7, "250", [] { return num(sys_nodes); }, "250"},
        {7, "300", [] { return num(sys_nodes); }, "44"},  // 8 bits
        {7, "abc", [] { return num(sys_nodes); }, "0"},
        {7, "  12x", [] { return num(sys_nodes); }, "12"},
        {8, "-1", [] { return num(node_num); }, "255"},
        {9, "70000", [] { return num(timeleft); }, "4464"},  // 16 bits
        {11, "-5", [] { return num(user_rows); }, "-5"},
        {12, "4294967295", [] { return num(user_cdt); }, "4294967295"},
        {13, "255", [] { return num(user_level); }, "255"},
        {17, "65535", [] { return num(user_number); }, "65535"},
        {17, "", [] { return num(user_number); }, "0"},
        {21, "2F8  ", [] { return num(com_base); }, "760"},  // hexadecimal, trimmed
        {21, "zz", [] { return num(com_base); }, "0"},
        {22, "115200", [] { return num(com_rate); }, "115200"},
        {31, "99", [] { return num(msr); }, "99"},
        {104, "FFFFFFFF", [] { return num(user_expire); }, "4294967295"},
        {112, "28800 bps", [] { return num(user_dce); }, "28800"},
    };
    for (const LineCase& c : cases) run(c);
}

TEST_F(SessionLineTest, ModemBits)
{
    const LineCase cases[] = {
        {23, "y", [] { return num(mdm_misc); }, "1"},
        {23, "N", [] { return num(mdm_misc); }, "0"},
        {24, "Y", [] { return num(mdm_misc); }, "3"},
    };
    for (const LineCase& c : cases) run(c);
}

TEST_F(SessionLineTest, TimeSliceAndNodeOptions)
{
    // Both values are hexadecimal in either case, so 1F is 31. A blank option line gives 0x8000,
    // or 32768, and can thus be told from an explicit 0. 18001 loses its top digit and leaves
    // 0x8001, or 32769.
    const LineCase cases[] = {
        {110, "3", [] { return num(mswtyp); }, "3"},
        {110, "1F", [] { return num(mswtyp); }, "31"},
        {110, "1f", [] { return num(mswtyp); }, "31"},
        {110, "1f \t", [] { return num(mswtyp); }, "31"},
        {110, "", [] { return num(mswtyp); }, "0"},
        {117, "0", [] { return num(node_misc); }, "0"},
        {117, "", [] { return num(node_misc); }, "32768"},
        {117, "   ", [] { return num(node_misc); }, "32768"},
        {117, "8000", [] { return num(node_misc); }, "32768"},
        {117, "18001", [] { return num(node_misc); }, "32769"},  // low 16 bits
    };
    for (const LineCase& c : cases) run(c);
}

TEST_F(SessionLineTest, TextWidthsAndTrimming)
{
    // 79 characters: longer than every field tested here, yet short enough that the line itself is
    // not split at 80.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQ";
    auto first = [&](std::size_t n) { return letters.substr(0, n); };
    const std::string l40 = first(40), l63 = first(63), l26 = first(26), l25 = first(25), l12 = first(12),
                      l30 = first(30), l10 = first(10), l8 = first(8);
    // A text ends at a tab, is cut to its field's width and then loses trailing blanks, while
    // leading blanks stay. The order shows in the 23-character name: cutting at 25 leaves two
    // blanks at the end, which the trimming then removes.
    const LineCase cases[] = {
        {1, "Ann   \t(alias)", [] { return std::string(user_name); }, "Ann"},
        {1, letters.c_str(), [] { return std::string(user_name); }, l25},
        {1, "Twenty-three characters  xyz", [] { return std::string(user_name); },
         "Twenty-three characters"},  // cut, then trimmed
        {2, letters.c_str(), [] { return std::string(sys_name); }, l40},
        {3, letters.c_str(), [] { return std::string(sys_op); }, l40},
        {4, "Guru  ", [] { return std::string(sys_guru); }, "Guru"},
        {15, "12/31/1999", [] { return std::string(user_birth); }, "12/31/19"},
        {16, "", [] { return num(user_sex); }, "0"},
        {18, letters.c_str(), [] { return std::string(user_phone); }, l12},
        {25, letters.c_str(), [] { return std::string(mdm_init); }, l63},
        {30, "ATA   ", [] { return std::string(mdm_answ); }, "ATA"},
        {33, " Door Game \t x", [] { return std::string(xtrn[0]); }, " Door Game"},
        {100, letters.c_str(), [] { return std::string(user_flags1); }, l26},
        {102, "AT", [] { return std::string(user_exempt); }, "AT"},
        {103, "", [] { return std::string(user_rest); }, ""},
        {105, letters.c_str(), [] { return std::string(user_address); }, l30},
        {106, "Town   ", [] { return std::string(user_location); }, "Town"},
        {107, letters.c_str(), [] { return std::string(user_zipcode); }, l10},
        {109, letters.c_str(), [] { return std::string(user_flags4); }, l26},
        {111, letters.c_str(), [] { return std::string(user_realname); }, l25},
        {116, letters.c_str(), [] { return std::string(sys_id); }, l8},
    };
    for (const LineCase& c : cases) run(c);
}

TEST_F(SessionLineTest, Directories)
{
    // rule B, and rule A for the BBS's own directories
    const std::string node = root + "\\NODE1\\";
    // Both point below the temporary directory, the first in DOS form and the second in the host's
    // form with slashes; the second must come out as a DOS path too.
    const std::string temp_abs = dir.dos("SCRATCH");
    const std::string host_temp = dir / "SCRATCH/N1";
    // A blank line takes the default directory, a relative one starts at the node directory, and
    // one with a drive is kept. A leading backslash without a drive gets C:. Each result ends in a
    // backslash.
    const LineCase cases[] = {
        {113, "", [] { return std::string(exec_dir); }, (root + "\\EXEC\\")},
        {113, "..\\BIN", [] { return std::string(exec_dir); }, (root + "\\BIN\\")},
        {113, "C:\\KBBS\\EXEC", [] { return std::string(exec_dir); }, "C:\\KBBS\\EXEC\\"},
        {114, "  ", [] { return std::string(text_dir); }, (root + "\\TEXT\\")},
        {114, ".\\MYTEXT\\", [] { return std::string(text_dir); }, (node + "MYTEXT\\")},
        {115, "", [] { return std::string(temp_dir); }, (node + "TEMP\\")},
        {115, "TMP", [] { return std::string(temp_dir); }, (node + "TMP\\")},
        {115, "D:\\TMP", [] { return std::string(temp_dir); }, "D:\\TMP\\"},
        {115, "\\TMP", [] { return std::string(temp_dir); }, "C:\\TMP\\"},
        {115, temp_abs.c_str(), [] { return std::string(temp_dir); }, (temp_abs + "\\")},
        {115, host_temp.c_str(), [] { return std::string(temp_dir); }, (temp_abs + "\\N1\\")},
    };
    for (const LineCase& c : cases) run(c);
}

// A directory is expanded only when its full path has at most 49 characters.
TEST_F(SessionLineTest, DirectoriesExpandUpTo49Characters)
{
    const std::size_t base = root.size() + 1;  // "<root>\"
    // Keeps the subtractions below from wrapping round, since both are unsigned.
    ASSERT_LT(base, 40u);
    // Root, backslash and name make exactly 49 characters here and 50 with the longer name, not
    // counting the backslash added at the end. The first is expanded, while the second keeps its
    // "..\" behind the node directory.
    const std::string fits(49 - base, 'F');
    const std::string over(50 - base, 'O');
    const std::string fits_line = "..\\" + fits;
    const std::string over_line = "..\\" + over;
    const LineCase cases[] = {
        {114, fits_line.c_str(), [] { return std::string(text_dir); }, (root + "\\" + fits + "\\")},
        {114, over_line.c_str(), [] { return std::string(text_dir); }, (root + "\\NODE1\\..\\" + over + "\\")},
    };
    for (const LineCase& c : cases) run(c);
}

TEST_F(SessionTest, ControlAndDataLinesAreCutToTheirWidths)
{
    std::string ctrl = root + "\\CTRL\\";
    // Blanks fill the line up to its width of 50, or 40 for the data directory, so the word added
    // after them lies just outside. If the width were not applied, the word would end up in the
    // path.
    ctrl.resize(50, ' ');
    std::string data = root + "\\DATA\\";
    data.resize(40, ' ');
    xtrn_dat.line(5) = ctrl + "ignored";
    xtrn_dat.line(6) = data + "ignored";
    start();
    EXPECT_EQ(ctrl_dir, root + "\\CTRL\\");
    EXPECT_EQ(data_dir, root + "\\DATA\\");
}

// Paths that do not fit their 128-byte buffers are cut, never overrun.
TEST_F(SessionTest, LongDirectoriesAreCutToTheirBuffers)
{
    const std::string deep(90, 'N');
    std::snprintf(node_dir, sizeof node_dir, "%s\\%s\\", root.c_str(), deep.c_str());
    const std::string node = node_dir;
    // Makes sure that the node directory and an 80-character line together exceed the buffer; with
    // a shorter directory the test would prove nothing.
    ASSERT_GT(node.size(), 110u);
    // Full paths, so the long node directory plays no part in these two.
    xtrn_dat.line(5) = root + "\\CTRL";
    xtrn_dat.line(6) = root + "\\DATA";
    // Two characters and 78 more make 80, the longest line that is still taken whole.
    xtrn_dat.after(14) = ".\\" + std::string(78, 'T');
    std::filesystem::create_directories(dir / ("BBS/" + deep));
    write_file(dir / ("BBS/" + deep + "/XTRN.DAT"), xtrn_dat.bytes());
    initdata();
    EXPECT_EQ(ctrl_dir, root + "\\CTRL\\");
    const std::string text = text_dir;
    EXPECT_EQ(text.size(), static_cast<std::size_t>(DIR_CAP - 1));
    // The path is cut to DIR_CAP - 2 characters, then gets its backslash, and the last byte holds
    // the terminating zero. So even a cut path ends like a directory.
    EXPECT_EQ(text, (node + ".\\" + std::string(78, 'T')).substr(0, DIR_CAP - 2) + "\\");
    EXPECT_EQ(temp_dir, node + "TEMP\\");  // 49 characters exceeded: as written
}

TEST_F(SessionTest, DropFileThatEndsAfterLine32)
{
    xtrn_dat.line(32) = "0";
    xtrn_dat.programs.clear();
    xtrn_dat.tail.clear();
    // Leftovers from before the start, to show that missing lines clear their variables.
    std::strcpy(user_exempt, "T");
    std::strcpy(sys_id, "OLD");
    start();
    EXPECT_EQ(total_xtrns, 0);
    for (const char* s : {user_flags1, user_flags2, user_exempt, user_rest, user_address, user_location, user_zipcode,
                          user_flags3, user_flags4, user_realname, sys_id})
        EXPECT_STREQ(s, "");
    EXPECT_EQ(user_expire, 0u);
    EXPECT_EQ(user_dce, 0u);
    // Missing directory lines count as blank ones and give the same defaults; likewise the missing
    // option line gives 0x8000.
    EXPECT_EQ(exec_dir, root + "\\EXEC\\");
    EXPECT_EQ(text_dir, root + "\\TEXT\\");
    EXPECT_EQ(temp_dir, root + "\\NODE1\\TEMP\\");
    EXPECT_EQ(node_misc, 0x8000);
    EXPECT_EQ(mswtyp, 0);
    EXPECT_GE(nodefile, 0);
}

TEST_F(SessionTest, ExternalProgramsMissingFromTheFileAreEmpty)
{
    // The count promises three programs but one name follows. The table still has three entries,
    // the missing ones as empty strings and not null pointers, so each index below total_xtrns can
    // be read.
    xtrn_dat.line(32) = "3";
    xtrn_dat.programs = {"Only one"};
    xtrn_dat.tail.clear();
    start();
    ASSERT_EQ(total_xtrns, 3);
    EXPECT_STREQ(xtrn[0], "Only one");
    EXPECT_STREQ(xtrn[1], "");
    EXPECT_STREQ(xtrn[2], "");
    EXPECT_EQ(node_misc, 0x8000);
}

TEST_F(SessionTest, OverLongLineShiftsTheFollowingLines)
{
    std::string exec = "..\\EXEC";
    // Fills the first 80 characters exactly, so the reader stops there and takes the rest as the
    // next line. From then on each line is read one field late.
    exec.resize(80, ' ');
    xtrn_dat.after(13) = exec + ".\\SHIFTED";  // 80 characters, then the rest
    xtrn_dat.after(14) = "";
    xtrn_dat.after(15) = "";
    // Valid as a hexadecimal number, so it can be recognised when it lands in the node options.
    xtrn_dat.after(16) = "ABCD";
    // Would give 0 as the node options if the lines had not moved.
    xtrn_dat.after(17) = "0";
    start();
    EXPECT_EQ(exec_dir, root + "\\EXEC\\");
    EXPECT_EQ(text_dir, root + "\\NODE1\\SHIFTED\\");  // the rest of the long line
    EXPECT_EQ(temp_dir, root + "\\NODE1\\TEMP\\");  // the text-directory line
    EXPECT_STREQ(sys_id, "");  // the temp-directory line
    EXPECT_EQ(node_misc, 0xABCD);  // the identifier line
}

TEST_F(SessionTest, LineOfExactly80CharactersIsTakenWhole)
{
    std::string exec = "..\\EXEC";
    exec.resize(80, ' ');
    xtrn_dat.after(13) = exec;
    // The line end directly after the 80th character belongs to this line. Were it read on its
    // own, an empty line would slip in and the identifier would be lost.
    start();
    EXPECT_EQ(exec_dir, root + "\\EXEC\\");
    EXPECT_EQ(text_dir, root + "\\TEXT\\");
    EXPECT_STREQ(sys_id, "QUAY");
    EXPECT_EQ(node_misc, 0);
}

TEST_F(SessionTest, DropFileWithBareLineFeeds)
{
    std::string bytes = xtrn_dat.bytes();
    std::string lf;
    // Dropping every CR leaves lines that end in LF alone; they must be split in the same way.
    for (char c : bytes)
        if (c != '\r') lf += c;
    start_with(lf);
    EXPECT_STREQ(user_name, "Ann Example");
    EXPECT_STREQ(sys_id, "QUAY");
    EXPECT_STREQ(user_exempt, "T");
}

TEST_F(SessionTest, IntrkbbsDatOverridesMsrAndIsRemoved)
{
    // Just the first line counts, and its number replaces the 1234 from XTRN.DAT.
    write_file(dir / "BBS/NODE1/INTRKBBS.DAT", "1047\r\nsecond line\r\n");
    start();
    EXPECT_EQ(msr, 1047u);
    // Removed once read, so a later start falls back to the value in XTRN.DAT.
    EXPECT_FALSE(file_exists(dir / "BBS/NODE1/INTRKBBS.DAT"));
}

TEST_F(SessionTest, IntrkbbsDatThatIsNoFileIsIgnored)
{
    // A directory of that name is passed over without an error, whereas a file that cannot be
    // opened ends the program, as a test below shows.
    std::filesystem::create_directories(dir / "BBS/NODE1/INTRKBBS.DAT");
    start();
    EXPECT_EQ(msr, 1234u);
}

// ---- fatal start-up failures ----------------------------------------------------

// The sysop's line on standard output beside each: the file in the kit's
// and the host's form, where it was named, why, and what to do.
std::string sysop_line(const std::string& thing, const std::string& dos, const std::string& hostp,
                       const std::string& where, const std::string& reason, const std::string& fix)
{
    // An empty place or remedy drops its separator as well, so the line has no stray comma or
    // semicolon.
    return "murmurex: " + thing + " " + dos + " (" + hostp + ")" + (where.empty() ? "" : ", " + where) + ": " + reason +
        (fix.empty() ? "" : "; " + fix) + "\r\n";
}

TEST_F(SessionTest, MissingXtrnDat)
{
    // No XTRN.DAT has been written at this point, so start-up stops at its first file. The caller
    // sees nothing, because his terminal is not known yet, and NODE.DAB has not been opened.
    EXPECT_EQ(start_fails(), 1);
    EXPECT_EQ(fake.std_out,
              "Can't open " + root + "\\NODE1\\XTRN.DAT\r\n" +
                  sysop_line("the drop file", root + "\\NODE1\\XTRN.DAT", dir / "BBS/NODE1/XTRN.DAT",
                             "in the node directory that KBBSNODE names", "does not exist",
                             "let the BBS write it there before it starts the door, or set KBBSNODE to the node's "
                             "directory (SYSOP.DOC 10.1)"));
    EXPECT_EQ(fake.out, "");
    EXPECT_EQ(nodefile, -1);
}

TEST_F(SessionTest, UnreadableIntrkbbsDat)
{
    write_file(dir / "BBS/NODE1/XTRN.DAT", xtrn_dat.bytes());
    write_file(dir / "BBS/NODE1/INTRKBBS.DAT", "1\r\n");
    // The file exists, but the fake host refuses to open it for lack of permission. This does not
    // depend on the account that runs the tests, whose number the expected text takes from
    // geteuid.
    fake.faults = {{host::FaultRule::FailOpen, "INTRKBBS.DAT", host::E_ACCES, -1}};
    EXPECT_EQ(start_fails(), 1);
    EXPECT_EQ(fake.std_out,
              "Can't open " + root + "\\NODE1\\INTRKBBS.DAT\n" +
                  sysop_line("the drop file", root + "\\NODE1\\INTRKBBS.DAT", dir / "BBS/NODE1/INTRKBBS.DAT", "",
                             "the door's account (uid " + std::to_string(::geteuid()) + ") may not open it",
                             "let that account read and write it (SYSOP.DOC 10.5)"));
    EXPECT_EQ(fake.out, "");
}

TEST_F(SessionTest, MissingNodeDab)
{
    // XTRN.DAT is in place here, so start-up gets as far as NODE.DAB, and the terminal is already
    // set up when it fails.
    std::filesystem::remove(dir / "BBS/CTRL/NODE.DAB");
    write_file(dir / "BBS/NODE1/XTRN.DAT", xtrn_dat.bytes());
    EXPECT_EQ(start_fails(), 1);
    // after attr(7) of step 6, for the caller
    EXPECT_EQ(fake.out, "\x1b[0m\r\n\aError opening " + root + "\\CTRL\\NODE.DAB\r\n");
    // The caller gets the short error and the sysop's explanation goes to standard output.
    EXPECT_EQ(fake.std_out,
              sysop_line("the node status file", root + "\\CTRL\\NODE.DAB", dir / "BBS/CTRL/NODE.DAB",
                         "named on line 5 of XTRN.DAT", "does not exist",
                         "let the BBS keep it in the control directory, a record of 15 bytes for "
                         "each node (SYSOP.DOC 10.3)"));
}

TEST_F(SessionTest, MissingNameDat)
{
    std::filesystem::remove(dir / "BBS/DATA/USER/NAME.DAT");
    write_file(dir / "BBS/NODE1/XTRN.DAT", xtrn_dat.bytes());
    EXPECT_EQ(start_fails(), 1);
    // Here, unlike with NODE.DAB, both the short error and the explanation go to standard output,
    // and the caller receives no more than the attribute reset.
    EXPECT_EQ(fake.std_out,
              "\r\n\aError opening " + root + "\\DATA\\USER\\NAME.DAT\r\n" +
                  sysop_line("the user-name file", root + "\\DATA\\USER\\NAME.DAT", dir / "BBS/DATA/USER/NAME.DAT",
                             "named on line 6 of XTRN.DAT", "does not exist",
                             "let the BBS keep USER/NAME.DAT in the data directory (SYSOP.DOC 10.4)"));
    EXPECT_EQ(fake.out, "\x1b[0m");
}

// ---- NAME.DAT layout ----------------------------------------------------------------

TEST_F(SessionTest, NameWidthFromTheFirstRecord)
{
    // A record is the name padded to its width plus CR and LF, so 25 characters make 27 bytes. The
    // CR at offset 25 is enough to recognise that width, even when the file is cut right after it.
    // Files too short to reach it, including an empty one, count as 30 wide.
    const std::pair<std::string, int> cases[] = {
        {name_dat({"Ann", "Bob"}, 25), 25},
        {name_dat({"Ann", "Bob"}, 30), 30},
        {name_dat({"Ann"}, 25), 25},  // exactly one 27-byte record
        {name_dat({"Ann"}, 25).substr(0, 26), 25},  // cut after the CR
        {"Ann\3\3\3\3\3", 30},  // too short to tell
        {"", 30},
    };
    for (const auto& [bytes, width] : cases) {
        mxtest::reset_kit();
        std::snprintf(node_dir, sizeof node_dir, "%s\\NODE1\\", root.c_str());
        write_file(dir / "BBS/DATA/USER/NAME.DAT", bytes);
        start();
        // The file size identifies the row in a failure, as the contents would not print well.
        EXPECT_EQ(name_len, width) << bytes.size() << " bytes";
    }
}

}  // namespace
