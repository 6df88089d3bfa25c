// Child processes of the tests and the benchmarks, started one way: a program
// (or a function of the test, in a forked copy of it) with its arguments,
// environment, working directory and standard streams from or to pipes, a
// pseudo-terminal or files; waits bounded in time; the process group killed
// at a time-out and whenever the child is dropped still running.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mxtest {

// Where one of a child's standard streams comes from or goes to.
struct Stream {
    enum class Kind {
        Inherit,  // the test's own descriptor
        Closed,  // no descriptor at all
        Null,  // /dev/null
        Pipe,  // a pipe whose other end the test holds
        Pty,  // the pseudo-terminal of the child (one for all its streams)
        Socket,  // a socket pair whose other end the test holds (one for all that name it)
        ReadFile,
        WriteFile,  // made or truncated
        AppendFile,  // made when missing
        AsOut,  // standard error only: wherever standard output goes
    };
    Kind kind = Kind::Inherit;
    std::string path;  // of the three file kinds

    static Stream inherit() { return {}; }
    static Stream closed() { return {Kind::Closed, ""}; }
    static Stream null() { return {Kind::Null, ""}; }
    static Stream pipe() { return {Kind::Pipe, ""}; }
    static Stream pty() { return {Kind::Pty, ""}; }
    static Stream socket() { return {Kind::Socket, ""}; }
    static Stream read_from(std::string p) { return {Kind::ReadFile, std::move(p)}; }
    static Stream write_to(std::string p) { return {Kind::WriteFile, std::move(p)}; }
    static Stream append_to(std::string p) { return {Kind::AppendFile, std::move(p)}; }
    static Stream as_out() { return {Kind::AsOut, ""}; }
};

// How a child is started.
struct Spawn {
    // The program and its arguments; a program named without a slash is
    // looked up along the PATH of the child's environment.
    std::vector<std::string> argv;
    // Instead of a program: a function of the test, run in a forked copy of
    // the test process, whose result is the exit code.
    std::function<int()> body;
    std::string dir;  // the working directory; empty: the test's
    // The environment is the test's, less the variables named in `unset`
    // (a name, or a prefix ending in '*': "DOSDRIVE_*"), with `set`
    // (NAME=value) put over it.
    std::vector<std::string> unset;
    std::vector<std::string> set;
    Stream in, out, err;
    // A pseudo-terminal in raw mode (as a BBS hands a caller's line to a
    // door) rather than in the mode a new one has.
    bool raw_pty = false;
    // Further descriptors: {the child's number, where it leads} (a socket,
    // /dev/null, a file, or closed).
    std::vector<std::pair<int, Stream>> fds;
};

// The test's ends of a child's streams.
enum class End { In, Out, Err, Socket };

// How a child ended.
struct Ended {
    int code = -1;  // its exit code; -1 when a signal ended it or it did not end in time
    int signal = 0;  // the signal that ended it (SIGKILL after a time-out)
    bool timed_out = false;
};

// A started child.  A program leads a process group of its own (a session,
// whose controlling terminal is its pseudo-terminal, where it has one); a
// function stays in the test's group, where a terminal the test was given
// stays its foreground.  The test's ends are not blocking.
class Child {
public:
    static constexpr int WAIT_MS = 20000;

    Child() = default;
    // Throws std::runtime_error naming the program and what failed: a pipe,
    // a file, the working directory, the program itself.
    explicit Child(const Spawn& how);
    // A child still running is killed (its process group, for a program) and
    // reaped; the test's ends are closed.
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The test's end of a stream: a pipe's, the pseudo-terminal's master
    // (for every stream on it) or the socket's; -1 for the other kinds and
    // once closed.
    int fd(End e) const { return ends_[static_cast<int>(e)]; }

    // Writes all of `bytes`, waiting while the pipe, terminal or socket is
    // full; stops when the child has gone.  True when all were written.
    bool write(End e, const std::string& bytes);
    bool write_in(const std::string& bytes) { return write(End::In, bytes); }
    // Appends what has arrived, waiting up to timeout_ms for the first
    // bytes; false at the end of the stream, whose end is then closed.
    bool read(End e, std::string& into, int timeout_ms);
    // Closes the test's end; a pseudo-terminal hangs up (and a socket shuts)
    // once none of the ends it serves is open.
    void close(End e);

    // Still running (the child is reaped once it has ended).
    bool running();
    // Waits up to timeout_ms for the end; after that the child (its process
    // group, for a program) is killed.
    Ended wait(int timeout_ms = WAIT_MS);
    const Ended& ended() const { return ended_; }
    // A signal to the child, or to its whole process group.
    void signal(int sig) const;
    void signal_group(int sig) const;

private:
    void release();
    bool reap(bool block);
    pid_t pid_ = -1;
    bool own_group_ = false;
    int ends_[4] = {-1, -1, -1, -1};  // by End; a pseudo-terminal or socket may stand for several
    bool done_ = false;  // reaped
    Ended ended_;
};

// What a program run to its end gave.
struct Ran {
    Ended end;
    std::string out;  // its standard output, where it was a pipe
    std::string err;  // its standard error, where it was a pipe
};
// Runs a program to its end: `input` on standard input (then closed), its
// standard output and error collected where they are pipes (the defaults
// here).  Killed after timeout_ms.
Ran run(Spawn how, const std::string& input = "", int timeout_ms = Child::WAIT_MS);

// A function of the test in a forked child (Spawn::body), with the test's
// streams.
Child forked(std::function<int()> body);

// Runs fn in a child process; returns its exit code (fn's result), or -1
// when it died.  The child ends with _exit, so no test state is torn down
// twice.
int in_child(const std::function<int()>& fn);

// A one-byte pipe signal between a parent and a child.
struct Signal {
    int fd[2];
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void post() const;
    void wait() const;
};

}  // namespace mxtest
