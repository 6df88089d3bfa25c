// The caller's terminal: raw mode on standard input when it is a terminal,
// restored on every way out; keys polled without blocking; output for the
// caller on descriptor 2 (or standard output, or a telnet socket); hang-up
// and termination signals turned into a flag.  Also the installer's PC
// console, served with ANSI sequences on standard output.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/posix.h"
#include "platform/telnet.h"

namespace host {

namespace {

volatile sig_atomic_t hangup_seen = 0;
// The caller's line (set_caller_line): where keys come from, where the
// caller's bytes go, and where the plain texts go (-1: nowhere).
CallerLine line_kind = CallerLine::Descriptor2;
int in_fd = STDIN_FILENO;
int out_fd = STDERR_FILENO;
int plain_fd = STDOUT_FILENO;
telnet::Input telnet_in;
// Descriptors 0 to 2 that the door was started without (now /dev/null).
bool started_closed[3] = {};
volatile sig_atomic_t raw_active = 0;
// The console was given a colour: the terminal's own colours come back at the
// end, so that the sysop's shell is not left in the last one.
volatile sig_atomic_t console_coloured = 0;
const char console_reset_sequence[] = "\x1b[0m";
termios saved_mode;
bool have_saved = false;
bool suspended = false;
bool initialised = false;

bool stdin_closed = false;
// Bytes that standard input was seen to hold and that are not read yet, so
// that a paste costs one read per key and not a poll as well.  Forgotten
// while a program started meanwhile shares the terminal: it may take them.
int known_waiting = 0;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The fatal handlers run on a stack of their own, so that a program whose
// stack ran out still gets its terminal back.
constexpr std::size_t SIGNAL_STACK_SIZE = 64 * 1024;
alignas(16) char signal_stack[SIGNAL_STACK_SIZE];

void on_hangup(int)
{
    hangup_seen = 1;
}

void reset_console_colour()
{
    if (!console_coloured) return;
    console_coloured = 0;
    ssize_t ignored = ::write(STDOUT_FILENO, console_reset_sequence, sizeof console_reset_sequence - 1);
    (void)ignored;
}

void on_fatal(int sig)
{
    reset_console_colour();
    if (raw_active) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw_active = 0;
    signal(sig, SIG_DFL);
    raise(sig);
}

void enter_raw()
{
    termios raw = saved_mode;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_active = 1;
}

void restore_at_exit()
{
    reset_console_colour();
    posix::terminal_restore();
}

void set_handler(int sig, void (*fn)(int), int flags)
{
    struct sigaction sa = {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// Writes everything, going on after partial writes and interruptions.
// Returns false when the other end is gone (EPIPE).
bool write_all(int fd, const void* buf, std::size_t n)
{
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) {
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 100);
            continue;
        }
        return !(r < 0 && errno == EPIPE);
    }
    return true;
}

}  // namespace

namespace posix {

void terminal_restore()
{
    if (raw_active) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
    raw_active = 0;
}

void terminal_suspend()
{
    known_waiting = 0;
    suspended = raw_active != 0;
    terminal_restore();
}

void terminal_resume()
{
    known_waiting = 0;
    if (suspended && have_saved) enter_raw();
    suspended = false;
}

}  // namespace posix

void init_terminal()
{
    if (initialised) return;
    initialised = true;
    // A BBS that connects only the caller's socket may start the door with
    // descriptors 0 to 2 closed: the first files opened would take their
    // numbers, and texts meant for the log would land in them.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) started_closed[fd] = ::open("/dev/null", O_RDWR) == fd;
    set_handler(SIGHUP, on_hangup, 0);
    set_handler(SIGTERM, on_hangup, 0);
    set_handler(SIGPIPE, SIG_IGN, 0);
    set_handler(SIGINT, SIG_IGN, 0);
    set_handler(SIGQUIT, SIG_IGN, 0);
    std::atexit(restore_at_exit);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    have_saved = true;
    stack_t alt = {};
    alt.ss_sp = signal_stack;
    alt.ss_size = sizeof signal_stack;
    int onstack = sigaltstack(&alt, nullptr) == 0 ? SA_ONSTACK : 0;
    for (int sig : FATAL_SIGNALS) set_handler(sig, on_fatal, SA_RESETHAND | onstack);
    enter_raw();
}

namespace {

// One byte of the caller's line, or -1 when none is waiting.
int line_byte()
{
    if (stdin_closed) return -1;
    if (known_waiting == 0) {
        pollfd pf{in_fd, POLLIN, 0};
        if (poll(&pf, 1, 0) <= 0) return -1;
        if (!(pf.revents & (POLLIN | POLLHUP))) {
            if (pf.revents & (POLLERR | POLLNVAL)) stdin_closed = true;
            return -1;
        }
        int n = 0;
        known_waiting = ioctl(in_fd, FIONREAD, &n) == 0 && n > 0 ? n : 1;  // 1: the end, or a hang-up
    }
    unsigned char b;
    ssize_t n = ::read(in_fd, &b, 1);
    if (n == 1) {
        --known_waiting;
        return b;
    }
    known_waiting = 0;
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) stdin_closed = true;
    return -1;
}

// Two descriptors lead to the same terminal, pipe or socket.
bool same_file(int a, int b)
{
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

}  // namespace

// One byte at a time: a key the door has not taken stays in the terminal,
// where a game started next finds it.  On a telnet socket the protocol's
// commands are read and passed over as they come.
int PosixHost::key_poll()
{
    for (;;) {
        const int b = line_byte();
        if (b < 0 || line_kind != CallerLine::Socket) return b;
        const int data = telnet_in.feed(static_cast<unsigned char>(b));
        if (data >= 0) return data;
    }
}

