// Idle cost of the cadence: copies of the chat with notification off sitting
// at the prompt, nobody typing.  The processor time each uses (from
// /proc/<pid>/stat), and the system calls of one idle pass, counted with
// strace over a few seconds of one node.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

// What one idle pass needs at the least (see bench/README.md): the key poll,
// the two waits of the pass, the locked read and write-back of this node's
// record for the queue and for the node messages (lock, read, write,
// unlock each), and one status look-up of the queue and the two message
// files.
constexpr int MINIMUM_PER_PASS = 1 + 2 + 4 + 4 + 3;
constexpr int MINIMUM_SLEEPS = 2;

struct Trace {
    int passes = 0;
    int calls = 0;
    double seconds = 0;  // from the start of the first pass to that of the last
    std::map<std::string, int> by_name;
};

// Traces the process for `seconds`; the lines of the trace file.
std::string run_strace(pid_t pid, double seconds, const std::string& file)
{
    mxtest::Spawn how;
    how.argv = {"strace", "-qq", "-ttt", "-o", file, "-p", std::to_string(pid)};
    mxtest::Child tracer(how);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    stop_trace(tracer);
    std::ifstream f(file);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A pass locks this node's record twice (the queue's message bit and the
// node messages), always in that order; the first lock starts a pass.
Trace count(const std::string& text, int node)
{
    Trace t;
    const std::string lock =
        "l_type=F_WRLCK, l_whence=SEEK_SET, l_start=" + std::to_string((node - 1) * 15) + ", l_len=15";
    std::istringstream in(text);
    std::string line;
    int locks = 0;
    bool counting = false;
    double first = 0;
    std::map<std::string, int> pending;
    int pending_calls = 0;
    while (std::getline(in, line)) {
        std::size_t blank = line.find(' ');
        std::size_t paren = line.find('(');
        if (blank == std::string::npos || paren == std::string::npos || paren < blank) continue;
        std::string name = line.substr(blank + 1, paren - blank - 1);
        if (name.empty() || name[0] == '+' || name[0] == '-') continue;
        // A poll with a time-out is a wait (for a tick, a key or a change);
        // one without is a look at the keys.
        if (name == "poll" || name == "ppoll") {
            const std::size_t end = line.find(") = ");
            const std::size_t comma = end == std::string::npos ? end : line.rfind(", ", end);
            if (comma != std::string::npos && line.compare(comma + 2, end - comma - 2, "0") != 0) name = "poll (wait)";
        }
        if (name == "fcntl" && line.find(lock) != std::string::npos && locks++ % 2 == 0) {
            double at = std::stod(line.substr(0, blank));
            if (counting) {  // a whole pass lies behind: keep it
                ++t.passes;
                t.calls += pending_calls;
                for (auto& [k, v] : pending) t.by_name[k] += v;
                t.seconds = at - first;
            } else {
                first = at;
            }
            counting = true;
            pending.clear();
            pending_calls = 0;
        }
        if (counting) {
            ++pending[name];
            ++pending_calls;
        }
    }
    return t;
}

std::string per_pass(const Trace& t, int calls)
{
    return fixed(static_cast<double>(calls) / t.passes, 1);
}

int sum(const Trace& t, std::initializer_list<const char*> names)
{
    int n = 0;
    for (const char* name : names) {
        auto it = t.by_name.find(name);
        if (it != t.by_name.end()) n += it->second;
    }
    return n;
}

}  // namespace

bool have_strace()
{
    mxtest::Spawn how;
    how.argv = {"strace", "-V"};
    how.out = how.err = mxtest::Stream::null();
    try {
        return mxtest::run(how).end.code == 0;
    } catch (const std::runtime_error&) {
        return false;  // not on PATH
    }
}

mxtest::Child start_trace(pid_t pid, const std::string& file, const char* filter)
{
    mxtest::Spawn how;
    how.argv = {"strace", "-qq"};
    if (filter) how.argv.insert(how.argv.end(), {"-e", filter});
    how.argv.insert(how.argv.end(), {"-o", file, "-p", std::to_string(pid)});
    return mxtest::Child(how);
}

void stop_trace(mxtest::Child& tracer)
{
    tracer.signal(SIGINT);
    tracer.wait();
}

