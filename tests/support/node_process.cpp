#include "tests/support/node_process.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace bbs {

namespace {

// The steady clock keeps deadlines right when the system time is changed during a test.
long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Node::Node(Bbs& bbs, int n, Line line) : Node(bbs, n, "", line) {}

Started start_node(const Bbs& bbs, int n, const Start& how)
{
    mxtest::Spawn child;
    // MX_DOOR names another build of the door (a measurement of an older one).
    const char* door = std::getenv("MX_DOOR");
    child.argv.push_back(!how.program.empty() ? how.program
                             : door && *door  ? door
                                              : std::string(MX_BIN_DIR) + "/murmurex");
    child.argv.insert(child.argv.end(), how.args.begin(), how.args.end());
    // The environment of a node: ours without drive mappings, with KBBSNODE
    // (and drive C's mapping when given).  On another machine the tree lies
    // below that machine's drive C.
    child.dir = bbs.home;
    child.unset = {"KBBSNODE", "DOSDRIVE_*", "DOSCHARSET"};
    std::string node_dir = bbs.node_dir(n);
    if (!how.drive_c.empty()) {
        std::string below = bbs.dos_root.size() > 2 ? bbs.dos_root.substr(2) : "";
        std::replace(below.begin(), below.end(), '\\', '/');
        child.dir = how.drive_c + below + "/" + std::filesystem::path(bbs.home).lexically_relative(bbs.root).string();
        node_dir = bbs.dos_name(bbs.root + "/node" + std::to_string(n));
    }
    if (!how.no_kbbsnode) child.set.push_back("KBBSNODE=" + node_dir);
    if (!how.drive_c.empty()) child.set.push_back("DOSDRIVE_C=" + how.drive_c);
    // The test BBS's callers have CP437 terminals unless a test says
    // otherwise: no probe, whatever the locale of the test's own run.
    child.set.push_back("DOSCHARSET=cp437");
    child.set.insert(child.set.end(), how.env.begin(), how.env.end());

    const mxtest::Stream out = mxtest::Stream::append_to(how.out_path.empty() ? "/dev/null" : how.out_path);
    using mxtest::End;
    if (how.socket_fd >= 0) {
        child.in = child.out = mxtest::Stream::closed();
        child.err = out;
        child.fds.push_back({how.socket_fd, mxtest::Stream::socket()});
        return {mxtest::Child(child), End::Socket, End::Socket};
    }
    const mxtest::Stream line = how.line == Line::Pty ? mxtest::Stream::pty() : mxtest::Stream::pipe();
    child.raw_pty = true;
    child.in = line;
    // The caller on descriptor 2, or on standard output for a BBS program
    // that connects only the first two descriptors.
    (how.caller_on_stdout ? child.out : child.err) = line;
    (how.caller_on_stdout ? child.err : child.out) = out;
    return {mxtest::Child(child), End::In, how.caller_on_stdout ? End::Out : End::Err};
}

Node::Node(Bbs& bbs, int n, const std::string& drive_c, Line line)
    : Node(bbs, n, [&] {
          Start how;
          how.line = line;
          how.drive_c = drive_c;
          return how;
      }())
{
}

Node::Node(Bbs& bbs, int n, Start how) : bbs_(bbs), n_(n)
{
    if (how.out_path.empty()) how.out_path = bbs.root + "/out/node" + std::to_string(n) + ".stdout";
    Started s = start_node(bbs, n, how);
    child_ = std::move(s.child);
    keys_ = s.keys;
    term_ = s.term;
    line_ = how.line == Line::Pty || how.socket_fd >= 0;
}

Node::~Node()
{
    // Asked to end first, as a BBS ends a door; killed with its process
    // group when it does not.
    child_.signal(SIGTERM);
    wait_exit(5000);
}

void Node::type(const std::string& keys)
{
    child_.write(keys_, keys);
}

void Node::close_input()
{
    if (line_) drain(0);  // what came before the hang-up
    child_.close(keys_);
    // The last descriptor of the line: the door's terminal hangs up.
    if (line_) child_.close(term_);
}

void Node::signal(int sig)
{
    child_.signal(sig);
}

// Reads what has arrived, waiting up to timeout_ms for the first byte.
// False at the end of the stream.
bool Node::drain(int timeout_ms)
{
    return child_.read(term_, out_, timeout_ms);
}

bool Node::wait_for(const std::string& bytes, int timeout_ms, std::size_t* at)
{
    long long end = now_ms() + timeout_ms;
    for (;;) {
        // Searching again from mark_ finds bytes that were split between two reads.
        std::size_t pos = out_.find(bytes, mark_);
        if (pos != std::string::npos) {
            *at = pos;
            return true;
        }
        long long left = end - now_ms();
        if (left <= 0) return false;
        // The last drain may have added the bytes before the stream ended, so they are looked for
        // once more; the next pass then sets *at.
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
    // After a mismatch the mark skips everything received, so the next check starts with new
    // output.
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
    // Each search starts at the unmoved mark_, so order does not matter: a 2-byte text at 10 and
    // another at 4 give last = 12. Once time is up, the remaining texts are still looked for in
    // what has already arrived.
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
    // With mark_ 10 and a 2-byte end found at 15, the segment is 7 bytes long.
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

int Node::wait_exit(int timeout_ms)
{
    // What the copy writes while it ends is read, so that it never waits on
    // a full pipe.
    const long long end = now_ms() + timeout_ms;
    while (child_.running()) {
        const long long left = end - now_ms();
        if (left <= 0) break;
        if (!drain(static_cast<int>(std::min(left, 20LL)))) {
            timespec ts{0, 5 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
    const mxtest::Ended e = child_.wait(0);
    while (drain(0) && child_.fd(term_) >= 0) {
        pollfd p{child_.fd(term_), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
    }
    return e.code;
}

std::string Node::std_out() const
{
    // Same path as in the constructor. The file is opened for appending, so it also holds the
    // output of earlier copies on this node.
    return mxtest::read_file(bbs_.root + "/out/node" + std::to_string(n_) + ".stdout").value_or("");
}

}  // namespace bbs
