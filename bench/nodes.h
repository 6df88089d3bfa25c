// Copies of the chat run as real processes for the benchmarks: standard input
// a pipe the benchmark types into, descriptor 2 (the caller's terminal) a
// pipe it reads without blocking, standard output discarded.  Every byte
// read is kept; waits are bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/measure.h"
#include "tests/support/node_process.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The door the copies run: this build's, or another (an earlier build of
// the chat, to compare in one run), with settings of its own in the
// environment (DOSNOTIFY=off).
struct Program {
    std::string name;  // for the table
    std::string path;  // empty: this build's murmurex
    std::vector<std::string> env;  // NAME=value added
};
// The program copies started from now on run.
void use_program(const Program& p);

// Seconds since an arbitrary start, from the monotonic clock.
double now_s();

class Node {
public:
    // Starts the chat on node n of the BBS.
    Node(const bbs::Bbs& b, int n);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    int number() const { return n_; }
    pid_t pid() const { return child_.pid(); }
    double started_at() const { return started_; }
    void type(const std::string& keys);
    // Reads what has arrived; false once the stream has ended.
    bool read_some();
    int fd() const { return child_.fd(mxtest::End::Err); }
    const std::string& out() const { return out_; }
    // Ends the copy: the exit command, then a termination request if needed.
    void stop();
    // True once the process has ended (reaped).
    bool ended();

private:
    int n_;
    mxtest::Child child_;
    double started_ = 0;
    std::string out_;
};

using Nodes = std::vector<std::unique_ptr<Node>>;

// Reads from all nodes until `done` is true or `seconds` have passed; `done`
// is asked after every read.  Returns whether it became true.
bool pump(const Nodes& nodes, const std::function<bool()>& done, double seconds);
// Reads from all nodes for `seconds`.
void settle(const Nodes& nodes, double seconds);

// What a caller without ANSI sees at the end of the greeting.
extern const char GREETING_END[];

// A BBS of `count` nodes, user k (named Userk) on node k, nobody with ANSI,
// no screen pauses, two hours to go.
std::unique_ptr<bbs::Bbs> make_bbs(int count);
// Starts nodes 1..count one after the other, each through its greeting.
Nodes start_nodes(const bbs::Bbs& b, int count);
// Ends them all with the exit command (a termination request for those
// that do not end within a few seconds).
void stop_all(Nodes& nodes);

// Node 1 types the line prefix + k; for every other node the milliseconds
// until it was shown, from the typing and from the sender's "-- Message
// Sent --" (the line is queued then); lines not shown are counted.
struct LineTimes {
    std::vector<double> typed, queued;
    std::vector<int> typed_node;  // the receiver of each typed sample (its node)
    int missing = 0;
};
void time_line(const Nodes& nodes, const char* prefix, int k, LineTimes* s);

// Node 1 says `lines` lines at random moments 1.05 to 1.35 s apart (more than
// a second: the sender's pace of five lines at once, then one a second,
// holds none back), each timed as time_line does.  Over the lines and the
// quiet between them: the wake-ups of each receiver per line, and the
// processor time per line of every node and of the processes `also` names
// (a server the nodes speak through).
struct Lines {
    LineTimes times;
    double wakes_per_receiver_line = 0;
    double cpu_ms_per_line = 0;
};
Lines say_lines(const Nodes& nodes, int lines, std::mt19937& rng, const std::vector<pid_t>& also = {});

// Fields of /proc/<pid>: CPU seconds used (user + system, to the nanosecond
// where the kernel keeps scheduler statistics, else to its clock tick); the
// peak resident memory is mxtest::peak_rss_kb (tests/support/measure.h).
double cpu_seconds(pid_t pid);
using mxtest::peak_rss_kb;
// Private resident memory (smaps_rollup: Private_Clean + Private_Dirty), kB.
long private_rss_kb(pid_t pid);
// How often the process gave up the processor (voluntary_ctxt_switches).
long wake_ups(pid_t pid);

}  // namespace bench
