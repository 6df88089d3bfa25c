/*
 * Builds a throwaway BBS directory tree on disk and runs the chat program against it as child
 * processes, so tests can drive several nodes at once. Bbs writes the drop files, user names and
 * node records first; a Node then starts the program in that tree with its own node directory in
 * the environment. Keys go in through a pipe on standard input, the chat's output comes back
 * through a pipe on standard error, and standard output goes to a file. Received bytes collect in
 * out_, and mark_ separates what earlier checks have consumed from what later ones may still
 * match.
 */
#include "tests/support/bbs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace bbs {

namespace {

constexpr int NAME_WIDTH = 25;
constexpr std::size_t CTRL_LINE_MAX = 50;  // widths the BBS's drop file allows
constexpr std::size_t DATA_LINE_MAX = 40;

std::string make_temp_root()
{
    char tmpl[] = "/tmp/mxbbsXXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// A fixed 27-byte record: the name cut or padded with byte 3 to 25, then CR LF. "Ann" gets 22
// padding bytes. The fixed size puts user k's record at (k - 1) * 27.
std::string name_record(const std::string& name)
{
    std::string rec = name.substr(0, NAME_WIDTH);
    rec.resize(NAME_WIDTH, '\3');
    return rec + "\r\n";
}

void put16(std::string& s, std::uint16_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// Packs the fields by hand, low byte first, so struct padding and host byte order cannot alter the
// layout: 3 single bytes, 4 words and extaux as two words make 15 bytes. Bbs::record reads the
// same offsets, and build sizes the file by the same 15.
std::string record_bytes(const Record& r)
{
    std::string s;
    s += static_cast<char>(r.status);
    s += static_cast<char>(r.errors);
    s += static_cast<char>(r.action);
    put16(s, r.useron);
    put16(s, r.connection);
    put16(s, r.misc);
    put16(s, r.aux);
    put16(s, static_cast<std::uint16_t>(r.extaux & 0xFFFF));
    put16(s, static_cast<std::uint16_t>(r.extaux >> 16));
    return s;
}

// The casts to unsigned char stop bytes of 0x80 and above from sign-extending into the other half.
// Bytes 34 12 (hex) give 0x1234. The caller must ensure at + 1 is inside the string.
std::uint16_t get16(const std::string& s, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      (static_cast<unsigned char>(s[at + 1]) << 8));
}

// The steady clock keeps deadlines right when the wall clock is changed during a wait.
long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Without this, typing to a node that has already exited would kill the whole test process; with
// it, write fails and Node::type simply returns.
void ignore_sigpipe()
{
    static bool done = false;
    if (!done) {
        ::signal(SIGPIPE, SIG_IGN);
        done = true;
    }
}

// The environment of a node: ours without drive mappings, with KBBSNODE.
std::vector<std::string> node_env(const std::string& node_dir)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // An inherited KBBSNODE must go, or the child would see two entries and might use the
        // wrong one.
        if (std::strncmp(*e, "KBBSNODE=", 9) == 0 || std::strncmp(*e, "DOSDRIVE_", 9) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.push_back("KBBSNODE=" + node_dir);
    return env;
}

}  // namespace

// Makes raw output printable for failure messages. Backslashes are doubled so that a received CR
// (\r) differs from a received backslash and r (\\r); an escape byte shows as \x1B.
std::string visible(const std::string& bytes)
{
    std::string v;
    for (unsigned char c : bytes) {
        if (c == '\r')
            v += "\\r";
        else if (c == '\n')
            v += "\\n";
        else if (c == '\\')
            v += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            v += hex;
        } else
            v += static_cast<char>(c);
    }
    return v;
}

// ---- the BBS tree ------------------------------------------------------------------------

Bbs::Bbs(std::vector<User> u, std::vector<NodeConf> n) : root(make_temp_root()), users(std::move(u)), nodes(std::move(n))
{
    build();
}

// Uses a directory the caller names and leaves it in place on destruction. The path is made
// absolute because each node changes its working directory, and a trailing slash is dropped
// because the other paths are formed as root + "/...".
Bbs::Bbs(const std::string& dir, std::vector<User> u, std::vector<NodeConf> n)
    : root(fs::absolute(dir).lexically_normal().string()), users(std::move(u)), nodes(std::move(n))
{
    keep_ = true;
    if (!root.empty() && root.back() == '/')
        root.pop_back();
    fs::create_directories(root);
    build();
}