void PosixHost::set_caller_line(CallerLine line, int fd)
{
    line_kind = line;
    known_waiting = 0;
    telnet_in = telnet::Input{};
    switch (line) {
    case CallerLine::Descriptor2:
        in_fd = STDIN_FILENO;
        out_fd = STDERR_FILENO;
        plain_fd = STDOUT_FILENO;
        return;
    case CallerLine::StandardOutput:
        in_fd = STDIN_FILENO;
        out_fd = STDOUT_FILENO;
        plain_fd = same_file(STDERR_FILENO, STDOUT_FILENO) ? -1 : STDERR_FILENO;
        return;
    case CallerLine::Socket:
        in_fd = out_fd = fd;
        plain_fd = -1;
        for (int d : {STDOUT_FILENO, STDERR_FILENO}) {
            if (d != fd && !started_closed[d] && !same_file(d, fd)) {
                plain_fd = d;
                break;
            }
        }
        return;
    }
}

int PosixHost::terminal_rows()
{
    winsize ws{};
    if (line_kind == CallerLine::Socket || !isatty(in_fd) || ioctl(in_fd, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_row;
}

bool PosixHost::is_socket(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool PosixHost::key_wait(unsigned ms)
{
    if (stdin_closed) {
        sleep_ms(ms);
        return false;
    }
    pollfd pf{in_fd, POLLIN, 0};
    return poll(&pf, 1, static_cast<int>(ms)) > 0;
}

namespace {

// A wake for reports about other files only (other nodes' queues created
// in the same directory) is followed by a pause in which only the keys are
// looked at, so that a burst of them costs a few wake-ups, not one each.
constexpr unsigned COALESCE_FIRST_MS = 2;
constexpr unsigned COALESCE_MAX_MS = 16;

}  // namespace

Wake PosixHost::wait_event(unsigned ms, bool changes)
{
    // The end of the input is news for the caller too: it ends the session.
    if (hangup_seen || stdin_closed) return Wake::Input;
    posix::Watcher& w = posix::watcher();
    // Reports that came while the pass ran (among them the node's own
    // emptying, which does not count) are read before sleeping.
    if (changes && w.drain().change) return Wake::Change;
    const std::uint64_t end = posix::mono_us() + std::uint64_t{ms} * 1000;
    std::uint64_t quiet_until = 0;
    unsigned pause = COALESCE_FIRST_MS;
    bool ours_seen = false;
    for (;;) {
        const std::uint64_t now = posix::mono_us();
        if (now >= end) return Wake::Timeout;
        const bool files = changes && w.fd() >= 0 && now >= quiet_until;
        std::uint64_t until = end;
        if (changes && w.fd() >= 0 && now < quiet_until) until = std::min(until, quiet_until);
        const int timeout = static_cast<int>((until - now + 999) / 1000);
        pollfd pf[2];
        nfds_t n = 0;
        int key_slot = -1, file_slot = -1;
        if (!stdin_closed) {
            key_slot = static_cast<int>(n);
            pf[n++] = pollfd{in_fd, POLLIN, 0};
        }
        if (files) {
            file_slot = static_cast<int>(n);
            pf[n++] = pollfd{w.fd(), POLLIN, 0};
        }
        int r = poll(pf, n, timeout);
        if (r < 0) {
            if (errno == EINTR && hangup_seen) return Wake::Input;
            continue;
        }
        if (r == 0) continue;
        if (key_slot >= 0 && pf[key_slot].revents) return Wake::Input;
        if (file_slot >= 0 && pf[file_slot].revents) {
            posix::Watcher::Drain d = w.drain();
            if (d.change) return Wake::Change;
            // A watched file created empty is written next: no pause for
            // the first such report of a wait.
            if (d.ours && !ours_seen) {
                ours_seen = true;
                continue;
            }
            quiet_until = posix::mono_us() + std::uint64_t{pause} * 1000;
            pause = std::min(pause * 2, COALESCE_MAX_MS);
        }
    }
}

bool PosixHost::input_closed()
{
    return stdin_closed;
}

bool PosixHost::hangup()
{
    return hangup_seen != 0;
}

void PosixHost::caller_sink(const void* buf, std::size_t n)
{
    bool sent;
    if (line_kind == CallerLine::Socket) {
        std::string escaped;
        telnet::escape(buf, n, escaped);
        sent = write_all(out_fd, escaped.data(), escaped.size());
    } else {
        sent = write_all(out_fd, buf, n);
    }
    if (!sent) hangup_seen = 1;
}

void PosixHost::stdout_write(const void* buf, std::size_t n)
{
    if (plain_fd >= 0) write_all(plain_fd, buf, n);
}

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
void PosixHost::console_attr(unsigned char a)
{
    static const char ansi_digit[] = "04261537";
    std::string s = "\x1b[0";
    if (a & 0x08) s += ";1";
    if (a & 0x80) s += ";5";
    s += ";3";
    s += ansi_digit[a & 7];
    s += ";4";
    s += ansi_digit[(a >> 4) & 7];
    s += 'm';
    console_coloured = 1;
    write_all(STDOUT_FILENO, s.data(), s.size());
}

void PosixHost::console_clear()
{
    static const char clear[] = "\x1b[2J\x1b[H";
    write_all(STDOUT_FILENO, clear, sizeof clear - 1);
}

void PosixHost::console_sink(const void* buf, std::size_t n)
{
    write_all(STDOUT_FILENO, buf, n);
}

bool PosixHost::terminal_raw()
{
    return raw_active != 0;
}

}  // namespace host
