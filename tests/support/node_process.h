// Copies of the chat running as real processes on the nodes of a BBS laid
// out by bbs/bbs.h.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "bbs/bbs.h"
#include "tests/support/child_process.h"

namespace bbs {

// How a copy reaches its caller: standard input and descriptor 2 on two
// pipes, or both on one pseudo-terminal in raw mode, the copy's controlling
// terminal in a session of its own, as a BBS gives a caller's line to a door.
enum class Line { Pipes, Pty };

// How a copy of the chat is started on a node.
struct Start {
    Line line = Line::Pipes;
    // Not empty: the copy runs as on a machine that sees the shared file
    // system at `drive_c` (DOSDRIVE_C; its working directory and KBBSNODE
    // through that mapping).
    std::string drive_c;
    // The door; empty: MX_DOOR when set, else this build's murmurex.
    std::string program;
    std::vector<std::string> env;  // NAME=value added to the copy's environment
    std::string out_path;  // its standard output (appended); empty: /dev/null
    // The arguments after the program's name (a drop file, settings).
    std::vector<std::string> args;
    // The copy is started without KBBSNODE.
    bool no_kbbsnode = false;
    // As a BBS program that connects only the first two descriptors: the
    // caller is on standard output, and the copy's descriptor 2 goes to
    // out_path.
    bool caller_on_stdout = false;
    // 0 or more: the caller is the other end of a socket pair, the copy's
    // descriptor `socket_fd`; its standard input and output are closed and
    // descriptor 2 goes to out_path.
    int socket_fd = -1;
};
// A started copy: its process and the ends of the caller's side, where the
// test types its keys and reads its terminal (descriptor 2, or standard
// output, or the socket; one pseudo-terminal or one socket for both).
struct Started {
    mxtest::Child child;
    mxtest::End keys, term;
};
// Starts the chat on node n of the BBS; throws when it cannot.
Started start_node(const Bbs& bbs, int n, const Start& how);

// One copy of the chat on a node: standard input is a pipe the test types
// into, descriptor 2 (the caller's terminal) a pipe the test reads, or both
// are a pseudo-terminal (Line::Pty); standard output is a file.  Waits are
// bounded; a copy still running at destruction is stopped.
class Node {
public:
    Node(Bbs& bbs, int n, Line line = Line::Pipes);
    // On a BBS named by DOS paths: the copy runs as on a machine that sees the
    // shared file system at `drive_c` (DOSDRIVE_C; its working directory and
    // KBBSNODE through that mapping).
    Node(Bbs& bbs, int n, const std::string& drive_c, Line line = Line::Pipes);
    // Started as `how` says (its standard output: node n's file when none is
    // named).
    Node(Bbs& bbs, int n, Start how);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    void type(const std::string& keys);
    // The end of the caller's input; on a pseudo-terminal the line hangs up.
    void close_input();
    void signal(int sig);

    // The next bytes received (from the mark on) are exactly `bytes`; the
    // mark moves past them.
    ::testing::AssertionResult next_is(const std::string& bytes, int timeout_ms = TIMEOUT);
    // `bytes` arrive somewhere after the mark; the mark moves past them.
    ::testing::AssertionResult expect(const std::string& bytes, int timeout_ms = TIMEOUT);
    // All of `texts` arrive after the mark, in any order; the mark moves past
    // the last of them.
    ::testing::AssertionResult expect_all(const std::vector<std::string>& texts, int timeout_ms = TIMEOUT);
    // Everything from the mark up to and including the next `end`; the mark
    // moves past it.  Empty when `end` did not arrive in time.
    std::string until(const std::string& end, int timeout_ms = TIMEOUT);
    // Whatever has arrived after the mark so far; the mark stays.
    std::string pending();
    // Moves the mark to the end of what has arrived.
    void skip();
    const std::string& output() const { return out_; }

    // Waits for the end of the process: its exit code, or -1 when it did not
    // end in time (it is then killed) or ended by a signal.
    int wait_exit(int timeout_ms = TIMEOUT);
    bool running() { return child_.running(); }
    pid_t pid() const { return child_.pid(); }
    std::string std_out() const;

    static constexpr int TIMEOUT = 20000;

private:
    Bbs& bbs_;
    int n_;
    mxtest::Child child_;
    mxtest::End keys_ = mxtest::End::In, term_ = mxtest::End::Err;
    bool line_ = false;  // keys and terminal are one line (a pseudo-terminal or a socket)
    std::string out_;
    std::size_t mark_ = 0;
    bool drain(int timeout_ms);
    bool wait_for(const std::string& bytes, int timeout_ms, std::size_t* at);
};

}  // namespace bbs
