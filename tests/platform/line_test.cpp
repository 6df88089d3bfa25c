// Where the caller is: descriptor 2 (the BBS's own doors), standard output
// (BBS programs that connect only the first two descriptors) or a telnet
// socket; where the plain texts go then; the telnet protocol's commands in
// the keys; and descriptors 0 to 2 that the door was started without.
// Everything that changes the process's descriptors runs in a child.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/telnet.h"
#include "tests/platform/tmpdir.h"

namespace {

using mxtest::in_child;
using namespace std::string_literals;

// The bytes a telnet client sends, and the caller's keys they hold.
TEST(Telnet, CommandsAreTakenOutOfTheKeys)
{
    struct Case {
        const char* what;
        std::string sent;
        std::string keys;
    } const cases[] = {
        {"plain", "hello\r"s, "hello\r"s},
        {"IAC IAC is 0xFF",
         "a\xff\xff"
         "b"s,
         "a\xff"
         "b"s},
        {"negotiations", "he\xff\xfb\x1fl\xff\xfd\x03l\xff\xfc\x01\xff\xfe\x18o"s, "hello"s},
        {"a window-size report",
         "ab\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
         "cd"s,
         "abcd"s},
        {"0xFF inside a report", "x\xff\xfa\x1f\xff\xff\x50\x00\x18\xff\xf0y"s, "xy"s},
        {"other commands",
         "1\xff\xf1"
         "2\xff\xf9"
         "3\xff\xf3"s,
         "123"s},
        {"Enter as CR NUL", "hi\r\0"s, "hi\r\0"s},
    };
    for (const Case& c : cases) {
        host::telnet::Input in;
        std::string keys;
        for (unsigned char b : c.sent) {
            const int k = in.feed(b);
            if (k >= 0) keys += static_cast<char>(k);
        }
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_FALSE(in.in_command()) << c.what;
    }
    host::telnet::Input in;
    EXPECT_EQ(in.feed(0xFF), -1);
    EXPECT_TRUE(in.in_command());
    EXPECT_EQ(in.feed(0xFB), -1);
    EXPECT_EQ(in.feed(0x01), -1);
    EXPECT_EQ(in.feed('z'), 'z');
}

TEST(Telnet, AByte0xFFGoesOutDoubled)
{
    std::string out;
    host::telnet::escape("a\xff"
                         "b\xff\xff",
                         5, out);
    EXPECT_EQ(out,
              "a\xff\xff"
              "b\xff\xff\xff\xff");
}

// Reads what is waiting on a descriptor.
std::string waiting(int fd)
{
    std::string got;
    char buf[256];
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    fcntl(fd, F_SETFL, flags);
    return got;
}

TEST(CallerLine, StandardOutputForTheCallerAndDescriptorTwoForTheSysop)
{
    int code = in_child([] {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) return 10;
        host::PosixHost h;
        h.set_caller_line(host::CallerLine::StandardOutput, -1);
        h.caller_write("to the caller", 13);
        h.stdout_write("to the sysop", 12);
        if (waiting(out[0]) != "to the caller" || waiting(err[0]) != "to the sysop") return 11;
        // One terminal on both: the sysop's lines are not shown to the caller.
        dup2(out[1], 2);
        h.set_caller_line(host::CallerLine::StandardOutput, -1);
        h.stdout_write("sysop", 5);
        h.caller_write("caller", 6);
        if (waiting(out[0]) != "caller") return 12;
        // And back as the BBS's own doors have it.
        dup2(err[1], 2);
        h.set_caller_line(host::CallerLine::Descriptor2, -1);
        h.caller_write("c", 1);
        h.stdout_write("s", 1);
        if (waiting(err[0]) != "c" || waiting(out[0]) != "s") return 13;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A telnet socket at descriptor 5, standard input and output closed: the
// keys come from the socket without the protocol's commands (split between
// writes too), the caller's bytes go to it with 0xFF doubled, the sysop's
// lines to descriptor 2, and the socket's close is the end of the input.
TEST(CallerLine, ATelnetSocket)
{
    int code = in_child([] {
        int sv[2], err[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(err) != 0) return 20;
        if (dup2(sv[1], 5) < 0 || dup2(err[1], 2) < 0) return 21;
        ::close(0);
        ::close(1);
        host::init_terminal();
        host::PosixHost h;
        if (!h.is_socket(5) || h.is_socket(2) || h.is_socket(99)) return 22;
        h.set_caller_line(host::CallerLine::Socket, 5);
        if (::write(sv[0],
                    "h\xff\xfb\x1f"
                    "i\xff",
                    6) != 6)
            return 23;
        std::string keys;
        for (int k; (k = h.key_poll()) >= 0;) keys += static_cast<char>(k);
        if (keys != "hi") return 24;
        if (::write(sv[0], "\xff!\xff\xfa\x1f\x00", 6) != 6 || h.key_poll() != 0xFF || h.key_poll() != '!') return 25;
        if (::write(sv[0], "\x50\x00\x18\xff\xf0\r", 6) != 6 || h.key_poll() != '\r' || h.key_poll() != -1) return 26;
        h.caller_write("\xff\xfe", 2);
        h.stdout_write("for the log", 11);
        if (waiting(sv[0]) != "\xff\xff\xfe" || waiting(err[0]) != "for the log") return 27;
        if (h.input_closed()) return 28;
        ::close(sv[0]);
        if (h.key_poll() != -1 || !h.input_closed()) return 29;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// Started without descriptors 0 to 2, the door opens them on /dev/null: a
// file it opens later never takes their place.
TEST(CallerLine, ClosedStandardDescriptorsAreNoFilesPlace)
{
    int code = in_child([] {
        ::close(0);
        ::close(1);
        ::close(2);
        host::init_terminal();
        for (int fd = 0; fd <= 2; ++fd)
            if (fcntl(fd, F_GETFD) < 0) return 30 + fd;
        const int f = ::open("/dev/null", O_RDONLY);
        return f > 2 ? 0 : 33;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