Bbs::~Bbs()
{
    if (keep_)
        return;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
}

void Bbs::build()
{
    ctrl = root + "/ctrl";
    data = root + "/data";
    home = root + "/xtrn/murmurex";
    shared = root + "/chat";
    for (const std::string& d : {ctrl, data + "/USER", data + "/MSGS", home, shared, root + "/out",
                                 root + "/exec", root + "/text"})
        fs::create_directories(d);
    std::string names;
    for (const User& u : users)
        names += name_record(u.name);
    write(data + "/USER/NAME.DAT", names);
    // One zeroed 15-byte record per node. This must come before write_node, because set_record
    // opens the file without creating it.
    write(ctrl + "/NODE.DAB", std::string(nodes.size() * 15, '\0'));
    for (int i = 1; i <= node_count(); ++i) {
        fs::create_directories(root + "/node" + std::to_string(i));
        write_node(i);
    }
    write_home("MURMUREX.CFG", "Sysop\r\nFixture BBS\r\n0\r\n" + shared + "/");
}

std::string Bbs::node_dir(int n) const
{
    return root + "/node" + std::to_string(n) + "/";
}

// Node numbers and user numbers both count from 1, so user 1 is users[0]. A number outside either
// list makes at() throw std::out_of_range.
const User& Bbs::user_on(int n) const
{
    return users.at(static_cast<std::size_t>(nodes.at(static_cast<std::size_t>(n - 1)).user - 1));
}

// A directory line of the drop file: the host path when it fits the line's
// width, else the same directory relative to the node directory.
std::string Bbs::dir_line(const std::string& dir, std::size_t width) const
{
    std::string line = dir + "/";
    if (line.size() <= width)
        return line;
    // The result starts from a node directory, which sits directly under root, so root/data
    // becomes "../data/".
    return "../" + fs::path(dir).lexically_relative(root).string() + "/";
}

std::string Bbs::xtrn(int n) const
{
    const NodeConf& c = nodes.at(static_cast<std::size_t>(n - 1));
    const User& u = user_on(n);
    // The values carry no labels, so position alone identifies each one. An empty string still
    // writes its CR LF and keeps the later lines in place; adding or removing an entry shifts
    // everything after it.
    std::vector<std::string> lines = {
        u.name, "Fixture BBS", "Sysop", "The Guru", dir_line(ctrl, CTRL_LINE_MAX),
        dir_line(data, DATA_LINE_MAX), std::to_string(node_count()), std::to_string(n),
        std::to_string(c.timeleft), c.ansi ? "Y" : "N", std::to_string(c.rows), "1000",
        std::to_string(u.level), "", "01/01/80", std::string(1, u.sex), std::to_string(c.user),
        "555-0100", std::to_string(c.com_port), "4", "3F8", "38400", "N", "N", "", "", "", "", "", "",
        "0", "2", "Murmurex", "Blackjack",
        // after the program names
        "", "", c.exempt, c.rest, "0", "1 Main St", "Town", "12345", "", "", "0", u.name, "38400",
        dir_line(root + "/exec", CTRL_LINE_MAX), dir_line(root + "/text", CTRL_LINE_MAX), "",
        "FIXTURE", "8000"};
    std::string bytes;
    for (const std::string& l : lines)
        bytes += l + "\r\n";
    return bytes;
}

void Bbs::write_node(int n)
{
    write(node_dir(n) + "XTRN.DAT", xtrn(n));
    const NodeConf& c = nodes.at(static_cast<std::size_t>(n - 1));
    Record r;
    r.status = 3;
    r.useron = static_cast<std::uint16_t>(c.user);
    r.misc = c.anonymous ? 0x0001 : 0;
    set_record(n, r);
}

