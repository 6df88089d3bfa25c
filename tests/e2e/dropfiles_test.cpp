// The door under today's other BBS programs: real copies started with the
// path of a DOOR32.SYS, DOOR.SYS or DORINFOn.DEF as their argument, the
// caller on standard output, on a BBS that has no KBBSNODE, XTRN.DAT,
// NODE.DAB or NAME.DAT anywhere: the door keeps the node data itself, in
// the shared directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bbs/drop_files.h"
#include "bbs/name_dat.h"
#include "tests/e2e/scenario_helper.h"

namespace fs = std::filesystem;
using bbs::DropCaller;
using bbs::DropFormat;
using bbs::Record;
using scenario::company;
using scenario::delivered;
using scenario::greeting;

namespace {

// "w" for a caller without ANSI: the node's own line, the others in use.
std::string listing(const std::vector<std::string>& lines)
{
    std::string s = "w\r\n";
    for (const std::string& l : lines) s += l + "\r\n";
    if (lines.size() < 2) s += "No other active nodes.\r\n";
    return s + ":";
}

std::string chatting(int node, const std::string& name)
{
    return "Node " + std::string(node < 10 ? " " : "") + std::to_string(node) + ": " + name +
        " in multinode global chat channel locally";
}

// Every file below a directory with its bytes: what a failed start must
// leave as it was.
std::map<std::string, std::string> tree(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        files[rel] = e.is_directory() ? "<dir>" : mxtest::read_file(e.path().string()).value_or("<unreadable>");
    }
    return files;
}

// A BBS of nothing but the node directories, the chat's home directory and
// its shared directory.
class StandardBbs {
public:
    StandardBbs() : b({}, std::vector<bbs::NodeConf>(3))
    {
        fs::remove_all(b.ctrl);
        fs::remove_all(b.data);
    }

    std::string drop_path(DropFormat f, int node) const { return b.node_dir(node) + bbs::drop_name(f, node); }

    void write_drop(DropFormat f, const DropCaller& c, const std::vector<std::string>& lines) const
    {
        mxtest::write_file(drop_path(f, c.node), bbs::crlf_lines(lines));
    }

    // How the BBS program starts the door for a caller: the drop file's path
    // as the argument, the caller's terminal on standard input and output.
    bbs::Start start(const std::vector<std::string>& args) const
    {
        bbs::Start how;
        how.line = bbs::Line::Pty;
        how.args = args;
        how.no_kbbsnode = true;
        how.caller_on_stdout = true;
        return how;
    }

    std::unique_ptr<bbs::Node> call(DropFormat f, const DropCaller& c)
    {
        write_drop(f, c, bbs::drop_lines(f, c));
        bbs::Start how = start({drop_path(f, c.node)});
        how.out_path = log(c.node);
        return std::make_unique<bbs::Node>(b, c.node, how);
    }

    std::string log(int node) const { return b.root + "/out/node" + std::to_string(node) + ".stderr"; }

    std::string node_dab() const { return b.shared + "/NODE.DAB"; }
    Record record(int n) const
    {
        Record r;
        if (!bbs::read_record(node_dab(), n, r)) ADD_FAILURE() << "NODE.DAB has no record " << n;
        return r;
    }
    static Record in_chat(int user) { return {3, 0, 17, static_cast<std::uint16_t>(user), 0, 0, 0, 0}; }
    static Record waiting() { return {0, 0, 0, 0, 0, 0, 0, 0}; }

    bbs::Bbs b;
};

class Standard : public ::testing::TestWithParam<DropFormat>, public StandardBbs {
protected:
    DropCaller caller(const std::string& name, int number, int node)
    {
        DropCaller c;
        c.name = name;
        c.number = number;
        c.node = node;
        return c;
    }
    std::unique_ptr<bbs::Node> enter(const std::string& name, int number, int node,
                                     const std::vector<std::string>& present)
    {
        auto n = call(GetParam(), caller(name, number, node));
        EXPECT_TRUE(n->next_is(greeting(company(present))));
        return n;
    }
};

}  // namespace

