// Two callers by telnet through the distribution's front end, as SYSOP.DOC
// wires it: inetd starts the real telnetd for each connection on the
// loopback, telnetd starts murmurex-login on the caller's terminal, and the
// front end logs the caller in, gives a free node, writes its drop file and
// NODE.DAB record and runs the door.  Ann and Bob chat, Bob sees Ann listed
// as a caller on a line, Ann hangs up, calls again and has her door killed;
// each time her node is waiting for a call again afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bbs/temp_dir.h"
#include "tests/e2e/scenario_helper.h"
#include "tests/e2e/telnet_helper.h"

namespace fs = std::filesystem;

namespace {

const char TELNETD[] = "/usr/sbin/telnetd";
const char INETD[] = "/usr/sbin/inetutils-inetd";

bool waiting_for_a_call(const bbs::Bbs& b, int n)
{
    bbs::Record waiting{};
    waiting.status = 0;
    return b.record(n) == waiting;
}

// The door of a node: a process of the chat whose KBBSNODE names the node.
pid_t door_of(const bbs::Bbs& b, int n)
{
    const std::string want = "KBBSNODE=" + b.node_dir(n);
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) != fs::path(MX_BIN_DIR) / "murmurex") continue;
        std::ifstream env(e.path() / "environ");
        for (std::string var; std::getline(env, var, '\0');)
            if (var == want) return static_cast<pid_t>(std::stol(pid));
    }
    return -1;
}

// A caller's call: the front end's questions, then the door's greeting.
::testing::AssertionResult log_in(telnet::Client& c, const std::string& name, const std::string& password)
{
    auto r = c.expect("Name: ");
    if (!r) return r;
    c.type(name + "\r");
    if (!(r = c.expect("Password: "))) return r;
    c.type(password + "\r");
    return c.expect("Type \"?\" if you need help.\r\n");
}

}  // namespace