void Bbs::write(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// Gives nullopt when the file cannot be opened and an empty string when it exists but holds
// nothing, so callers can tell the two apart.
std::optional<std::string> Bbs::read(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Bbs::exists(const std::string& path)
{
    return fs::exists(path);
}

void Bbs::write_home(const std::string& name, const std::string& bytes) const
{
    write(home + "/" + name, bytes);
}

std::optional<std::string> Bbs::read_home(const std::string& name) const
{
    return read(home + "/" + name);
}

std::string Bbs::channel(const std::string& sub) const
{
    return sub.empty() ? shared : shared + "/" + sub;
}

// The number is padded to three digits, so node 7 reads N007.MRX in the shared directory, or in
// its subdirectory when sub is given.
std::optional<std::string> Bbs::queue(int n, const std::string& sub) const
{
    char name[16];
    std::snprintf(name, sizeof name, "/N%03d.MRX", n);
    return read(channel(sub) + name);
}

// Searches the shared directory and everything below it. Whole file names are compared, so node 1
// does not pick up ON.10.
std::vector<std::string> Bbs::presence_files(int n) const
{
    std::vector<std::string> found;
    std::string on = "ON." + std::to_string(n);
    std::string gone = "GONE." + std::to_string(n);
    for (const auto& e : fs::recursive_directory_iterator(shared)) {
        std::string name = e.path().filename().string();
        if (name == on || name == gone)
            found.push_back(e.path().string());
    }
    return found;
}

Record Bbs::record(int n) const
{
    std::string dab = read(ctrl + "/NODE.DAB").value_or("");
    std::size_t at = static_cast<std::size_t>(n - 1) * 15;
    Record r;
    // Node 2 starts at offset 15 and needs 30 bytes in the file. A missing or shorter file yields
    // a default Record rather than a read past the end.
    if (at + 15 > dab.size())
        return r;
    r.status = static_cast<std::uint8_t>(dab[at]);
    r.errors = static_cast<std::uint8_t>(dab[at + 1]);
    r.action = static_cast<std::uint8_t>(dab[at + 2]);
    r.useron = get16(dab, at + 3);
    r.connection = get16(dab, at + 5);
    r.misc = get16(dab, at + 7);
    r.aux = get16(dab, at + 9);
    r.extaux = get16(dab, at + 11) | (static_cast<std::uint32_t>(get16(dab, at + 13)) << 16);
    return r;
}

void Bbs::set_record(int n, const Record& r) const
{
    // Opening for both input and output keeps the existing contents, so only this node's 15 bytes
    // are replaced; output alone would truncate the other nodes' records.
    std::fstream f(ctrl + "/NODE.DAB", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(n - 1) * 15);
    std::string bytes = record_bytes(r);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- a running copy of the chat -------------------------------------------------------------

Node::Node(Bbs& bbs, int n) : bbs_(bbs), n_(n)
{
    ignore_sigpipe();
    int in[2], err[2];
    // Close-on-exec keeps these descriptors out of nodes started later. A stray copy of the write
    // end in another child would stop close_input from giving this node an end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::string out_path = bbs.root + "/out/node" + std::to_string(n) + ".stdout";
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0)
        throw std::runtime_error("cannot open " + out_path);

    // Strings and arrays are all prepared before the fork, leaving the child only plain system
    // calls until it execs.
    std::string program = std::string(MX_BIN_DIR) + "/murmurex";
    std::vector<std::string> env = node_env(bbs.node_dir(n));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    std::string home = bbs.home;

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // dup2 clears close-on-exec on the new descriptor, so 0, 1 and 2 survive execve. Exit
        // status 127 means that setup or the exec failed.
        if (dup2(in[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err[1], 2) < 0 || chdir(home.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(err[1]);
    ::close(out);
    in_ = in[1];
    err_ = err[0];
    // drain reads until nothing is left, so the read must return EAGAIN instead of blocking on an
    // empty pipe.
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
}

Node::~Node()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // wait_exit also returns -1 for a child ended by a signal, so pid_ shows whether it still
        // has to be reaped.
        if (wait_exit(5000) < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    if (in_ >= 0)
        ::close(in_);
    if (err_ >= 0)
        ::close(err_);
}

void Node::type(const std::string& keys)
{
    // A pipe may accept only part of a long string, so the rest is sent in further writes.
    std::size_t done = 0;
    while (done < keys.size()) {
        ssize_t w = ::write(in_, keys.data() + done, keys.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;  // the copy has gone
        done += static_cast<std::size_t>(w);
    }
}

void Node::close_input()
{
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

void Node::signal(int sig)
{
    if (pid_ > 0)
        ::kill(pid_, sig);
}

// Reads what has arrived, waiting up to timeout_ms for the first byte.
// False at the end of the stream.
bool Node::drain(int timeout_ms)
{
    if (err_ < 0)
        return false;
    pollfd p{err_, POLLIN, 0};
    // A timeout counts as true: the stream is still open, there is just nothing new.
    if (::poll(&p, 1, timeout_ms) <= 0)
        return true;
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(err_, buf, sizeof buf);
        if (r > 0) {
            out_.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno == EAGAIN)
            return true;
        ::close(err_);  // end of the stream
        err_ = -1;
        return false;
    }
}

// Looks for the bytes anywhere after mark_ and stores their absolute position in out_, leaving
// mark_ for the caller to move. With no time left it searches only what has already been received.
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
        if (left <= 0)
            return false;
        // drain can append the last bytes and report the end in the same call, so one more search
        // is needed before giving up.
        if (!drain(static_cast<int>(left)) && out_.find(bytes, mark_) == std::string::npos)
            return false;
    }
}

::testing::AssertionResult Node::next_is(const std::string& bytes, int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    // Waits only until enough bytes are there to compare. Unlike expect, nothing may come before
    // the wanted text.
    while (out_.size() - mark_ < bytes.size()) {
        long long left = end - now_ms();
        if (left <= 0 || !drain(static_cast<int>(left)))
            break;
    }
    std::string got = out_.substr(mark_, bytes.size());
    if (got == bytes) {
        mark_ += bytes.size();
        return ::testing::AssertionSuccess();
    }
    std::string rest = out_.substr(mark_);
    // A mismatch discards everything received so far, so the next check starts on fresh output.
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
                                         << "\"\nafter the mark it received\n  \""
                                         << visible(out_.substr(mark_)) << "\"";
}

::testing::AssertionResult Node::expect_all(const std::vector<std::string>& texts, int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    // Each text is searched from the same mark, so they may arrive in any order, under one shared
    // deadline. The mark then moves past the furthest match: with "ab" received, asking for "b"
    // then "a" leaves it after "b".
    std::size_t last = mark_;
    for (const std::string& t : texts) {
        std::size_t at = 0;
        long long left = end - now_ms();
        if (!wait_for(t, left > 0 ? static_cast<int>(left) : 0, &at))
            return ::testing::AssertionFailure() << "node " << n_ << " never received\n  \"" << visible(t)
                                                 << "\"\nafter the mark it received\n  \""
                                                 << visible(out_.substr(mark_)) << "\"";
        last = std::max(last, at + t.size());
    }
    mark_ = last;
    return ::testing::AssertionSuccess();
}

// Returns the text from the mark through the end marker and consumes it, or an empty string on
// timeout with the mark unmoved.
std::string Node::until(const std::string& end, int timeout_ms)
{
    std::size_t at = 0;
    if (!wait_for(end, timeout_ms, &at))
        return "";
    std::string seg = out_.substr(mark_, at + end.size() - mark_);
    mark_ = at + end.size();
    return seg;
}

// Peeks at unconsumed output without moving the mark; skip discards it instead.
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
    if (r != pid_)
        return false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Clearing pid_ stops later calls from signalling a process number the system may have reused.
    pid_ = -1;
    return true;
}

// Returns the exit status, or -1 if a signal ended the child or the time ran out, in which case it
// is killed. Calling it again returns the stored status.
int Node::wait_exit(int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    while (pid_ > 0) {
        if (reap(false))
            break;
        long long left = end - now_ms();
        if (left <= 0) {
            ::kill(pid_, SIGKILL);
            reap(true);
            status_ = -1;
            break;
        }
        // Output is read during the wait because a child blocked on a full pipe would never exit.
        // Slices of at most 20 ms keep the exit check frequent.
        if (err_ >= 0) {
            drain(static_cast<int>(left < 20 ? left : 20));
        } else {
            timespec ts{0, 5 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
    // Collects what the child wrote just before exiting, so checks made afterwards still see it.
    while (drain(0) && err_ >= 0) {
        pollfd p{err_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
    }
    return status_;
}

// The file is opened for appending, so this includes the output of earlier runs of the same node
// in this tree.
std::string Node::std_out() const
{
    return Bbs::read(bbs_.root + "/out/node" + std::to_string(n_) + ".stdout").value_or("");
}

}  // namespace bbs
