// A caller with a real telnet client on the loopback: a small listener
// (socat) gives the door a pseudo-terminal for the connection, the way a
// BBS's telnet front end does, after asking the client for character at a
// time (the server echoes, no go-ahead).  Ann's terminal is a UTF-8 one: it
// answers the door's probe so.  She logs in, talks, edits with Backspace
// over letters of two bytes, and hangs up by killing her client: the door
// notices and runs the leave procedure.  Bob (node 2, on pipes, without
// ANSI, CP437) is with her.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/scenario_helper.h"
#include "tests/support/node_process.h"

namespace fs = std::filesystem;

namespace {

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// A port on the loopback that nobody listens on just now.
int free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// The kernel lists a socket listening on the loopback port.
bool listening(int port)
{
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::ifstream tcp("/proc/net/tcp");
    for (std::string line; std::getline(tcp, line);)
        if (line.find(want) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    return false;
}

bool eventually(const std::function<bool()>& what)
{
    for (int i = 0; i < 400; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return what();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The caller's terminal: the telnet client on a pseudo-terminal of its own.
class Client {
public:
    explicit Client(int port)
    {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            std::string p = std::to_string(port);
            execlp("telnet", "telnet", "127.0.0.1", p.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Client()
    {
        kill_it();
        if (master_ >= 0) close(master_);
    }
    void type(const std::string& keys)
    {
        for (std::size_t done = 0; done < keys.size();) {
            ssize_t w = ::write(master_, keys.data() + done, keys.size() - done);
            if (w <= 0 && errno != EINTR) return;
            if (w > 0) done += static_cast<std::size_t>(w);
        }
    }
    // The bytes `text` arrive on the screen; the mark moves past them.
    ::testing::AssertionResult expect(const std::string& text, int timeout_ms = 20000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::size_t at = screen_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return ::testing::AssertionSuccess();
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{master_, POLLIN, 0};
            char buf[4096];
            ssize_t r = left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) > 0
                ? ::read(master_, buf, sizeof buf)
                : -1;
            if (r <= 0)
                return ::testing::AssertionFailure()
                    << "the caller never saw \"" << bbs::visible(text) << "\"; after the mark: \""
                    << bbs::visible(screen_.substr(mark_)) << "\"";
            screen_.append(buf, static_cast<std::size_t>(r));
        }
    }
    void kill_it()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
    std::size_t mark_ = 0;
};

}  // namespace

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
    const int port = free_port();
    ASSERT_GT(port, 0);
    setenv("KBBSNODE", b.node_dir(1).c_str(), 1);
    pid_t listener = spawn({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                            "SYSTEM:'" + front + "',pty,setsid,ctty,raw,echo=0,stderr"},
                           b.home, b.root + "/out/socat.log");
    unsetenv("KBBSNODE");
    ASSERT_GT(listener, 0);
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
        ann.type("Gr\xC3\xBC\xC3\xA9\xC3\xA9\x7f\x7f\xC3\x9F" "e, caf\xC3\xA9\r");
        EXPECT_TRUE(ann.expect("Gr\xC3\xBC\xC3\xA9\xC3\xA9\b \b\b \b\xC3\x9F" "e, caf\xC3\xA9\r\n"));
        EXPECT_TRUE(bob.next_is(scenario::delivered("From Ann: Gr\x81\xE1" "e, caf\x82\r\n")));
        bob.type("bye Ann \x84\r");
        EXPECT_TRUE(bob.next_is("bye Ann \x84\r\n-- Message Sent --\r\n:"));
        EXPECT_TRUE(
            ann.expect("\r\n\x1b[0m\x1b[32mFrom Bob\x1b[1m\x1b[36m: \x1b[37mbye Ann \xC3\xA4\r\n:\x1b[36m"));
        ann.kill_it();
    }

    EXPECT_TRUE(bob.next_is(scenario::delivered("Ann has left.\r\n")));
    EXPECT_TRUE(eventually([&] { return mxtest::read_file(status) == "0\n"; })) << "the door's exit status";
    EXPECT_TRUE(b.presence_files(1).empty());
    EXPECT_EQ(b.read_home("ROOMS.LST"), "Bob\r\n");
    EXPECT_FALSE(fs::exists(b.channel("1")));
    if (waitpid(listener, nullptr, WNOHANG) == 0) {
        kill(listener, SIGTERM);
        waitpid(listener, nullptr, 0);
    }
}
