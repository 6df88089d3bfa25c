// A caller with a real telnet client on the loopback: a small listener
// (socat) gives the door a pseudo-terminal for the connection, the way a
// BBS's telnet front end does, after asking the client for character at a
// time (the server echoes, no go-ahead).  Ann's terminal is a UTF-8 one: it
// answers the door's probe so.  She logs in, talks, edits with Backspace
// over letters of two bytes, and hangs up by killing her client: the door
// notices and runs the leave procedure.  Bob (node 2, on pipes, without
// ANSI, CP437) is with her.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/scenario_helper.h"
#include "tests/e2e/telnet_helper.h"
#include "tests/support/node_process.h"

namespace fs = std::filesystem;

using telnet::Client;
using telnet::eventually;
using telnet::listening;
using telnet::on_path;

TEST(Telnet, TalkEditHangUp)
{
    if (!on_path("telnet") || !on_path("socat"))
        GTEST_SKIP() << "telnet test skipped: it needs Debian's telnet and socat packages "
                        "(./test installs them when run as root; apt-get install telnet socat)";
    auto confs = scenario::plain_nodes(2);
    confs[0].ansi = true;
    bbs::Bbs b(scenario::callers(), confs);
    bbs::Node bob(b, 2);
    ASSERT_TRUE(bob.next_is(scenario::greeting(scenario::company({}))));

    // The front end: WILL ECHO and WILL SUPPRESS-GO-AHEAD, the client's two
    // answers (DO ECHO, DO SUPPRESS-GO-AHEAD) taken off the line, then the
    // door on it.  Its exit status is kept; the hang-up is the door's to
    // handle, not the front end's.
    const std::string front = b.root + "/front.sh", status = b.root + "/door.status";
    mxtest::write_file(front,
                       "#!/bin/sh\ntrap '' HUP\nprintf '\\377\\373\\001\\377\\373\\003'\nhead -c 6 >/dev/null\n"
                       "DOSCHARSET=auto '" +
                           std::string(MX_BIN_DIR) + "/murmurex' >>'" + b.root + "/out/node1.stdout'\necho $? >'" +
                           status + "'\n");
    chmod(front.c_str(), 0755);
    const int port = telnet::free_port();
    ASSERT_GT(port, 0);
    setenv("KBBSNODE", b.node_dir(1).c_str(), 1);
    mxtest::Child listener = telnet::spawn({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                            "SYSTEM:'" + front + "',pty,setsid,ctty,raw,echo=0,stderr"},
                                           b.home, b.root + "/out/socat.log");
    unsetenv("KBBSNODE");
    ASSERT_TRUE(eventually([&] { return listening(port); }));

    {
        Client ann(port);
        // The probe: where the cursor is before and after "é"; a UTF-8
        // terminal finds it one column further.
        ASSERT_TRUE(ann.expect("\x1b[s\x1b[6n\xC3\xA9\x1b[6n"));
        ann.type("\x1b[4;1R\x1b[4;2R");
        EXPECT_TRUE(ann.expect("\x1b[u\x1b[K"));
        EXPECT_TRUE(ann.expect("\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"));  // the rule under the greeting
        EXPECT_TRUE(ann.expect("Type \"?\" if you need help.\r\n\x1b[37m:\x1b[36m"));
        EXPECT_TRUE(bob.next_is(scenario::delivered("Ann has entered.\r\n")));
        EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\nAnn\r\n");

        ann.type("hi Bob\r");
        EXPECT_TRUE(ann.expect("hi Bob\r\n\x1b[0m-- Message Sent --\r\n\x1b[1m:\x1b[36m"));
        EXPECT_TRUE(bob.next_is(scenario::delivered("From Ann: hi Bob\r\n")));
        ann.type("helo\x7f\x7flo there\r");
        EXPECT_TRUE(ann.expect("helo\b \b\b \blo there\r\n\x1b[0m-- Message Sent --\r\n\x1b[1m:\x1b[36m"));
        EXPECT_TRUE(bob.next_is(scenario::delivered("From Ann: helo there\r\n")));
        ann.type("Gr\xC3\xBC\xC3\xA9\xC3\xA9\x7f\x7f\xC3\x9F"
                 "e, caf\xC3\xA9\r");
        EXPECT_TRUE(ann.expect("Gr\xC3\xBC\xC3\xA9\xC3\xA9\b \b\b \b\xC3\x9F"
                               "e, caf\xC3\xA9\r\n"));
        EXPECT_TRUE(bob.next_is(scenario::delivered("From Ann: Gr\x81\xE1"
                                                    "e, caf\x82\r\n")));
        bob.type("bye Ann \x84\r");
        EXPECT_TRUE(bob.next_is("bye Ann \x84\r\n-- Message Sent --\r\n:"));
        EXPECT_TRUE(ann.expect("\r\n\x1b[0m\x1b[32mFrom Bob\x1b[1m\x1b[36m: \x1b[37mbye Ann \xC3\xA4\r\n:\x1b[36m"));
        ann.kill_it();
    }

    EXPECT_TRUE(bob.next_is(scenario::delivered("Ann has left.\r\n")));
    EXPECT_TRUE(eventually([&] { return mxtest::read_file(status) == "0\n"; })) << "the door's exit status";
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\n");
    EXPECT_FALSE(fs::exists(b.channel("1")));
    listener.signal(SIGTERM);
    listener.wait();
}
