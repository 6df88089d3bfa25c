/*
 * Starts child processes by fork, either a program run with execve or a function called in the
 * copy, and follows them until they are reaped. The constructor opens the child's streams before
 * the fork and keeps a table of descriptor numbers and sources, which the child applies with dup2.
 * A report pipe then tells the parent whether the start worked. From there on the test's ends sit
 * in ends_ and are not blocking, so reads and writes pair with poll. Killing and waiting depend on
 * pid_ and done_, which reap sets once the exit status has been collected.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace mxtest {

namespace {

// Steady time, so a change of the wall clock cannot stretch or cut a deadline.
long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writing to a child that has gone must fail, not end the test.
void ignore_sigpipe()
{
    // The static makes this happen once per process. An ignored signal stays ignored across fork
    // and execve, so children start with SIGPIPE ignored as well.
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// With "MX_*" the first three characters are compared: "MX_A" matches, "MX" is too short and does
// not. A lone "*" matches every name.
bool unset_matches(const std::string& entry, const std::string& name)
{
    if (!entry.empty() && entry.back() == '*')
        return name.compare(0, entry.size() - 1, entry, 0, entry.size() - 1) == 0;
    return name == entry;
}

std::string name_of(const std::string& assignment)
{
    return assignment.substr(0, assignment.find('='));
}

// Inherited variables are filtered first and `set` is applied afterwards, so a variable both unset
// and set ends up set. When `set` names one variable twice, the later entry replaces the earlier.
std::vector<std::string> environment(const Spawn& how)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e, name = name_of(entry);
        if (std::none_of(how.unset.begin(), how.unset.end(),
                         [&](const std::string& u) { return unset_matches(u, name); }))
            env.push_back(entry);
    }
    for (const std::string& s : how.set) {
        const std::string name = name_of(s);
        std::erase_if(env, [&](const std::string& e) { return name_of(e) == name; });
        env.push_back(s);
    }
    return env;
}

// The program as execve wants it: a name without a slash looked up along
// the PATH the child will have.
std::string resolve(const std::string& program, const std::vector<std::string>& env)
{
    if (program.find('/') != std::string::npos) return program;
    // Used only when the child's environment has no PATH entry.
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& e : env)
        if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty element between two colons, as in "/bin::/usr/bin", means the current
        // directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;  // execve then says it is not there
}

// What the child failed at before it could run, sent up a pipe.
struct Failure {
    int step;
    int err;
};
enum Step { STEP_GROUP, STEP_TERMINAL, STEP_DESCRIPTOR, STEP_DIR, STEP_EXEC };

// errno is copied before the write can change it. _exit skips the exit handlers and stdio buffers
// copied from the test, which would otherwise run or be flushed a second time.
[[noreturn]] void child_fails(int report, int step)
{
    const Failure f{step, errno};
    (void)!::write(report, &f, sizeof f);
    _exit(127);
}

std::string what_failed(const Failure& f, const Spawn& how)
{
    const std::string why = std::strerror(f.err);
    switch (f.step) {
    case STEP_GROUP: return "a process group of its own: " + why;
    case STEP_TERMINAL: return "its pseudo-terminal as controlling terminal: " + why;
    case STEP_DESCRIPTOR: return "its descriptors: " + why;
    case STEP_DIR: return "the working directory " + how.dir + ": " + why;
    // A failed execve needs no step named: the constructor already puts the program in front, as
    // in "cannot start /x: No such file or directory".
    default: return why;
    }
}

// Closes the kept descriptors when the scope is left, by an exception too. The parent must not
// hold on to the child's ends: with the writing end of an output pipe still open here, read would
// never see the end of the stream.
class Fds {
public:
    ~Fds()
    {
        for (int fd : fds_) ::close(fd);
    }
    int keep(int fd)
    {
        fds_.push_back(fd);
        return fd;
    }

private:
    std::vector<int> fds_;
};

}  // namespace

Child::Child(const Spawn& how)
{
    ignore_sigpipe();
    // A body takes precedence: when both are given, argv is not run.
    const bool program = !how.body;
    if (program && how.argv.empty()) throw std::runtime_error("a child needs a program or a function");
    const std::string shown = program ? how.argv[0] : "a function of the test";

    std::vector<std::string> env = environment(how);
    const std::string path = program ? resolve(how.argv[0], env) : "";
    std::vector<std::string> args = how.argv;
    // These hold pointers into the strings of args and env, so neither vector may change from here
    // on. Both arrays need the closing null pointer execve looks for.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // What the child's descriptors become: {number, the child's end here};
    // -1: closed; -2: as descriptor 1.
    std::vector<std::pair<int, int>> map;
    Fds theirs;  // the child's ends, closed here once it has them
    int slave = -1, sock = -1;  // the child's end of the pseudo-terminal, of the socket
    int master = -1;  // the pseudo-terminal's, an end of the test's as soon as it is made
    auto fail = [&](const std::string& what) {
        // Saved first, as the closes below may change errno. The ends are closed by hand because
        // the destructor does not run for an object whose constructor throws.
        const int e = errno;
        for (End end : {End::In, End::Out, End::Err, End::Socket}) close(end);
        throw std::runtime_error("cannot start " + shown + ": " + what + ": " + std::strerror(e));
    };
    // Connects descriptor n as `s` says; `end`: the test's end it has, if any.
    auto connect = [&](int n, const Stream& s, int* end) {
        switch (s.kind) {
        case Stream::Kind::Inherit: break;
        case Stream::Kind::Closed: map.push_back({n, -1}); break;
        case Stream::Kind::AsOut: map.push_back({n, -2}); break;
        case Stream::Kind::Null:
        case Stream::Kind::ReadFile:
        case Stream::Kind::WriteFile:
        case Stream::Kind::AppendFile: {
            const std::string name = s.kind == Stream::Kind::Null ? "/dev/null" : s.path;
            const int mode = s.kind == Stream::Kind::Null ? O_RDWR
                : s.kind == Stream::Kind::ReadFile        ? O_RDONLY
                : s.kind == Stream::Kind::WriteFile       ? O_WRONLY | O_CREAT | O_TRUNC
                                                          : O_WRONLY | O_CREAT | O_APPEND;
            // Close-on-exec applies to this descriptor only; the copy dup2 makes at the wanted
            // number does not inherit it and survives execve.
            const int fd = ::open(name.c_str(), mode | O_CLOEXEC, 0644);
            if (fd < 0) fail(name);
            map.push_back({n, theirs.keep(fd)});
            break;
        }
        case Stream::Kind::Pipe: {
            int p[2];
            // Only descriptors 0 to 2 have a slot for the test's end; further ones pass null and
            // cannot be pipes.
            if (!end) throw std::runtime_error("cannot start " + shown + ": a pipe on descriptor " + std::to_string(n));
            if (::pipe2(p, O_CLOEXEC) != 0) fail("a pipe");
            *end = n == 0 ? p[1] : p[0];
            // On descriptor 0 the child reads and the test writes; on the others it is the
            // reverse.
            map.push_back({n, theirs.keep(n == 0 ? p[0] : p[1])});
            break;
        }
        case Stream::Kind::Pty: {
            if (!end)
                throw std::runtime_error("cannot start " + shown + ": a terminal on descriptor " + std::to_string(n));
            // The first stream on the terminal makes it and later ones reuse it, so several slots
            // of ends_ can hold the same master number. close relies on that.
            if (slave < 0) {
                if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("a pseudo-terminal");
                ::fcntl(master, F_SETFD, FD_CLOEXEC);
                ::fcntl(theirs.keep(slave), F_SETFD, FD_CLOEXEC);
                // Set before the fork, so the child never sees the terminal in its initial mode.
                if (how.raw_pty) {
                    termios raw;
                    ::tcgetattr(slave, &raw);
                    ::cfmakeraw(&raw);
                    ::tcsetattr(slave, TCSANOW, &raw);
                }
            }
            *end = master;
            map.push_back({n, slave});
            break;
        }
        case Stream::Kind::Socket: {
            // Made once, like the terminal, but kept in a slot of its own, so a further descriptor
            // without an `end` can still lead to it.
            if (sock < 0) {
                int p[2];
                if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p) != 0) fail("a socket pair");
                ends_[static_cast<int>(End::Socket)] = p[0];
                sock = theirs.keep(p[1]);
            }
            if (end) *end = ends_[static_cast<int>(End::Socket)];
            map.push_back({n, sock});
            break;
        }
        }
    };
    connect(0, how.in, &ends_[static_cast<int>(End::In)]);
    connect(1, how.out, &ends_[static_cast<int>(End::Out)]);
    connect(2, how.err, &ends_[static_cast<int>(End::Err)]);
    for (const auto& [n, s] : how.fds) connect(n, s, nullptr);
    // One above the highest number the child is to be given, at least 3: a further descriptor 5
    // makes it 6.
    int high = 3;
    for (const auto& m : map) high = std::max(high, m.first + 1);

    int report[2];
    // Close-on-exec makes success visible: a working execve closes the child's end and the parent
    // reads end of file, while a failure arrives as a Failure.
    if (::pipe2(report, O_CLOEXEC) != 0) fail("a pipe");
    own_group_ = program;
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(report[0]);
        ::close(report[1]);
        fail("fork");
    }
    if (pid_ == 0) {
        ::close(report[0]);
        // The test's ends are not the child's (a function runs without the
        // exec that would close them).
        for (int fd : ends_)
            if (fd >= 0) ::close(fd);
        if (own_group_ && slave >= 0) {
            // TIOCSCTTY needs a session leader without a controlling terminal, which is what
            // setsid leaves. The new session also brings a new process group.
            if (::setsid() < 0) child_fails(report[1], STEP_GROUP);
            if (::ioctl(slave, TIOCSCTTY, 0) != 0) child_fails(report[1], STEP_TERMINAL);
        } else if (own_group_ && ::setpgid(0, 0) != 0) {
            child_fails(report[1], STEP_GROUP);
        }
        // Every source first above every number it may be given, so that no
        // dup2 overwrites a source still to come.
        std::vector<int> high_fds;
        for (auto& m : map) {
            if (m.second < 0) continue;
            m.second = ::fcntl(m.second, F_DUPFD_CLOEXEC, high);
            if (m.second < 0) child_fails(report[1], STEP_DESCRIPTOR);
            high_fds.push_back(m.second);
        }
        // The table runs 0, 1, 2, then the further descriptors, so descriptor 1 is already in
        // place when -2 copies it.
        for (const auto& [n, fd] : map) {
            if (fd == -1) ::close(n);
            if (fd == -2 && ::dup2(1, n) < 0) child_fails(report[1], STEP_DESCRIPTOR);
            if (fd >= 0 && ::dup2(fd, n) < 0) child_fails(report[1], STEP_DESCRIPTOR);
        }
        for (int fd : high_fds) ::close(fd);
        if (!how.dir.empty() && ::chdir(how.dir.c_str()) != 0) child_fails(report[1], STEP_DIR);
        if (!program) {
            ::close(report[1]);
            // Lets getenv and anything the function starts see the environment built above.
            environ = envp.data();
            // The exit code left standing when the function throws.
            int code = 125;
            try {
                code = how.body();
            } catch (...) {
                // Nothing may unwind into the test's own code in this copy.
            }
            _exit(code);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        child_fails(report[1], STEP_EXEC);
    }
    ::close(report[1]);
    // Skipped with a terminal: if the parent made the child a group leader first, the child's
    // setsid would fail.
    if (own_group_ && slave < 0) ::setpgid(pid_, pid_);  // whichever of the two comes first
    Failure f{};
    ssize_t got;
    // Blocks until the child has either started or failed, so the constructor returns only once
    // the outcome is known.
    while ((got = ::read(report[0], &f, sizeof f)) < 0 && errno == EINTR) {}
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof f)) {
        reap(true);
        for (End end : {End::In, End::Out, End::Err, End::Socket}) close(end);
        throw std::runtime_error("cannot start " + shown + ": " + what_failed(f, how));
    }
    // The child's ends are separate open files, so its own reads and writes still block.
    for (int fd : ends_)
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

Child::~Child()
{
    release();
}

void Child::release()
{
    if (pid_ > 0 && !done_) {
        own_group_ ? signal_group(SIGKILL) : signal(SIGKILL);
        reap(true);
    }
    for (End e : {End::In, End::Out, End::Err, End::Socket}) close(e);
}

// The member defaults (pid -1, ends -1) give the assignment's release nothing to kill or close.
Child::Child(Child&& other) noexcept
{
    *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        // The child held so far is killed and reaped before its number is overwritten. Setting the
        // other's pid and ends to -1 leaves its destructor nothing to do.
        release();
        pid_ = std::exchange(other.pid_, -1);
        own_group_ = other.own_group_;
        for (int i = 0; i < 4; ++i) ends_[i] = std::exchange(other.ends_[i], -1);
        ended_ = std::exchange(other.ended_, Ended{});
        done_ = std::exchange(other.done_, false);
    }
    return *this;
}

bool Child::write(End e, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (fd(e) < 0) return false;
        const ssize_t w = ::write(fd(e), bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            // The wait is capped at 100 ms and its result ignored; the next write decides. There
            // is no overall limit, so a living child that never reads keeps this looping.
            pollfd p{fd(e), POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (w <= 0) return false;  // the child has gone
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool Child::read(End e, std::string& into, int timeout_ms)
{
    if (fd(e) < 0) return false;
    if (timeout_ms > 0) {
        pollfd p{fd(e), POLLIN, 0};
        // Nothing came in time or a signal interrupted the wait: the stream is still open, so the
        // answer is true with nothing appended.
        if (::poll(&p, 1, timeout_ms) <= 0) return true;
    }
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd(e), buf, sizeof buf);
        if (r > 0) {
            into.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) return true;
        close(e);  // the end of the stream (a pseudo-terminal whose other side closed: EIO)
        return false;
    }
}

void Child::close(End e)
{
    int& end = ends_[static_cast<int>(e)];
    if (end < 0) return;
    const int was = std::exchange(end, -1);
    // Closes the number only when no other slot holds it. With In, Out and Err all 7, the first
    // two closes just clear their slots and the third closes 7.
    if (std::find(std::begin(ends_), std::end(ends_), was) == std::end(ends_)) ::close(was);
}

bool Child::reap(bool block)
{
    if (pid_ <= 0 || done_) return done_;
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &st, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
    // With WNOHANG, 0 means the child is still running.
    if (r != pid_) return false;
    done_ = true;
    ended_.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    ended_.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return true;
}

bool Child::running()
{
    return pid_ > 0 && !reap(false);
}

Ended Child::wait(int timeout_ms)
{
    const long long end = now_ms() + timeout_ms;
    // The child is checked before the clock, so even with a timeout of 0 one that has already
    // ended keeps its real result.
    while (running()) {
        const long long left = end - now_ms();
        if (left <= 0) {
            own_group_ ? signal_group(SIGKILL) : signal(SIGKILL);
            reap(true);
            ended_.timed_out = true;
            break;
        }
        timespec ts{0, static_cast<long>(std::min(left, 5LL)) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    return ended_;
}

void Child::signal(int sig) const
{
    // The check on pid_ matters: kill with -1 would signal every process the test may signal.
    if (pid_ > 0 && !done_) ::kill(pid_, sig);
}

// A negative number addresses the whole group. A function shares the test's group, so only its own
// process is signalled.
void Child::signal_group(int sig) const
{
    // Only while the child is not yet reaped: its number cannot have been
    // given to another process.
    if (pid_ > 0 && !done_) ::kill(own_group_ ? -pid_ : pid_, sig);
}

Ran run(Spawn how, const std::string& input, int timeout_ms)
{
    for (Stream* s : {&how.in, &how.out, &how.err})
        if (s->kind == Stream::Kind::Inherit) *s = Stream::pipe();
    const long long end = now_ms() + timeout_ms;
    Ran ran;
    Child c(how);
    std::size_t written = 0;
    // Without input the child sees end of file at once.
    if (input.empty()) c.close(End::In);
    // poll skips entries whose descriptor is -1, so closed streams drop out. A process left behind
    // that holds an output pipe keeps the loop going until the deadline.
    while (c.fd(End::In) >= 0 || c.fd(End::Out) >= 0 || c.fd(End::Err) >= 0) {
        const long long left = end - now_ms();
        if (left <= 0) break;
        pollfd fds[3] = {{c.fd(End::In), POLLOUT, 0}, {c.fd(End::Out), POLLIN, 0}, {c.fd(End::Err), POLLIN, 0}};
        if (::poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            const ssize_t w = ::write(c.fd(End::In), input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) c.close(End::In);
        }
        if (fds[1].revents) c.read(End::Out, ran.out, 0);
        if (fds[2].revents) c.read(End::Err, ran.err, 0);
    }
    c.close(End::In);
    // Streams and exit share one deadline: if 19000 of 20000 ms went on the streams, wait gets
    // about 1000. At 0 a child still running is killed.
    const long long left = end - now_ms();
    ran.end = c.wait(left > 0 ? static_cast<int>(left) : 0);
    return ran;
}

Child forked(std::function<int()> body)
{
    Spawn how;
    how.body = std::move(body);
    return Child(how);
}

int in_child(const std::function<int()>& fn)
{
    return forked(fn).wait(120000).code;
}

// Make it before the fork, so that parent and child share the pipe.
Signal::Signal()
{
    if (::pipe(fd) != 0) throw std::runtime_error(std::string("a pipe: ") + std::strerror(errno));
}

Signal::~Signal()
{
    ::close(fd[0]);
    ::close(fd[1]);
}

// Bytes stay in the pipe, so a post before the wait is not lost and two posts let two waits
// through.
void Signal::post() const
{
    const char c = 1;
    if (::write(fd[1], &c, 1) != 1) std::abort();
}

// Blocks without a time limit until a byte arrives, and takes just one.
void Signal::wait() const
{
    char c;
    if (::read(fd[0], &c, 1) != 1) std::abort();
}

}  // namespace mxtest
