#include "tests/support/node_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace bbs {

namespace {

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ignore_sigpipe()
{
    static bool done = false;
    if (!done) {
        ::signal(SIGPIPE, SIG_IGN);
        done = true;
    }
}

// The environment of a node: ours without drive mappings, with KBBSNODE
// (and drive C's mapping when given).
std::vector<std::string> node_env(const std::string& node_dir, const std::string& drive_c = "", bool kbbsnode = true)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "KBBSNODE=", 9) == 0 || std::strncmp(*e, "DOSDRIVE_", 9) == 0 ||
            std::strncmp(*e, "DOSCHARSET=", 11) == 0)
            continue;
        env.emplace_back(*e);
    }
    if (kbbsnode) env.push_back("KBBSNODE=" + node_dir);
    if (!drive_c.empty()) env.push_back("DOSDRIVE_C=" + drive_c);
    return env;
}

}  // namespace

Node::Node(Bbs& bbs, int n, Line line) : Node(bbs, n, "", line) {}

Started start_node(const Bbs& bbs, int n, const Start& how)
{
    ignore_sigpipe();
    const Line line = how.line;
    const std::string& drive_c = how.drive_c;
    int in[2] = {-1, -1}, err[2] = {-1, -1};
    int master = -1, slave = -1;
    int sock[2] = {-1, -1};
    if (how.socket_fd >= 0) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock) != 0) throw std::runtime_error("socketpair failed");
    } else if (line == Line::Pty) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        termios raw;
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        in[0] = in[1] = slave;
    } else if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string out_path = how.out_path.empty() ? "/dev/null" : how.out_path;
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot open " + out_path);

    // MX_DOOR names another build of the door (a measurement of an older one).
    const char* door = std::getenv("MX_DOOR");
    std::string program = !how.program.empty() ? how.program
        : door && *door                        ? door
                                               : std::string(MX_BIN_DIR) + "/murmurex";
    // On another machine the tree lies below that machine's drive C.
    std::string home = bbs.home;
    std::vector<std::string> env;
    if (drive_c.empty()) {
        env = node_env(bbs.node_dir(n), "", !how.no_kbbsnode);
    } else {
        std::string below = bbs.dos_root.size() > 2 ? bbs.dos_root.substr(2) : "";
        std::replace(below.begin(), below.end(), '\\', '/');
        home = drive_c + below + "/" + std::filesystem::path(bbs.home).lexically_relative(bbs.root).string();
        env = node_env(bbs.dos_name(bbs.root + "/node" + std::to_string(n)), drive_c, !how.no_kbbsnode);
    }
    // The test BBS's callers have CP437 terminals unless a test says
    // otherwise: no probe, whatever the locale of the test's own run.
    bool charset_given = false;
    for (const std::string& e : how.env) charset_given = charset_given || e.rfind("DOSCHARSET=", 0) == 0;
    if (!charset_given) env.push_back("DOSCHARSET=cp437");
    env.insert(env.end(), how.env.begin(), how.env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = how.args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Started s;
    s.pid = fork();
    if (s.pid < 0) throw std::runtime_error("fork failed");
    if (s.pid == 0) {
        if (chdir(home.c_str()) != 0) _exit(127);
        if (how.socket_fd >= 0) {
            if (dup2(out, 2) < 0) _exit(127);
            if (sock[1] == how.socket_fd ? fcntl(sock[1], F_SETFD, 0) < 0 : dup2(sock[1], how.socket_fd) < 0)
                _exit(127);
            ::close(0);
            ::close(1);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        int term = line == Line::Pty ? slave : err[1];
        if (line == Line::Pty && (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0)) _exit(127);
        const int caller_fd = how.caller_on_stdout ? 1 : 2;
        if (dup2(in[0], 0) < 0 || dup2(out, 3 - caller_fd) < 0 || dup2(term, caller_fd) < 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ::close(out);
    if (how.socket_fd >= 0) {
        ::close(sock[1]);
        s.in = sock[0];
        s.err = ::dup(sock[0]);
    } else if (line == Line::Pty) {
        ::close(slave);
        s.in = master;
        s.err = ::dup(master);
    } else {
        ::close(in[0]);
        ::close(err[1]);
        s.in = in[1];
        s.err = err[0];
    }
    fcntl(s.err, F_SETFL, fcntl(s.err, F_GETFL) | O_NONBLOCK);
    return s;
}

Node::Node(Bbs& bbs, int n, const std::string& drive_c, Line line) : Node(bbs, n, [&] {
    Start how;
    how.line = line;
    how.drive_c = drive_c;
    return how;
}())
{
}

Node::Node(Bbs& bbs, int n, Start how) : bbs_(bbs), n_(n)
{
    const Line line = how.line;
    if (how.out_path.empty()) how.out_path = bbs.root + "/out/node" + std::to_string(n) + ".stdout";
    const Started s = start_node(bbs, n, how);
    pid_ = s.pid;
    in_ = s.in;
    err_ = s.err;
    pty_ = line == Line::Pty || how.socket_fd >= 0;
}

Node::~Node()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (wait_exit(5000) < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    if (in_ >= 0) ::close(in_);
    if (err_ >= 0) ::close(err_);
}

void type_keys(int fd, const std::string& keys)
{
    std::size_t done = 0;
    while (done < keys.size()) {
        ssize_t w = ::write(fd, keys.data() + done, keys.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {  // a pseudo-terminal shares the reading end's O_NONBLOCK
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (w <= 0) return;  // the copy has gone
        done += static_cast<std::size_t>(w);
    }
}

void Node::type(const std::string& keys) { type_keys(in_, keys); }

void Node::close_input()
{
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pty_) {  // the last descriptor of the line: the door's terminal hangs up
        drain(0);
        if (err_ >= 0) ::close(err_);
        err_ = -1;
    }
}

void Node::signal(int sig)
{
    if (pid_ > 0) ::kill(pid_, sig);
}

// Reads what has arrived, waiting up to timeout_ms for the first byte.
// False at the end of the stream.
bool Node::drain(int timeout_ms)
{
    if (err_ < 0) return false;
    pollfd p{err_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(err_, buf, sizeof buf);
        if (r > 0) {
            out_.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) return true;
        ::close(err_);  // end of the stream
        err_ = -1;
        return false;
    }
}

bool Node::wait_for(const std::string& bytes, int timeout_ms, std::size_t* at)
{
    long long end = now_ms() + timeout_ms;
    for (;;) {
        std::size_t pos = out_.find(bytes, mark_);
        if (pos != std::string::npos) {
            *at = pos;
            return true;
        }
        long long left = end - now_ms();
        if (left <= 0) return false;
        if (!drain(static_cast<int>(left)) && out_.find(bytes, mark_) == std::string::npos) return false;
    }
}

::testing::AssertionResult Node::next_is(const std::string& bytes, int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    while (out_.size() - mark_ < bytes.size()) {
        long long left = end - now_ms();
        if (left <= 0 || !drain(static_cast<int>(left))) break;
    }
    std::string got = out_.substr(mark_, bytes.size());
    if (got == bytes) {
        mark_ += bytes.size();
        return ::testing::AssertionSuccess();
    }
    std::string rest = out_.substr(mark_);
    mark_ = out_.size();
    return ::testing::AssertionFailure() << "node " << n_ << " expected next\n  \"" << visible(bytes)
                                         << "\"\nbut received\n  \"" << visible(rest) << "\"";
}

::testing::AssertionResult Node::expect(const std::string& bytes, int timeout_ms)
{
    std::size_t at = 0;
    if (wait_for(bytes, timeout_ms, &at)) {
        mark_ = at + bytes.size();
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "node " << n_ << " never received\n  \"" << visible(bytes)
                                         << "\"\nafter the mark it received\n  \"" << visible(out_.substr(mark_))
                                         << "\"";
}

::testing::AssertionResult Node::expect_all(const std::vector<std::string>& texts, int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    std::size_t last = mark_;
    for (const std::string& t : texts) {
        std::size_t at = 0;
        long long left = end - now_ms();
        if (!wait_for(t, left > 0 ? static_cast<int>(left) : 0, &at))
            return ::testing::AssertionFailure()
                << "node " << n_ << " never received\n  \"" << visible(t) << "\"\nafter the mark it received\n  \""
                << visible(out_.substr(mark_)) << "\"";
        last = std::max(last, at + t.size());
    }
    mark_ = last;
    return ::testing::AssertionSuccess();
}

std::string Node::until(const std::string& end, int timeout_ms)
{
    std::size_t at = 0;
    if (!wait_for(end, timeout_ms, &at)) return "";
    std::string seg = out_.substr(mark_, at + end.size() - mark_);
    mark_ = at + end.size();
    return seg;
}

std::string Node::pending()
{
    drain(0);
    return out_.substr(mark_);
}

void Node::skip()
{
    drain(0);
    mark_ = out_.size();
}

bool Node::reap(bool block)
{
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    if (r != pid_) return false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
    return true;
}

int Node::wait_exit(int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    while (pid_ > 0) {
        if (reap(false)) break;
        long long left = end - now_ms();
        if (left <= 0) {
            ::kill(pid_, SIGKILL);
            reap(true);
            status_ = -1;
            break;
        }
        if (err_ >= 0) {
            drain(static_cast<int>(left < 20 ? left : 20));
        } else {
            timespec ts{0, 5 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
    while (drain(0) && err_ >= 0) {
        pollfd p{err_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
    }
    return status_;
}

std::string Node::std_out() const
{
    return mxtest::read_file(bbs_.root + "/out/node" + std::to_string(n_) + ".stdout").value_or("");
}

}  // namespace bbs
