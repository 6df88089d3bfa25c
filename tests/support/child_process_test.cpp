// The tests' one way to start child processes: what a child is given
// (arguments, environment, working directory, streams), what it reports
// (exit code, signal, a start that failed), and that a time-out or a child
// dropped still running leaves none of its processes behind.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bbs/files.h"
#include "bbs/temp_dir.h"

namespace {

using mxtest::Child;
using mxtest::End;
using mxtest::Spawn;
using mxtest::Stream;

Spawn shell(const std::string& script)
{
    Spawn how;
    how.argv = {"sh", "-c", script, "sh"};
    return how;
}

// Whether a process of that number is still there and not a zombie.
bool alive(pid_t pid)
{
    const std::string stat = mxtest::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

bool gone_soon(pid_t pid)
{
    for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alive(pid);
}

TEST(ChildProcess, GetsItsArgumentsEnvironmentDirectoryAndStreams)
{
    mxtest::TempDir dir;
    setenv("MX_CHILD_KEPT", "kept", 1);
    setenv("MX_CHILD_GONE_1", "x", 1);
    setenv("MX_CHILD_GONE_2", "x", 1);
    Spawn how = shell("pwd; echo \"$1|$MX_CHILD_KEPT|$MX_CHILD_SET|${MX_CHILD_GONE_1-no}${MX_CHILD_GONE_2-no}\"; "
                      "cat; echo to err >&2; exit 3");
    how.argv.push_back("one arg");
    how.dir = dir.path;
    how.unset = {"MX_CHILD_GONE_*"};
    how.set = {"MX_CHILD_SET=set", "MX_CHILD_KEPT=over"};
    mxtest::Ran ran = mxtest::run(how, "typed\r\n");
    unsetenv("MX_CHILD_KEPT");
    unsetenv("MX_CHILD_GONE_1");
    unsetenv("MX_CHILD_GONE_2");
    EXPECT_EQ(ran.out, dir.path + "\none arg|over|set|nono\ntyped\r\n");
    EXPECT_EQ(ran.err, "to err\n");
    EXPECT_EQ(ran.end.code, 3);
    EXPECT_EQ(ran.end.signal, 0);
    EXPECT_FALSE(ran.end.timed_out);

    // Standard error after standard output into one file, read from another.
    mxtest::write_file(dir / "in", "from a file\n");
    mxtest::write_file(dir / "out", "old bytes\n");
    how = shell("cat; echo to err >&2");
    how.in = Stream::read_from(dir / "in");
    how.out = Stream::write_to(dir / "out");
    how.err = Stream::as_out();
    EXPECT_EQ(Child(how).wait().code, 0);
    EXPECT_EQ(mxtest::read_file(dir / "out"), "from a file\nto err\n");
    how.out = Stream::append_to(dir / "out");
    EXPECT_EQ(Child(how).wait().code, 0);
    EXPECT_EQ(mxtest::read_file(dir / "out"), "from a file\nto err\nfrom a file\nto err\n");
}

TEST(ChildProcess, AStartThatFailsNamesWhatFailed)
{
    const std::string missing = "/nonexistent/mx-no-such-program";
    Spawn how;
    how.argv = {missing};
    try {
        Child c(how);
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot start " + missing + ": No such file or directory");
    }
    how = shell("exit 0");
    how.dir = "/nonexistent/mx-dir";
    try {
        Child c(how);
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot start sh: the working directory /nonexistent/mx-dir: No such file or directory");
    }
}

// A child that outlives its time, or that the test drops, is killed with
// every process it started (its process group).
TEST(ChildProcess, ATimeOutAndADroppedChildKillTheWholeGroup)
{
    for (bool dropped : {false, true}) {
        Spawn how = shell("sleep 60 & echo $!; wait");
        how.out = Stream::pipe();
        pid_t grandchild = -1;
        {
            Child c(how);
            std::string said;
            while (said.find('\n') == std::string::npos && c.read(End::Out, said, 5000)) {}
            grandchild = std::atoi(said.c_str());
            ASSERT_GT(grandchild, 0) << said;
            EXPECT_TRUE(alive(grandchild));
            if (!dropped) {
                const mxtest::Ended e = c.wait(100);
                EXPECT_TRUE(e.timed_out);
                EXPECT_EQ(e.signal, SIGKILL);
                EXPECT_EQ(e.code, -1);
            }
        }
        EXPECT_TRUE(gone_soon(grandchild)) << (dropped ? "dropped" : "timed out");
    }
}

// On a pseudo-terminal the child leads a session whose controlling terminal
// it is, in the mode asked for; the hang-up reaches it when the test closes
// its end.
TEST(ChildProcess, APseudoTerminalIsTheControllingTerminal)
{
    for (bool raw : {false, true}) {
        // The session: field 6 of /proc/PID/stat.
        Spawn how = shell("test -t 0 && test -t 1 && test -t 2 && echo tty; stty -a | grep -o -- '-*icanon'; "
                          "cut -d ' ' -f 6 /proc/$$/stat; echo done; cat >/dev/null");
        how.in = how.out = how.err = Stream::pty();
        how.raw_pty = raw;
        Child c(how);
        std::string shown;
        while (shown.find("done") == std::string::npos && c.read(End::Out, shown, 5000)) {}
        const std::string nl = raw ? "\n" : "\r\n";  // a new terminal turns LF into CR LF
        EXPECT_EQ(shown, "tty" + nl + (raw ? "-icanon" : "icanon") + nl + std::to_string(c.pid()) + nl + "done" + nl);
        c.close(End::In);
        EXPECT_GE(c.fd(End::Out), 0) << "the terminal stays while a stream on it is open";
        c.close(End::Out);
        c.close(End::Err);
        const mxtest::Ended e = c.wait();
        EXPECT_FALSE(e.timed_out) << "the hang-up ends it";
    }
}

// A function of the test in a child: its result is the exit code, it stays in
// the test's process group, and a further descriptor can be a socket.
TEST(ChildProcess, AFunctionRunsInAForkedCopy)
{
    EXPECT_EQ(mxtest::in_child([] { return getpgrp() == getpgid(getppid()) ? 7 : 1; }), 7);
    EXPECT_EQ(mxtest::in_child([]() -> int { throw std::runtime_error("thrown in the child"); }), 125);
    Spawn how;
    how.fds = {{5, Stream::socket()}};
    how.body = [] {
        char c = 0;
        if (::read(5, &c, 1) != 1) return 1;
        return ::write(5, "got ", 4) == 4 && ::write(5, &c, 1) == 1 ? 0 : 2;
    };
    Child c(how);
    ASSERT_TRUE(c.write(End::Socket, "k"));
    std::string said;
    while (said.size() < 5 && c.read(End::Socket, said, 5000)) {}
    EXPECT_EQ(said, "got k");
    EXPECT_EQ(c.wait().code, 0);
}

}  // namespace