// The cadence: where the door is told of changes it sleeps while idle, so
// that a pass costs nothing most seconds (the events benchmark measures
// that); these figures are those of the door on the clock alone.
const Program CADENCE{"notification off", "", {"DOSNOTIFY=off"}};

struct UseProgram {
    explicit UseProgram(const Program& p) { use_program(p); }
    ~UseProgram() { use_program(Program{}); }
};

Rows idle(const Options& o)
{
    UseProgram cadence(CADENCE);
    auto b = make_bbs(o.idle_nodes);
    Nodes nodes = start_nodes(*b, o.idle_nodes);
    settle(nodes, 2.0);
    std::vector<double> before;
    for (auto& n : nodes) before.push_back(cpu_seconds(n->pid()));
    const double start = now_s();
    settle(nodes, o.idle_seconds);
    const double minutes = (now_s() - start) / 60.0;
    double used = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) used += cpu_seconds(nodes[i]->pid()) - before[i];
    stop_all(nodes);
    const double per_node = used / static_cast<double>(nodes.size()) / minutes;
    return {{"Idle cost, notification off, " + std::to_string(o.idle_nodes) + " nodes for " + fixed(o.idle_seconds, 0) +
                 " s: CPU seconds per node per minute",
             fixed(per_node, 3) + " s (" + fixed(per_node / 60 * 100, 2) + "% of one processor)", "", ""}};
}

// The rows of one traced idle node.
static Rows trace_rows(const Trace& t, const std::string& what)
{
    const int sleeps = sum(t, {"clock_nanosleep", "nanosleep", "poll (wait)"});
    const int record = sum(t, {"fcntl", "lseek", "read", "write", "pread64", "pwrite64"});
    const int lookups = sum(t, {"newfstatat", "stat", "lstat", "openat", "getdents64", "close", "fstat"});
    const int polls = sum(t, {"poll", "ppoll"});
    std::string detail = "sleeps " + per_pass(t, sleeps) + ", node record " + per_pass(t, record) + ", file look-ups " +
        per_pass(t, lookups) + ", key polls " + per_pass(t, polls);
    return {
        {"System calls per idle pass, notification off, " + what + " (" + std::to_string(t.passes) + " passes traced)",
         per_pass(t, t.calls), std::to_string(MINIMUM_PER_PASS) + " (the least the file protocol needs)",
         fixed(static_cast<double>(t.calls) / t.passes / MINIMUM_PER_PASS, 2)},
        {"  of which", detail, "", ""},
    };
}

Rows syscalls(const Options& o)
{
    if (!have_strace()) return {{"System calls per idle pass", "strace not installed", "", ""}};
    UseProgram cadence(CADENCE);
    auto b = make_bbs(2);
    Nodes nodes = start_nodes(*b, 2);
    settle(nodes, 1.0);
    Trace fresh = count(run_strace(nodes[0]->pid(), o.strace_seconds, b->root + "/strace1.txt"), 1);
    // The BBS empties a message file after showing it but keeps it: from the
    // first node or user message on, both are there, empty.
    mxtest::write_file(b->data + "/MSGS/N001.MSG", "");
    mxtest::write_file(b->data + "/MSGS/0001.MSG", "");
    settle(nodes, 0.5);
    Trace kept = count(run_strace(nodes[0]->pid(), o.strace_seconds, b->root + "/strace2.txt"), 1);
    stop_all(nodes);
    if (fresh.passes == 0 || kept.passes == 0) return {{"System calls per idle pass", "no pass traced", "", ""}};
    Rows rows = trace_rows(fresh, "no message files");
    Rows more = trace_rows(kept, "empty message files kept");
    rows.insert(rows.end(), more.begin(), more.end());
    const int sleeps = sum(fresh, {"clock_nanosleep", "nanosleep", "poll (wait)"});
    rows.push_back({"Sleeps per idle pass, notification off", per_pass(fresh, sleeps),
                    std::to_string(MINIMUM_SLEEPS) + " (the two waits of a pass)",
                    fixed(static_cast<double>(sleeps) / fresh.passes / MINIMUM_SLEEPS, 2)});
    rows.push_back({"Idle passes per second, notification off", fixed(fresh.passes / fresh.seconds, 1),
                    "9.1 (two ticks a pass)", fixed(fresh.passes / fresh.seconds / 9.1, 2)});
    return rows;
}

}  // namespace bench
