// The standard drop files into the session data: each format's lines, the
// defaults of what it does not carry, names in UTF-8 and too long, the
// settings of the command line, and the node data the door keeps itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs/drop_files.h"
#include "bbs/name_dat.h"
#include "bbs/node_record.h"
#include "platform/fake_host.h"
#include "sdk/common/internal.h"
#include "sdk/quaykit.h"
#include "tests/sdk/bbs_files_helper.h"
#include "tests/support/exit_code.h"
#include "tests/support/kit_reset.h"

namespace {

using bbs::DropCaller;
using bbs::DropFormat;

class DropFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quaykit_reset();
        std::filesystem::create_directories(dir / "node3");
        std::filesystem::create_directories(dir / "chat");
    }
    void TearDown() override { mxtest::reset_kit(); }

    // The door started with these arguments and a drop file of `lines`.
    void start(const std::string& name, const std::vector<std::string>& lines, std::vector<std::string> args = {})
    {
        mxtest::write_file(dir / ("node3/" + name), bbs::crlf_lines(lines));
        args.insert(args.begin(), "murmurex");
        args.push_back(dir / ("node3/" + name));
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        ASSERT_EQ(door_command_line(static_cast<int>(argv.size()), argv.data()), -1);
        initdata();
    }
    host::FakeHost fake;
    bbs_files::TempDir dir;
};

TEST_F(DropFileTest, EachFormatFillsTheSessionData)
{
    DropCaller c;
    c.name = "Ann";
    c.number = 7;
    c.level = 300;  // a sysop: the highest on the door's scale
    c.node = 3;
    c.minutes = 2000;  // beyond what timeleft holds
    c.ansi = true;
    c.local = false;
    struct Case {
        DropFormat format;
        std::uint16_t number;
        const char* realname;
        std::uint32_t rate;
    } const cases[] = {
        {DropFormat::Door32, 7, "Ann Real", 38400},
        {DropFormat::DoorSys, 7, "Ann Real", 38400},
        {DropFormat::Dorinfo, 0, "Ann", 38400},  // its number comes from the name file
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(bbs::drop_name(k.format, 3));
        quaykit_reset();
        start(bbs::drop_name(k.format, 3), bbs::drop_lines(k.format, c));
        EXPECT_STREQ(user_name, "Ann");
        EXPECT_STREQ(user_realname, k.realname);
        EXPECT_EQ(user_number, k.number);
        EXPECT_EQ(user_level, 127);
        EXPECT_EQ(timeleft, 65535);
        EXPECT_EQ(user_misc, UM_ANSI | UM_COLOR);
        EXPECT_EQ(node_num, 3);
        EXPECT_EQ(sys_nodes, 255);
        EXPECT_EQ(com_port, 1);
        EXPECT_EQ(com_rate, k.rate);
        EXPECT_EQ(user_rows, 24);
        EXPECT_EQ(sysop_level, 90);
        EXPECT_EQ(node_dir, dir / "node3/");
        EXPECT_STREQ(ctrl_dir, "");  // the node data's directory comes with keep_node_data
        EXPECT_EQ(nodefile, -1);
        EXPECT_EQ(fake.line, host::CallerLine::StandardOutput);
        EXPECT_EQ(fake.take_out(), "\x1b[0m");  // attr(7), as for XTRN.DAT
    }
}

// The lines each format carries beside the table's: what they become, and
// the defaults of a local caller without ANSI (the screen's rows those of
// the caller's terminal where it tells them).
TEST_F(DropFileTest, LinesAndDefaults)
{
    DropCaller c;
    c.name = "Bob";
    c.number = 2;
    c.minutes = 10;
    fake.rows = 50;  // the caller's terminal, which DOOR32.SYS does not describe
    start("Door32.Sys", bbs::door32_lines(c), {"--sysop-level", "100", "--nodes=8"});
    EXPECT_EQ(user_rows, 50);
    EXPECT_EQ(timeleft, 600);
    EXPECT_EQ(user_misc, 0);
    EXPECT_EQ(com_port, 0);
    EXPECT_EQ(sysop_level, 90);  // the door's scale (the level was put on it)
    EXPECT_EQ(user_level, 20);
    EXPECT_EQ(sys_nodes, 8);
    EXPECT_EQ(user_sex, 0);  // no format carries it
    EXPECT_EQ(fake.line, host::CallerLine::StandardOutput);

    quaykit_reset();
    std::vector<std::string> door_sys = bbs::door_sys_lines(c);
    door_sys[17] = "90";  // line 18, the seconds left: exact
    door_sys[20] = "40";  // line 21, the screen's length
    door_sys.resize(31);  // the short form: no alias on line 36
    start("door.sys", door_sys);
    EXPECT_EQ(timeleft, 90);
    EXPECT_EQ(user_rows, 40);  // the drop file's
    fake.rows = 0;
    EXPECT_STREQ(user_name, "Bob Real");
    EXPECT_STREQ(user_location, "Springfield");
    EXPECT_STREQ(sys_op, "");

    quaykit_reset();
    std::vector<std::string> dorinfo = bbs::dorinfo_lines(c);
    dorinfo[6] = "Bob";
    dorinfo[7] = "Smith";
    dorinfo[9] = "2";  // ANSI, as some BBS programs write it
    start("dorinfo12.def", dorinfo);
    EXPECT_STREQ(user_name, "Bob Smith");
    EXPECT_STREQ(sys_name, "Fixture BBS");
    EXPECT_STREQ(sys_op, "The Sysop");
    EXPECT_EQ(user_misc, UM_ANSI | UM_COLOR);
    EXPECT_EQ(node_num, 12);
    quaykit_reset();
    start("DORINFO.DEF", bbs::dorinfo_lines(c));
    EXPECT_EQ(node_num, 1);
}