TEST_P(Standard, TwoCallersMeetTalkWhisperAndPageAndLeaveNothing)
{
    auto ann = enter("Ann", 1, 1, {});
    auto bob = enter("Bob", 2, 2, {"Ann"});
    EXPECT_TRUE(ann->next_is(delivered("Bob has entered.\r\n")));
    EXPECT_EQ(record(1), in_chat(1));
    EXPECT_EQ(record(2), in_chat(2));
    EXPECT_EQ(mxtest::read_file(b.shared + "/USER/NAME.DAT"), bbs::name_dat({"Ann", "Bob"}));

    ann->type("w\r");
    EXPECT_TRUE(ann->next_is(listing({chatting(1, "Ann"), chatting(2, "Bob")})));
    ann->type("hello\r");
    EXPECT_TRUE(ann->next_is("hello\r\n-- Message Sent --\r\n:"));
    EXPECT_TRUE(bob->next_is(delivered("From Ann: hello\r\n")));
    bob->type("/ann psst\r");
    EXPECT_TRUE(bob->next_is("/ann psst\r\n-- Message Sent Only To Ann --\r\n:"));
    EXPECT_TRUE(ann->next_is(delivered("From Bob (whispered to you): psst\r\n")));
    ann->type("p\r");
    EXPECT_TRUE(ann->expect("Number of node to send message to, All, or Quit [2]: "));
    ann->type("2\r");
    EXPECT_TRUE(ann->expect("Message: "));
    ann->type("ring ring\r");
    EXPECT_TRUE(bob->expect("\r\n\aNode  1: Ann sent you a message:\r\nring ring\r\n:"));

    ann->type("x\r");
    EXPECT_EQ(ann->wait_exit(), 0);
    EXPECT_TRUE(bob->expect(delivered("Ann has left.\r\n")));
    bob->type("x\r");
    EXPECT_EQ(bob->wait_exit(), 0);
    EXPECT_EQ(record(1), waiting());
    EXPECT_EQ(record(2), waiting());
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_TRUE(b.presence_files(2).empty());

    // Later, a third caller on node 1 is alone; Ann keeps her number.
    auto cid = enter("Cid", 3, 1, {});
    cid->type("w\r");
    EXPECT_TRUE(cid->next_is(listing({chatting(1, "Cid")})));
    cid->type("x\r");
    EXPECT_EQ(cid->wait_exit(), 0);
    auto again = enter("Ann", 1, 2, {});
    EXPECT_EQ(record(2), in_chat(1));
    EXPECT_EQ(mxtest::read_file(b.shared + "/USER/NAME.DAT"), bbs::name_dat({"Ann", "Bob", "Cid"}));
    again->type("x\r");
    EXPECT_EQ(again->wait_exit(), 0);
    EXPECT_EQ(mxtest::read_file(log(1)).value_or(""), "");
    EXPECT_EQ(mxtest::read_file(log(2)).value_or(""), "");
}

// Bob's door is killed: nobody resets his record.  The next door to start,
// on any node, finds the record stale and clears it with what his visit
// left in the channels; Ann and Cid do not see him any more.
TEST_P(Standard, AKilledCallerIsClearedByTheNextStart)
{
    auto ann = enter("Ann", 1, 1, {});
    auto bob = enter("Bob", 2, 2, {"Ann"});
    EXPECT_TRUE(ann->next_is(delivered("Bob has entered.\r\n")));
    bob->signal(SIGKILL);
    EXPECT_EQ(bob->wait_exit(), -1);
    EXPECT_EQ(record(2), in_chat(2));
    EXPECT_EQ(b.presence_files(2).size(), 1u);

    auto cid = enter("Cid", 3, 3, {"Ann"});
    EXPECT_EQ(record(2), waiting());
    EXPECT_TRUE(b.presence_files(2).empty());
    EXPECT_TRUE(ann->next_is(delivered("Cid has entered.\r\n")));
    ann->type("w\r");
    EXPECT_TRUE(ann->next_is(listing({chatting(1, "Ann"), chatting(3, "Cid")})));
}

