// The pieces of the tests that call the door with a real telnet client on
// the loopback: the client on a pseudo-terminal of its own, a free port, a
// listener's readiness, a program started with its output in a file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace telnet {

// A program of that name along PATH (or the path itself, executable).
bool on_path(const std::string& program);
// A port on the loopback that nobody listens on just now.
int free_port();
// The kernel lists a socket listening on the loopback port.
bool listening(int port);
// Polls `what` for up to ten seconds.
bool eventually(const std::function<bool()>& what);
// Starts a program in `dir` with standard output and error appended to
// `log`; the environment is this process's.
mxtest::Child spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& log);

// The caller's terminal: the telnet client on a pseudo-terminal of its own.
class Client {
public:
    explicit Client(int port);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    void type(const std::string& keys);
    // The bytes `text` arrive on the screen; the mark moves past them.
    ::testing::AssertionResult expect(const std::string& text, int timeout_ms = 20000);
    // What arrived after the mark so far, without its escape sequences; the
    // mark stays.
    std::string pending_text();
    // Reads what comes until the connection closes (or the time is up);
    // true when it closed.
    bool closed(int timeout_ms = 20000);
    // Hangs up: the client is killed.
    void kill_it();

private:
    bool read_some(int timeout_ms);
    mxtest::Child telnet_;
    std::string screen_;
    std::size_t mark_ = 0;
};

}  // namespace telnet