// Each BBS program counts levels its own way: the caller's level goes onto
// the door's scale (a sysop 90 to 127, anyone else below 90), so that every
// copy and every presence file agree on who is a sysop.
TEST_F(DropFileTest, TheSysopLevelOfTheBbsProgram)
{
    struct Case {
        const char* setting;  // --sysop-level; empty: none
        int level;
        int own;
    } const cases[] = {
        {"", 50, 50},   {"", 90, 90},   {"", 127, 127},    {"", 255, 127},       {"255", 254, 89}, {"255", 255, 127},
        {"20", 30, 90}, {"20", 19, 19}, {"1000", 999, 89}, {"1000", 60000, 127}, {"0", 0, 90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.setting) + " " + std::to_string(k.level));
        quaykit_reset();
        DropCaller c;
        c.name = "Ann";
        c.number = 1;
        c.level = k.level;
        std::vector<std::string> args;
        if (*k.setting) args = {"--sysop-level", k.setting};
        start("DOOR32.SYS", bbs::door32_lines(c), args);
        EXPECT_EQ(user_level, k.own);
        EXPECT_EQ(user_is_sysop(), k.own >= 90);
        EXPECT_EQ(sysop_level, 90);
    }
}

// A name the BBS wrote in UTF-8 is kept in CP437; one in CP437 stays as it
// is; a long one is cut to 25 characters; a byte-order mark is no part of
// line 1; an empty alias gives the real name.
TEST_F(DropFileTest, Names)
{
    struct Case {
        const char* what;
        std::string real, alias, name;
    } const cases[] = {
        {"UTF-8", "", "J\xC3\xB6rg M\xC3\xBCller", "J\x94rg M\x81ller"},
        {"CP437", "", "J\x94rg", "J\x94rg"},
        {"long", "", "Abcdefghij Klmnopqrst Uvwxyz", "Abcdefghij Klmnopqrst Uvw"},
        {"no alias", "Real Name", "", "Real Name"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        quaykit_reset();
        DropCaller c;
        c.name = k.alias;
        c.number = 1;
        std::vector<std::string> lines = bbs::door32_lines(c);
        lines[5] = k.real;
        start("DOOR32.SYS", lines);
        EXPECT_STREQ(user_name, k.name.c_str());
    }
    quaykit_reset();
    DropCaller c;
    c.name = "Ann";
    std::vector<std::string> lines = bbs::dorinfo_lines(c);
    lines[0] = "\xEF\xBB\xBF" + lines[0];
    start("DORINFO1.DEF", lines);
    EXPECT_STREQ(sys_name, "Fixture BBS");
}

// A telnet caller whose handle is an open socket of the door's process is
// on that socket; a handle that is none leaves the caller on standard
// input and output.
TEST_F(DropFileTest, TheTelnetSocketOfDoor32)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    DropCaller c;
    c.name = "Ann";
    c.number = 1;
    c.local = false;
    c.handle = sv[1];
    start("DOOR32.SYS", bbs::door32_lines(c));
    EXPECT_EQ(fake.line, host::CallerLine::Socket);
    EXPECT_EQ(fake.line_fd, sv[1]);
    EXPECT_EQ(com_port, 1);
    ::close(sv[0]);
    ::close(sv[1]);
    quaykit_reset();
    fake.line = host::CallerLine::Descriptor2;
    start("DOOR32.SYS", bbs::door32_lines(c));  // the descriptor is closed now
    EXPECT_EQ(fake.line, host::CallerLine::StandardOutput);
}