// A BBS program whose sysops have level 255 (--sysop-level 255): Cid is a
// sysop on every copy, and gets a copy of the whisper from Ann to Bob; his
// presence file holds the door's own level for a sysop.
TEST(StandardSysop, TheSysopLevelOfTheBbsProgram)
{
    StandardBbs s;
    std::vector<std::unique_ptr<bbs::Node>> n;
    std::vector<std::string> present;
    const std::vector<std::pair<std::string, int>> callers = {{"Ann", 100}, {"Bob", 20}, {"Cid", 255}};
    for (int i = 0; i < 3; ++i) {
        DropCaller c;
        c.name = callers[static_cast<std::size_t>(i)].first;
        c.level = callers[static_cast<std::size_t>(i)].second;
        c.number = c.node = i + 1;
        s.write_drop(DropFormat::Door32, c, bbs::door32_lines(c));
        bbs::Start how = s.start({"--sysop-level", "255", s.drop_path(DropFormat::Door32, c.node)});
        how.out_path = s.log(c.node);
        n.push_back(std::make_unique<bbs::Node>(s.b, c.node, how));
        ASSERT_TRUE(n.back()->next_is(greeting(company(present))));
        for (int k = 0; k < i; ++k)
            ASSERT_TRUE(n[static_cast<std::size_t>(k)]->next_is(delivered(c.name + " has entered.\r\n")));
        present.push_back(c.name);
    }
    EXPECT_EQ(mxtest::read_file(s.b.shared + "/ON.1"), "Ann\r\n89");
    EXPECT_EQ(mxtest::read_file(s.b.shared + "/ON.3"), "Cid\r\n127");
    n[0]->type("/bob psst\r");
    EXPECT_TRUE(n[1]->next_is(delivered("From Ann (whispered to you): psst\r\n")));
    EXPECT_TRUE(n[2]->next_is(delivered("From Ann (whispered to Bob): psst\r\n")));
}

