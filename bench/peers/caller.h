// What the programs measured beside the door share with it at the caller's
// end, so that the benchmarks' driver runs them as it runs the door: the
// session from the BBS's drop file, the caller's keys with their echo, the
// greeting the driver waits for and the confirmation of a line said.  Plain
// POSIX: these programs are the least a chat needs, and the door's host
// layer is none of it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace peer {

// The end of the door's greeting, which the driver waits for.
inline const char GREETING[] = "Type \"?\" if you need help.\r\n:";
// What the sender is shown once its line is on its way.
inline const char SENT[] = "\r\n-- Message Sent --\r\n";

// Writes all of `bytes`; false when the descriptor is gone.
inline bool write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

[[noreturn]] inline void fail(const std::string& what)
{
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
    std::exit(1);
}

// The lines of a text file, without their CR LF.
inline std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) fail("Cannot read " + path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

struct Session {
    std::string name;  // the caller's user name
    int node = 0;
    std::string shared;  // the chat's shared directory, with a final '/'
};

// The caller's name (line 1) and node (line 8) from XTRN.DAT in the node
// directory KBBSNODE names; the shared directory from line 4 of
// MURMUREX.CFG in the working directory (the chat's home).
inline Session read_session()
{
    const char* node_dir = std::getenv("KBBSNODE");
    if (!node_dir || !*node_dir) fail("KBBSNODE is not set");
    std::string dir = node_dir;
    if (dir.back() != '/') dir += '/';
    const std::vector<std::string> xtrn = lines_of(dir + "XTRN.DAT");
    const std::vector<std::string> cfg = lines_of("MURMUREX.CFG");
    if (xtrn.size() < 8 || cfg.size() < 4) fail("XTRN.DAT or MURMUREX.CFG is too short");
    Session s{xtrn[0], std::atoi(xtrn[7].c_str()), cfg[3]};
    if (s.node < 1 || s.name.empty() || s.shared.empty()) fail("no caller, node or shared directory");
    if (s.shared.back() != '/') s.shared += '/';
    return s;
}

// The caller's keys: each printable key is echoed, Backspace takes the last
// one back, Enter ends the line (a LF after it is dropped).
class Keys {
public:
    // Takes the bytes read; what to echo is appended to `echo`, the lines
    // ended to `lines`.
    void take(const char* bytes, std::size_t n, std::string* echo, std::vector<std::string>* lines)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                lines->push_back(line_);
                line_.clear();
            } else if (c == '\b' || c == 127) {
                if (!line_.empty()) {
                    line_.pop_back();
                    *echo += "\b \b";
                }
            } else if (static_cast<unsigned char>(c) >= ' ') {
                line_ += c;
                *echo += c;
            }
        }
    }

private:
    std::string line_;
};

inline volatile sig_atomic_t stop_asked = 0;

// Serves the caller until the caller leaves ("x", the end of input, the
// screen gone, SIGTERM or SIGHUP): the greeting, then one wait on the keys
// and on `wake` (the program's sign of text for this caller) at a time.
// `deliver()` shows what `wake` announced; `say(line)` sends a line ended,
// after the keys' echo and the confirmation are shown.  Each returns false
// to end the call.
template <class Deliver, class Say> void serve(int wake, Deliver deliver, Say say)
{
    struct sigaction sa {};
    sa.sa_handler = [](int) { stop_asked = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    Keys keys;
    bool on = write_all(2, GREETING);
    while (on && !stop_asked) {
        pollfd fds[2] = {{0, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) on = deliver();
        if (!on || !fds[0].revents) continue;
        char buf[4096];
        ssize_t r = read(0, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        on = r > 0;
        std::string echo;
        std::vector<std::string> lines;
        if (on) keys.take(buf, static_cast<std::size_t>(r), &echo, &lines);
        for (const std::string& line : lines) {
            on = on && line != "x" && write_all(2, echo + SENT) && say(line);
            echo.clear();
        }
        on = on && (echo.empty() || write_all(2, echo));
    }
}

}  // namespace peer
