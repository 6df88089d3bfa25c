// The caller's terminal: keys polled from standard input without blocking,
// end of input noticed, raw mode set and restored, the hang-up signals and a
// broken output, and the exact bytes of the output paths.  Everything that
// changes the process's descriptors or signals runs in a child.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/platform/tmpdir.h"

namespace {

using mxtest::in_child;

TEST(Keys, ComeFromStandardInputWithoutBlockingUntilItCloses)
{
    // Standard input is replaced in the child alone; each failing step returns its own number, so
    // the exit code tells which one broke.
    int code = in_child([] {
        int p[2];
        if (pipe(p) != 0 || dup2(p[0], 0) < 0) return 10;
        host::PosixHost h;
        if (h.key_poll() != -1 || h.input_closed()) return 11;  // nothing waiting: no wait either
        if (::write(p[1], "ab\r\x1b", 4) != 4) return 12;
        if (h.key_poll() != 'a' || h.key_poll() != 'b' || h.key_poll() != '\r' || h.key_poll() != 0x1b) return 13;
        if (h.key_poll() != -1 || h.input_closed()) return 14;
        if (::write(p[1], "\xff", 1) != 1) return 15;
        ::close(p[1]);
        // The byte 0xff must come back as 255: sign-extended it would be -1, the answer for no
        // key.
        if (h.key_poll() != 0xff) return 16;  // keys typed before the end still count
        // Taking the last byte does not yet mark the input closed; only the next poll, which finds
        // nothing left, does.
        if (h.input_closed()) return 17;
        if (h.key_poll() != -1 || !h.input_closed()) return 18;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// The door reads no further than the key it takes: what the caller typed
// after it stays in standard input for a game started next.
TEST(Keys, TheKeysNotTakenStayInStandardInput)
{
    int code = in_child([] {
        int p[2];
        if (pipe(p) != 0 || dup2(p[0], 0) < 0) return 10;
        const char typed[] = "\x1b[A1\r\nhello";
        if (::write(p[1], typed, sizeof typed - 1) != sizeof typed - 1) return 11;
        host::PosixHost h;
        // The three bytes ESC [ A are taken together as one scan key.
        if (h.key_take(true) != (host::KEY_SCAN | host::SCAN_UP)) return 12;
        if (h.key_take(true) != '1' || h.key_take(true) != '\r') return 13;
        char rest[32] = {};
        // Of the 13 bytes typed, three went to the arrow, one to '1' and one to the carriage
        // return. The line feed after it is not swallowed, so 6... bytes remain from there on.
        if (::read(0, rest, sizeof rest) != 6 || std::strcmp(rest, "\nhello") != 0) return 14;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(Keys, AKeyWaitEndsWithTheKeyOrAfterItsTime)
{
    int code = in_child([] {
        int p[2];
        if (pipe(p) != 0 || dup2(p[0], 0) < 0) return 10;
        host::PosixHost h;
        if (h.key_wait(20)) return 11;  // nothing typed: the wait runs out
        if (::write(p[1], "k", 1) != 1) return 12;
        // The key is already waiting, so the long limit must not be used up.
        if (!h.key_wait(60000)) return 13;  // bounded by the key, not by the time
        if (h.key_poll() != 'k') return 14;
        ::close(p[1]);
        // The result is left unchecked here; it is the poll after it that must notice the end of
        // input.
        h.key_wait(20);
        if (h.key_poll() != -1 || !h.input_closed()) return 15;
        if (h.key_wait(20)) return 16;  // closed input: a plain sleep, no key
        return 0;
    });
    EXPECT_EQ(code, 0);
}

bool is_raw(const termios& t)
{
    // With ICRNL off Enter arrives as a carriage return, with OPOST off output is not translated,
    // and VMIN and VTIME at 0 make a read return at once when nothing is typed.
    return !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) && !(t.c_iflag & ICRNL) &&
        t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
}

// The test process holds both ends open throughout, so the terminal and its settings outlive the
// child and can be compared afterwards.
class Pty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown runs after a skip too; the descriptors are then still -1 and are not closed.
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals here";
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        // If the terminal were raw from the start, finding it unchanged later would prove nothing.
        ASSERT_FALSE(is_raw(before));
    }
    void TearDown() override
    {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    bool restored()
    {
        termios now;
        return tcgetattr(slave, &now) == 0 && now.c_lflag == before.c_lflag && now.c_oflag == before.c_oflag &&
            now.c_iflag == before.c_iflag;
    }
    int master = -1, slave = -1;
    termios before;
};

TEST_F(Pty, RawModeUntilTheProgramEnds)
{
    const int slave_fd = slave;
    const int code = mxtest::in_child([&] {
        dup2(slave_fd, 0);
        host::init_terminal();
        termios t;
        if (tcgetattr(0, &t) != 0 || !is_raw(t)) _exit(20);
        host::sys().exit(7);
        return 0;
    });
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(restored());
}

TEST_F(Pty, RestoredOnAFatalSignal)
{
    const int slave_fd = slave;
    mxtest::Child child = mxtest::forked([&] {
        dup2(slave_fd, 0);
        host::init_terminal();
        raise(SIGSEGV);
        return 0;
    });
    EXPECT_NE(child.wait().signal, 0);
    EXPECT_TRUE(restored());
}

// Volatile, so the compiler cannot assume the recursion never ends and drop or reshape it.
volatile bool keep_going = true;

// Recurses until the stack runs out.
int use_stack(int depth)
{
    volatile char frame[256];
    frame[depth % 256] = static_cast<char>(depth);
    // Adding frame[0] after the call keeps it from being a tail call that could run as a loop and
    // use no stack.
    return keep_going ? use_stack(depth + 1) + frame[0] : frame[0];
}

TEST_F(Pty, RestoredWhenTheStackRunsOut)
{
    const int slave_fd = slave;
    mxtest::Spawn how;
    how.err = mxtest::Stream::null();  // no sanitizer report on the test's output
    how.body = [&] {
        dup2(slave_fd, 0);
        host::init_terminal();
        return use_stack(0);
    };
    EXPECT_NE(mxtest::Child(how).wait().signal, 0);
    EXPECT_TRUE(restored());
}

TEST_F(Pty, CommandsRunInTheOriginalMode)
{
    mxtest::TempDir tmp;
    const std::string script = tmp / "mode.sh";
    // stty reports on its standard input, which is the pseudo-terminal the child inherited.
    mxtest::write_file(script, "#!/bin/sh\nstty -a > '" + (tmp / "mode.txt") + "'\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const int slave_fd = slave;
    int code = in_child([&] {
        dup2(slave_fd, 0);
        host::init_terminal();
        host::PosixHost h;
        const host::Result<int> status = h.run_command(tmp.dos("mode.sh"));
        if (!status || *status != 0) return 30;
        termios t;
        // Raw mode must be back once the command has returned.
        return tcgetattr(0, &t) == 0 && is_raw(t) ? 0 : 31;
    });
    EXPECT_EQ(code, 0);
    std::string mode = mxtest::read_file(tmp / "mode.txt").value_or("");
    // The blanks around the word matter: a mode that is off is printed as -icanon, which does not
    // match.
    EXPECT_NE(mode.find(" icanon "), std::string::npos) << mode;
    EXPECT_NE(mode.find(" echo "), std::string::npos) << mode;
}

TEST(Signals, HangUpAndTerminationSetTheFlagCtrlCDoesNothing)
{
    for (int sig : {SIGHUP, SIGTERM}) {
        int code = in_child([sig] {
            host::init_terminal();
            host::PosixHost h;
            if (h.hangup()) return 40;
            raise(sig);
            return h.hangup() ? 0 : 41;
        });
        EXPECT_EQ(code, 0) << sig;
    }
    int code = in_child([] {
        host::init_terminal();
        // By default either signal would kill the child and give -1 instead of 0.
        raise(SIGINT);
        raise(SIGQUIT);
        return host::sys().hangup() ? 42 : 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(Signals, ABrokenCallerConnectionSetsTheFlag)
{
    int code = in_child([] {
        int p[2];
        if (pipe(p) != 0) return 50;
        ::close(p[0]);
        // With the reading end closed, a write to descriptor 2 fails with EPIPE and raises
        // SIGPIPE, whose default action would end the child before the flag could be read.
        dup2(p[1], 2);
        host::init_terminal();
        host::PosixHost h;
        h.stdout_write("", 0);
        h.caller_write("lost", 4);
        return h.hangup() ? 0 : 51;
    });
    EXPECT_EQ(code, 0);
}

// Runs fn with descriptor fd going to a file; returns the bytes written.
std::string captured(int fd, const std::function<void()>& fn)
{
    mxtest::TempDir tmp;
    const std::string path = tmp / "out";
    // fn may also end the child itself, provided it does so with code 0.
    int code = in_child([&] {
        int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (f < 0 || dup2(f, fd) < 0) return 60;
        fn();
        return 0;
    });
    EXPECT_EQ(code, 0);
    return mxtest::read_file(path).value_or("");
}

TEST(Output, CallerBytesGoToDescriptorTwoUnchanged)
{
    std::string big(300000, 'x');
    big[0] = '\x01';
    std::string got = captured(2, [&] {
        host::PosixHost h;
        // Split so that the c does not join the hex escape; the lone line feed at the end must not
        // gain a carriage return.
        h.caller_write("\x01"
                       "cHi\r\n\n",
                       7);
        h.caller_write(big.data(), big.size());
        // An empty prefix also drops the colon and blank.
        h.perror_text("Error", host::E_NOENT);
        h.perror_text("", host::E_SHARE);
    });
    EXPECT_EQ(got,
              std::string("\x01"
                          "cHi\r\n\n",
                          7) +
                  big + "Error: No such file or directory\n" + "Resource temporarily unavailable\n");
}

TEST(Output, PlainTextsAndTheConsoleGoToStandardOutput)
{
    // Bits 0-2 are the foreground, bit 3 bright, bits 4-6 the background and bit 7 blink. DOS has
    // blue as 1 and red as 4, ANSI the reverse: 0x1E is bright 6 on 1, giving 1, 33 and 44.
    struct Case {
        unsigned char attr;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},   {0x1E, "\x1b[0;1;33;44m"}, {0x8F, "\x1b[0;1;5;37;40m"},
        {0x4A, "\x1b[0;1;32;41m"}, {0x71, "\x1b[0;34;47m"},   {0xF0, "\x1b[0;5;30;47m"},
    };
    for (const Case& c : cases) {
        std::string got = captured(1, [&] { host::PosixHost().console_attr(c.attr); });
        EXPECT_EQ(got, c.sgr) << static_cast<int>(c.attr);
    }
    // The child ends with _exit, which flushes no C library buffers, so both kinds of output must
    // already be written, and in call order.
    std::string got = captured(1, [] {
        host::PosixHost h;
        h.console_clear();
        h.console_write("A\r\n", 3);
        h.stdout_write("Couldn't open X for append\r\n", 28);
    });
    EXPECT_EQ(got,
              "\x1b[2J\x1b[H"
              "A\r\nCouldn't open X for append\r\n");
}

// A program that coloured the console gives the terminal its own colours
// back when it ends; one that did not writes nothing more.
TEST(Output, TheConsolesColoursComeBackWhenTheProgramEnds)
{
    for (bool coloured : {true, false}) {
        std::string got = captured(1, [&] {
            int null = ::open("/dev/null", O_RDONLY);
            dup2(null, 0);
            host::init_terminal();
            if (coloured) host::sys().console_attr(0x0B);
            host::sys().console_write("x", 1);
            // The colours are reset inside this exit, so it must be called rather than returning
            // from the function.
            host::sys().exit(0);
        });
        EXPECT_EQ(got, coloured ? "\x1b[0;1;36;40mx\x1b[0m" : "x");
    }
}

TEST(Output, ErrorTextsAreTheCLibrarys)
{
    struct Case {
        host::Err e;
        int errnum;
    } cases[] = {
        {host::E_NOENT, ENOENT},       {host::E_ACCES, EACCES},   {host::E_SHARE, EAGAIN},
        {host::E_EXIST, EEXIST},       {host::E_NOSPC, ENOSPC},   {host::E_NOTDIR, ENOTDIR},
        {host::E_NOTEMPTY, ENOTEMPTY}, {host::E_NODRIVE, ENODEV}, {host::E_BADF, EBADF},
        {host::E_INVAL, EINVAL},       {host::E_IO, EIO},
    };
    // Compares the texts, not the pointers; a sharing conflict reads as EAGAIN and a missing drive
    // as ENODEV.
    for (const Case& c : cases) EXPECT_STREQ(host::strerr(c.e), std::strerror(c.errnum));
}

}  // namespace