// The BBS program starts the next caller's door on a node while the last
// caller's is still leaving: the new door waits for it, then takes the node
// (the old one's reset of the record comes first).
TEST(StandardNode, ANewDoorWaitsForTheNodesLastOne)
{
    StandardBbs s;
    DropCaller ann;
    ann.name = "Ann";
    ann.number = 1;
    auto first = s.call(DropFormat::Door32, ann);
    ASSERT_TRUE(first->next_is(greeting(company({}))));
    DropCaller bob;
    bob.name = "Bob";
    bob.number = 2;
    auto second = s.call(DropFormat::Door32, bob);
    EXPECT_TRUE(second->next_is("\x0cMurmurex v1.4 written using Quaykit v2.41.\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(second->pending(), "");  // it waits for the node
    first->type("x\r");
    EXPECT_EQ(first->wait_exit(), 0);
    EXPECT_TRUE(second->expect("Type \"?\" if you need help.\r\n:"));
    EXPECT_EQ(s.record(1), StandardBbs::in_chat(2));
}

// However the visit ends, the door resets its record and leaves no presence
// file: the exit command, the end of the input, a hang-up, a termination
// request, the time used up.
TEST(StandardEnds, EveryEndResetsTheRecord)
{
    struct Case {
        const char* what;
        int minutes;
        void (*end)(bbs::Node&);
        const char* last;  // what the caller is shown last
    } const cases[] = {
        {"exit", 60, [](bbs::Node& n) { n.type("x\r"); }, "x\r\n"},
        {"end of input", 60, [](bbs::Node& n) { n.close_input(); }, ""},
        {"SIGHUP", 60, [](bbs::Node& n) { n.signal(SIGHUP); }, ""},
        {"SIGTERM", 60, [](bbs::Node& n) { n.signal(SIGTERM); }, ""},
        {"time used up", 0, [](bbs::Node&) {}, "\nTime's up.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandardBbs s;
        DropCaller ann;
        ann.name = "Ann";
        ann.number = 1;
        ann.minutes = c.minutes;
        auto a1 = s.call(DropFormat::Door32, ann);
        ASSERT_TRUE(a1->next_is(greeting(company({}))));
        EXPECT_EQ(s.record(1), StandardBbs::in_chat(1));
        c.end(*a1);
        EXPECT_EQ(a1->wait_exit(), 0);
        EXPECT_EQ(a1->pending(), c.last);
        EXPECT_EQ(s.record(1), StandardBbs::waiting());
        EXPECT_TRUE(s.b.presence_files(1).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Standard,
                         ::testing::Values(DropFormat::Door32, DropFormat::DoorSys, DropFormat::Dorinfo),
                         [](const ::testing::TestParamInfo<DropFormat>& i) {
                             return std::string(i.param == DropFormat::Door32        ? "Door32"
                                                    : i.param == DropFormat::DoorSys ? "DoorSys"
                                                                                     : "Dorinfo");
                         });

// A drop file the door cannot work with: one line for the sysop (on
// descriptor 2: the caller is on standard output) that names the file, the
// line, what is wrong and what to do; one plain line for the caller; exit
// code 1; and nothing created or changed anywhere below the BBS.
TEST(BadDropFile, IsToldToTheSysopAndTouchesNothing)
{
    struct Case {
        const char* what;
        DropFormat format;
        std::vector<std::string> lines;  // empty: no file
        std::vector<std::string> args;  // before the drop file's path
        std::string file;  // the file's name when it is not the format's own
        std::string says;  // the sysop's line after "murmurex: the drop file PATH"
    };
    DropCaller ann;
    ann.name = "Ann";
    ann.number = 1;
    const std::vector<std::string> door32 = bbs::door32_lines(ann);
    auto with = [](std::vector<std::string> l, std::size_t line, const std::string& text) {
        l[line - 1] = text;
        return l;
    };
    auto cut = [](std::vector<std::string> l, std::size_t lines) {
        l.resize(lines);
        return l;
    };
    const std::string whole32 = "let the BBS write the whole DOOR32.SYS (SYSOP.DOC 14.2)";
    const std::vector<Case> cases = {
        {"missing",
         DropFormat::Door32,
         {},
         {},
         "",
         ": does not exist; let the BBS write it before it starts the door, and give the door its full path "
         "(SYSOP.DOC 14.1)"},
        {"a directory",
         DropFormat::DoorSys,
         {},
         {},
         "door.sys/",
         ": is a directory, not a file; let the BBS write the drop file there (SYSOP.DOC 14.1)"},
        {"short",
         DropFormat::Door32,
         cut(door32, 8),
         {},
         "",
         ", line 9: the file ends after line 8, before the minutes left; " + whole32},
        {"empty",
         DropFormat::Dorinfo,
         {},
         {},
         "DORINFO1.DEF",
         ", line 1: the file is empty, without the BBS's name; let the BBS write the whole DORINFO*.DEF "
         "(SYSOP.DOC 14.2)"},
        {"level not a number",
         DropFormat::DoorSys,
         with(bbs::door_sys_lines(ann), 15, "high"),
         {},
         "",
         ", line 15: \"high\" is not a number, the caller's security level; let the BBS write the caller's "
         "security level there as a number (SYSOP.DOC 14.2)"},
        {"user number too large",
         DropFormat::Door32,
         with(door32, 5, "70000"),
         {},
         "",
         ", line 5: the user's record number 70000 is beyond 65535; the door takes the user's record number up "
         "to 65535 (SYSOP.DOC 14.2)"},
        {"node 0",
         DropFormat::Door32,
         with(door32, 11, "0"),
         {},
         "",
         ", line 11: node 0 is not one of the nodes 1 to 255; let the BBS write the node's number there, from 1 "
         "up, or raise --nodes (SYSOP.DOC 14.3)"},
        {"node beyond --nodes",
         DropFormat::DoorSys,
         with(bbs::door_sys_lines(ann), 4, "3"),
         {"--nodes=2"},
         "",
         ", line 4: node 3 is not one of the nodes 1 to 2; let the BBS write the node's number there, from 1 up, "
         "or raise --nodes (SYSOP.DOC 14.3)"},
        {"node 0 in the name",
         DropFormat::Dorinfo,
         bbs::dorinfo_lines(ann),
         {},
         "DORINFO0.DEF",
         ", the node number in its name: node 0 is not one of the nodes 1 to 255; let the BBS write the node's "
         "number there, from 1 up, or raise --nodes (SYSOP.DOC 14.3)"},
        {"empty name",
         DropFormat::Dorinfo,
         with(bbs::dorinfo_lines(ann), 7, "  "),
         {},
         "",
         ", lines 7 and 8: the caller's name is empty; let the BBS write the caller's name there (SYSOP.DOC 14.2)"},
        {"empty name and alias",
         DropFormat::Door32,
         with(with(door32, 6, ""), 7, ""),
         {},
         "",
         ", lines 6 and 7: the caller's name is empty; let the BBS write the caller's name there (SYSOP.DOC 14.2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandardBbs s;
        std::string name = c.file.empty() ? bbs::drop_name(c.format, 1) : c.file;
        if (name.back() == '/') {
            name.pop_back();
            fs::create_directory(s.b.node_dir(1) + name);
        }
        const std::string path = s.b.node_dir(1) + name;
        if (!c.lines.empty() || c.file == "DORINFO1.DEF") mxtest::write_file(path, bbs::crlf_lines(c.lines));
        const auto before = tree(s.b.root);
        bbs::Start how = s.start(c.args);
        how.line = bbs::Line::Pipes;
        how.args.push_back(path);
        how.out_path = s.log(1);
        bbs::Node door(s.b, 1, how);
        EXPECT_EQ(door.wait_exit(), 1);
        EXPECT_EQ(door.output(), "\r\nSorry, the chat cannot start on this node. Please tell the sysop.\r\n");
        EXPECT_EQ(mxtest::read_file(s.log(1)).value_or(""), "murmurex: the drop file " + path + c.says + "\r\n");
        fs::remove(s.log(1));
        EXPECT_EQ(tree(s.b.root), before);
    }
}

// What the command line holds beside the drop file must make sense too.
TEST(BadDropFile, ArgumentsThatAreNotRightAreEachNamed)
{
    StandardBbs s;
    const std::string path = s.b.node_dir(1) + "CHAIN.TXT";
    mxtest::write_file(path, "Ann\r\n");
    const auto before = tree(s.b.root);
    bbs::Start how = s.start({"--sysop-level=high", "--colour", path, "--node-data="});
    how.line = bbs::Line::Pipes;
    how.out_path = s.log(1);
    bbs::Node door(s.b, 1, how);
    EXPECT_EQ(door.wait_exit(), 1);
    const std::string fix = "; murmurex --help shows the command line (SYSOP.DOC 14.1)\r\n";
    EXPECT_EQ(mxtest::read_file(s.log(1)),
              "murmurex: the option --sysop-level=high: is no level from 0 to 65535" + fix +
                  "murmurex: the option --colour: is none of --sysop-level, --nodes, --node-data" + fix +
                  "murmurex: the option --node-data=: names no directory" + fix + "murmurex: the drop file " + path +
                  ": its name is none of DOOR32.SYS, DOOR.SYS, DORINFOn.DEF and XTRN.DAT" + fix);
    fs::remove(s.log(1));
    EXPECT_EQ(tree(s.b.root), before);
}

// DOOR32.SYS of a telnet caller: the door talks through the socket whose
// handle line 2 names, with standard input and output closed.  The
// protocol's commands typed in the middle of a line are no part of it, IAC
// IAC is the byte 0xFF (which goes back doubled), and the socket's close is
// the hang-up.
TEST(Door32Socket, TheCallerOnATelnetSocket)
{
    StandardBbs s;
    DropCaller bob;
    bob.name = "Bob";
    bob.number = 2;
    bob.node = 2;
    auto b2 = s.call(DropFormat::Door32, bob);
    ASSERT_TRUE(b2->next_is(greeting(company({}))));

    DropCaller ann;
    ann.name = "Ann";
    ann.number = 1;
    ann.local = false;
    ann.handle = 5;
    s.write_drop(DropFormat::Door32, ann, bbs::door32_lines(ann));
    bbs::Start how = s.start({s.drop_path(DropFormat::Door32, 1)});
    how.socket_fd = 5;
    how.out_path = s.log(1);
    bbs::Node a1(s.b, 1, how);
    ASSERT_TRUE(a1.next_is(greeting(company({"Bob"}))));
    EXPECT_TRUE(b2->next_is(delivered("Ann has entered.\r\n")));
    EXPECT_EQ(s.record(1), (Record{3, 0, 17, 1, 38400, 0, 0, 0}));

    a1.type("he\xff\xfb\x1fl");
    a1.type(std::string("lo\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0 \xff\xff!\xff\xf1\r\0", 20));
    EXPECT_TRUE(a1.next_is("hello \xff\xff!\r\n-- Message Sent --\r\n:"));
    EXPECT_TRUE(b2->next_is(delivered("From Ann: hello \xff!\r\n")));

    a1.close_input();
    EXPECT_EQ(a1.wait_exit(), 0);
    EXPECT_TRUE(b2->next_is(delivered("Ann has left.\r\n")));
    EXPECT_EQ(s.record(1), StandardBbs::waiting());
    EXPECT_TRUE(s.b.presence_files(1).empty());
    EXPECT_EQ(mxtest::read_file(s.log(1)).value_or(""), "");
}

namespace {

// A game that writes down its arguments and the node directory it was
// told of.
std::string recording_game(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    mxtest::write_file(dir + "/rec.sh",
                       "#!/bin/sh\nprintf '%s|' \"$@\" > " + dir + "/args\necho \"$KBBSNODE\" > " + dir +
                           "/kbbsnode\n");
    ::chmod((dir + "/rec.sh").c_str(), 0755);
    std::string dos = "C:" + dir + "/rec.sh";
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

}  // namespace

// A game started from the chat gets the drop file the door got: the path of
// a standard one as its last argument; under an XTRN.DAT given as the
// argument, KBBSNODE names its directory, as when the BBS had set it.
TEST(DropFileGames, AGameGetsTheDoorsDropFile)
{
    StandardBbs s;
    const std::string dir = s.b.root + "/games";
    s.b.write_home("GAMES.DAT", recording_game(dir) + " one *\r\nRecorder\r\n");
    DropCaller ann;
    ann.name = "Ann";
    ann.number = 1;
    auto a1 = s.call(DropFormat::DoorSys, ann);
    ASSERT_TRUE(a1->next_is(greeting(company({}))));
    a1->type("g\r1\r");
    ASSERT_TRUE(a1->expect("Selection: 1\r\n:"));
    EXPECT_EQ(mxtest::read_file(dir + "/args"), "one|1|" + s.drop_path(DropFormat::DoorSys, 1) + "|");
    EXPECT_EQ(mxtest::read_file(dir + "/kbbsnode"), "\n");
    a1->type("x\r");
    EXPECT_EQ(a1->wait_exit(), 0);

    bbs::Bbs b(scenario::callers(), scenario::plain_nodes(1));
    b.write_home("GAMES.DAT", recording_game(dir) + " one *\r\nRecorder\r\n");
    bbs::Start how;
    how.args = {b.node_dir(1) + "XTRN.DAT"};
    how.no_kbbsnode = true;
    bbs::Node n1(b, 1, how);
    ASSERT_TRUE(n1.next_is(greeting(company({}))));
    n1.type("g\r1\r");
    ASSERT_TRUE(n1.expect("Selection: 1\r\n:"));
    EXPECT_EQ(mxtest::read_file(dir + "/args"), "one|1|");
    EXPECT_EQ(mxtest::read_file(dir + "/kbbsnode"), b.node_dir(1) + "\n");
    n1.type("x\r");
    EXPECT_EQ(n1.wait_exit(), 0);
    EXPECT_EQ(b.record(1).status, 3);  // the BBS's NODE.DAB: the BBS resets it, not the door
}