TEST(FrontEnd, TwoTelnetCallersThroughTelnetdHangUpAndAKilledDoor)
{
    if (::geteuid() != 0 || !telnet::on_path(TELNETD) || !telnet::on_path(INETD) || !telnet::on_path("telnet") ||
        !telnet::on_path("perl") || !telnet::on_path("flock"))
        GTEST_SKIP() << "front-end test skipped: it needs root and Debian's inetutils-telnetd, inetutils-inetd and "
                        "telnet (./test installs them when run as root)";
    bbs::Bbs b(scenario::callers(), {bbs::NodeConf{}, bbs::NodeConf{}});  // both nodes waiting for a call
    const std::string login = b.home + "/murmurex-login";
    fs::copy_file(std::string(MX_SOURCE_DIR) + "/dist/murmurex-login", login);
    b.write_home("LOGIN.CFG", "DOOR=" + std::string(MX_BIN_DIR) + "/murmurex\nLOG=" + b.root + "/out/login.log\n");
    for (const auto& [name, level, password] :
         {std::tuple{"Ann", "90", "ann's pw"}, std::tuple{"Bob", "20", "bob pw"}}) {
        mxtest::Spawn add;
        add.argv = {login, "--add", name, level};
        add.out = mxtest::Stream::write_to(b.root + "/out/add.log");
        add.err = mxtest::Stream::as_out();
        const std::string typed = std::string(password) + "\n" + password + "\n";
        ASSERT_EQ(mxtest::run(add, typed).end.code, 0) << mxtest::read_file(b.root + "/out/add.log").value_or("");
    }
    EXPECT_EQ(mxtest::read_file(b.root + "/out/add.log"), "Bob is user 2 of the BBS, level 20, and may call.\n");
    const std::string users = b.read_home("LOGIN.DAT").value_or("");
    EXPECT_TRUE(users.starts_with("Ann:90:$6$")) << users;
    EXPECT_NE(users.find("\nBob:20:$6$"), std::string::npos) << users;
    // (Not "pw" alone: a hash of letters and digits may hold that by chance.)
    EXPECT_EQ(users.find("ann's pw"), std::string::npos) << "no password in the clear";
    EXPECT_EQ(users.find("bob pw"), std::string::npos) << "no password in the clear";

    // inetd's line for the front end as SYSOP.DOC gives it, on a loopback
    // port, for this account and this BBS's front end.
    const int port = telnet::free_port();
    ASSERT_GT(port, 0);
    std::string line;
    {
        std::ifstream doc(std::string(MX_SOURCE_DIR) + "/dist/SYSOP.DOC");
        for (std::string l; std::getline(doc, l);)
            if (l.find(" stream tcp nowait bbs /usr/sbin/telnetd ") != std::string::npos) line = l;
    }
    const std::string documented = "    23 stream tcp nowait bbs /usr/sbin/telnetd telnetd -h -E "
                                   "/srv/bbs/xtrn/murmurex/murmurex-login";
    ASSERT_EQ(line, documented) << "SYSOP.DOC's inetd line";
    line = line.substr(4);
    line.replace(0, 2, "127.0.0.1:" + std::to_string(port));
    line.replace(line.find(" bbs "), 5, " root ");
    line.replace(line.find("/srv/bbs/xtrn/murmurex/murmurex-login"), std::string::npos, login);
    const std::string conf = b.root + "/inetd.conf";
    mxtest::write_file(conf, line + "\n");
    mxtest::Child inetd =
        telnet::spawn({INETD, "-d", "-p", b.root + "/inetd.pid", conf}, b.root, b.root + "/out/inetd.log");
    ASSERT_TRUE(telnet::eventually([&] { return telnet::listening(port); }))
        << mxtest::read_file(b.root + "/out/inetd.log").value_or("");

    {
        telnet::Client ann(port), bob(port);
        ASSERT_TRUE(log_in(ann, "Ann", "ann's pw"));
        ASSERT_TRUE(bob.expect("Name: "));
        bob.type("bob\r");
        ASSERT_TRUE(bob.expect("Password: "));
        bob.type("ann's pw\r");
        EXPECT_TRUE(bob.expect("Wrong name or password.\r\n\r\n"));
        ASSERT_TRUE(log_in(bob, "bob", "bob pw"));
        EXPECT_TRUE(ann.expect("has entered."));

        ann.type("hi Bob\r");
        EXPECT_TRUE(bob.expect("From Ann"));
        EXPECT_TRUE(bob.expect("hi Bob\r\n"));
        bob.type("w\r");
        ASSERT_TRUE(bob.expect("w\r\n"));
        // who is online tells the two callers on a line, not "locally"
        const std::string listed = bob.pending_text();
        EXPECT_NE(listed.find("Node  1: Ann running Murmurex at 38400bps\r\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find("Node  2: Bob running Murmurex at 38400bps\r\n"), std::string::npos) << listed;
        bbs::Record anns{};
        anns.status = 3;
        anns.action = 8;
        anns.useron = 1;
        anns.connection = 38400;
        anns.aux = 1;
        EXPECT_EQ(b.record(1), anns);
        // The drop file of a caller on a line: com_port 1, the sysop's level.
        const std::string xtrn = mxtest::read_file(b.node_dir(1) + "XTRN.DAT").value_or("");
        EXPECT_TRUE(xtrn.starts_with("Ann\r\n")) << xtrn;
        EXPECT_NE(xtrn.find("\r\n90\r\n\r\n\r\nM\r\n1\r\n\r\n1\r\n"), std::string::npos) << bbs::visible(xtrn);

        ann.kill_it();  // the hang-up
        EXPECT_TRUE(bob.expect("has left."));
        EXPECT_TRUE(telnet::eventually([&] { return waiting_for_a_call(b, 1); }));
        EXPECT_FALSE(fs::exists(b.shared + "/ON.1"));
        EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\n");

        telnet::Client again(port);
        ASSERT_TRUE(log_in(again, "ANN", "ann's pw"));
        EXPECT_TRUE(bob.expect("has entered."));
        EXPECT_EQ(b.record(1), anns) << "the free node again";
        const pid_t door = door_of(b, 1);
        ASSERT_GT(door, 0);
        ::kill(door, SIGKILL);
        EXPECT_TRUE(again.closed()) << bbs::visible(again.pending_text());
        EXPECT_TRUE(telnet::eventually([&] { return waiting_for_a_call(b, 1); }));
        EXPECT_TRUE(fs::exists(b.shared + "/ON.1")) << "a killed door leaves its ON file for its node's next start";

        bob.type("x\r");
        EXPECT_TRUE(bob.closed()) << bbs::visible(bob.pending_text());
        EXPECT_TRUE(telnet::eventually([&] { return waiting_for_a_call(b, 2); }));
        EXPECT_FALSE(fs::exists(b.shared + "/ON.2"));
    }
    EXPECT_EQ(mxtest::read_file(b.root + "/out/login.log").value_or(""), "");
    inetd.signal(SIGTERM);
    inetd.wait();
}

// A BBS that has nothing yet, laid out by the front end as SYSOP.DOC's
// section 13 says: the chat installed two levels below it, then --nodes and
// --add; what is there already is kept when it is run again for more nodes.
TEST(FrontEnd, NodesAndUsersOfABbsThatHasNone)
{
    if (!telnet::on_path("perl")) GTEST_SKIP() << "front-end test skipped: it needs perl";
    mxtest::TempDir dir;
    const std::string bbs = dir / "my bbs", home = bbs + "/xtrn/murmurex";
    fs::create_directories(home);
    fs::copy_file(std::string(MX_SOURCE_DIR) + "/dist/murmurex-login", home + "/murmurex-login");
    auto run = [&](const std::vector<std::string>& args, const std::string& input) {
        mxtest::Spawn login;
        login.argv = {"./murmurex-login"};
        login.argv.insert(login.argv.end(), args.begin(), args.end());
        login.dir = home;
        login.err = mxtest::Stream::as_out();
        const mxtest::Ran ran = mxtest::run(login, input);
        return std::make_pair(ran.end.code, ran.out);
    };
    EXPECT_EQ(run({"--nodes", "2"}, ""),
              std::make_pair(0,
                             "The BBS in " + bbs + " has 2 nodes: " + bbs + "/ctrl/NODE.DAB, " + bbs +
                                 "/data/USER/NAME.DAT, " + bbs + "/node1 to " + bbs + "/node2.\n"));
    EXPECT_EQ(mxtest::read_file(bbs + "/ctrl/NODE.DAB"), std::string(30, '\0'));
    EXPECT_EQ(mxtest::read_file(bbs + "/data/USER/NAME.DAT"), "");
    for (const char* d : {"/data/MSGS", "/node1", "/node2"}) EXPECT_TRUE(fs::is_directory(bbs + d)) << d;

    EXPECT_EQ(run({"--add", "Anna Lee", "90"}, "pw one\npw one\n"),
              std::make_pair(0, std::string("Anna Lee is user 1 of the BBS, level 90, and may call.\n")));
    EXPECT_EQ(run({"--add", "Boris", "20"}, "pw\nother\n").first, 1) << "two passwords that differ";
    EXPECT_EQ(mxtest::read_file(bbs + "/data/USER/NAME.DAT"), "Anna Lee" + std::string(17, '\3') + "\r\n");

    std::string records = std::string(30, '\0');
    records[15] = 3;  // node 2 in use: kept
    mxtest::write_file(bbs + "/ctrl/NODE.DAB", records);
    EXPECT_EQ(run({"--nodes", "3"}, "").first, 0);
    EXPECT_EQ(mxtest::read_file(bbs + "/ctrl/NODE.DAB"), records + std::string(15, '\0'));
    EXPECT_EQ(run({"--nodes", "0"}, "").first, 2);
}