// The node data the door keeps: NODE.DAB with a record for every node, the
// name file, MSGS; this node's record set and reset; the caller's number
// found or written.
TEST_F(DropFileTest, TheNodeDataOfTheDoor)
{
    DropCaller c;
    c.name = "Ann";
    c.node = 3;
    start("DORINFO3.DEF", bbs::dorinfo_lines(c), {"--nodes=4"});
    const std::string chat = dir.dos("chat");
    keep_node_data(chat.c_str(), nullptr);
    EXPECT_EQ(ctrl_dir, chat + "\\");
    EXPECT_EQ(data_dir, chat + "\\");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "chat/MSGS"));
    EXPECT_EQ(mxtest::read_file(dir / "chat/USER/NAME.DAT"), bbs::name_dat({"Ann"}));
    EXPECT_EQ(user_number, 1);
    bbs::Record r;
    ASSERT_TRUE(bbs::read_record(dir / "chat/NODE.DAB", 3, r));
    EXPECT_EQ(r, (bbs::Record{3, 0, 17, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::filesystem::file_size(dir / "chat/NODE.DAB"), 4u * 15);
    end_node_data();
    ASSERT_TRUE(bbs::read_record(dir / "chat/NODE.DAB", 3, r));
    EXPECT_EQ(r, (bbs::Record{0, 0, 0, 0, 0, 0, 0, 0}));
    nclose(nodefile);
    nodefile = -1;

    // Bob comes with number 4 from DOOR32.SYS: records 2 and 3 are deleted
    // users until somebody has them; Ann, found again, keeps number 1; a
    // name that moved to another number leaves its old record.
    mxtest::write_file(dir / "chat/USER/NAME.DAT", bbs::name_dat({"Ann", "Bob"}));
    quaykit_reset();
    c.name = "Bob";
    c.number = 4;
    start("DOOR32.SYS", bbs::door32_lines(c), {"--nodes=6", "--node-data", dir.dos("chat")});
    keep_node_data("unused", nullptr);
    EXPECT_EQ(mxtest::read_file(dir / "chat/USER/NAME.DAT"), bbs::name_dat({"Ann", "", "", "Bob"}));
    EXPECT_EQ(std::filesystem::file_size(dir / "chat/NODE.DAB"), 6u * 15);
    ASSERT_TRUE(bbs::read_record(dir / "chat/NODE.DAB", 3, r));
    EXPECT_EQ(r, (bbs::Record{3, 0, 17, 4, 0, 0, 0, 0}));
    EXPECT_STREQ(username(4), "Bob");
    EXPECT_EQ(usernumber("bob"), 4u);
    EXPECT_EQ(usernumber("ann"), 1u);
    end_node_data();
}

// Where the node data cannot be kept: the sysop's line, exit code 1.
TEST_F(DropFileTest, ANodeDataDirectoryThatIsNotThere)
{
    DropCaller c;
    c.name = "Ann";
    c.number = 1;
    c.node = 3;
    const std::string missing = dir.dos("nowhere");
    start("DOOR32.SYS", bbs::door32_lines(c), {"--node-data=" + missing});
    EXPECT_EQ(mxtest::exit_code([&] { keep_node_data("unused", nullptr); }), 1);
    EXPECT_EQ(fake.std_out,
              "murmurex: the node data's directory " + sysop_path(missing) +
                  ", named by --node-data: does not exist; create it, writable by the door's account, "
                  "or name another (SYSOP.DOC 14.4)\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

}  // namespace

namespace {

// XTRN.DAT named on the command line: the same as KBBSNODE naming its
// directory, and the sysop's level of the command line taken as it is.
TEST_F(DropFileTest, XtrnDatOnTheCommandLine)
{
    for (const char* d : {"BBS/CTRL", "BBS/DATA/USER", "BBS/NODE1"}) std::filesystem::create_directories(dir / d);
    mxtest::write_file(dir / "BBS/CTRL/NODE.DAB", bbs::node_dab(4));
    mxtest::write_file(dir / "BBS/DATA/USER/NAME.DAT", bbs::name_dat({"Ann Example"}, 25));
    mxtest::write_file(dir / "BBS/NODE1/xtrn.dat", bbs_files::typical_xtrn("..\\CTRL", "..\\DATA\\").bytes());
    std::string prog = "murmurex", level = "--sysop-level=40", path = dir.dos("BBS") + "\\NODE1\\xtrn.dat";
    char* argv[] = {prog.data(), level.data(), path.data()};
    ASSERT_EQ(door_command_line(3, argv), -1);
    EXPECT_TRUE(drop_file_named());
    initdata();
    EXPECT_EQ(node_dir, dir.dos("BBS") + "\\NODE1\\");
    EXPECT_STREQ(user_name, "Ann Example");
    EXPECT_EQ(user_level, 50);
    EXPECT_EQ(sysop_level, 40);
    EXPECT_GE(nodefile, 0);
    EXPECT_EQ(fake.env["KBBSNODE"], node_dir);
    EXPECT_EQ(fake.line, host::CallerLine::Descriptor2);
    EXPECT_EQ(drop_file_argument(), "");
    keep_node_data("unused", nullptr);  // the BBS keeps its own
    EXPECT_FALSE(std::filesystem::exists(dir / "unused"));
}

}  // namespace

namespace {

// An XTRN.DAT named on the command line that is not there: the line says
// where it was named.
TEST_F(DropFileTest, AMissingXtrnDatOnTheCommandLine)
{
    std::string prog = "murmurex", path = dir.dos("node3") + "\\XTRN.DAT";
    char* argv[] = {prog.data(), path.data()};
    ASSERT_EQ(door_command_line(2, argv), -1);
    EXPECT_EQ(mxtest::exit_code([] { initdata(); }), 1);
    EXPECT_EQ(fake.std_out,
              "Can't open " + path + "\r\nmurmurex: the drop file " + sysop_path(path) +
                  ", named on the door's command line: does not exist; let the BBS write it before it "
                  "starts the door (SYSOP.DOC 10.1)\r\n");
}

}  // namespace
