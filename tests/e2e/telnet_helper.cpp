// Real telnet clients on the loopback, for the telnet scenario tests.
#include "tests/e2e/telnet_helper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "bbs/bbs.h"

namespace telnet {

// A name with a slash is tested as it stands. Otherwise each PATH directory is tried in turn; an
// unset PATH counts as empty and gives false, and empty entries are skipped instead of meaning the
// current directory.
bool on_path(const std::string& program)
{
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Binding with sin_port left at 0 lets the kernel pick the port, and getsockname reads it back.
// The socket is closed before returning, so the number is not reserved: start the listener soon. A
// failed bind or getsockname gives -1.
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
    // 400 rounds of 25 ms make the ten seconds; this last look catches a change during the final
    // sleep.
    return what();
}

mxtest::Child spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& log)
{
    mxtest::Spawn how;
    how.argv = args;
    how.dir = dir;
    how.out = how.err = mxtest::Stream::append_to(log);
    return mxtest::Child(how);
}

Client::Client(int port)
{
    mxtest::Spawn how;
    how.argv = {"telnet", "127.0.0.1", std::to_string(port)};
    how.set = {"TERM=xterm"};
    how.in = how.out = how.err = mxtest::Stream::pty();
    telnet_ = mxtest::Child(how);
}

Client::~Client() = default;  // a client still there is killed

void Client::type(const std::string& keys)
{
    telnet_.write_in(keys);
}

// True only when the screen grew. A spent timeout gives false without reading, which is how
// expect() stops at its deadline.
bool Client::read_some(int timeout_ms)
{
    const std::size_t had = screen_.size();
    return timeout_ms > 0 && telnet_.read(mxtest::End::Out, screen_, timeout_ms) && screen_.size() > had;
}

::testing::AssertionResult Client::expect(const std::string& text, int timeout_ms)
{
    // The deadline is set once, so a steady trickle of output cannot prolong the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t at = screen_.find(text, mark_);
        if (at != std::string::npos) {
            // Text before the match is skipped for good: later calls search from here on, so
            // expectations must follow screen order.
            mark_ = at + text.size();
            return ::testing::AssertionSuccess();
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!read_some(static_cast<int>(left.count())))
            return ::testing::AssertionFailure()
                << "the caller never saw \"" << bbs::visible(text) << "\"; after the mark: \""
                << bbs::visible(screen_.substr(mark_)) << "\"";
    }
}

std::string Client::pending_text()
{
    // A pause of 100 ms without new bytes counts as the end of the output.
    while (read_some(100)) {}
    std::string text;
    const std::string rest = screen_.substr(mark_);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An escape sequence is dropped up to and including its first letter: "\x1b[36mhi" gives
        // "hi". One cut off at the end is dropped too.
        if (rest[i] != '\x1b') {
            text += rest[i];
            continue;
        }
        while (i < rest.size() && !((rest[i] >= 'A' && rest[i] <= 'Z') || (rest[i] >= 'a' && rest[i] <= 'z'))) ++i;
    }
    return text;
}

bool Client::closed(int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const std::size_t had = screen_.size();
        if (!telnet_.read(mxtest::End::Out, screen_, static_cast<int>(left.count())))
            return true;  // the client ended with its connection
        // No new bytes and no end of the client: it still runs, so the connection counts as open.
        if (screen_.size() == had) return false;
        if (screen_.find("Connection closed by foreign host.", mark_) != std::string::npos) return true;
    }
}

void Client::kill_it()
{
    // SIGKILL cannot be caught, so telnet gets no chance to log out in an orderly way.
    telnet_.signal_group(SIGKILL);
    telnet_.wait();
}

}  // namespace telnet
