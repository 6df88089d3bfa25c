// The benchmarks of mxbench and the rows of the table they print.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/child_process.h"

namespace bench {

constexpr double PC_TICK_MS = host::TICK_US / 1000.0;  // one PC timer tick

struct Row {
    std::string figure;  // what was measured
    std::string value;  // the measurement
    std::string reference;  // what it is compared with
    std::string ratio;  // value / reference, where one applies
};
using Rows = std::vector<Row>;

struct Options {
    int latency_lines = 40;  // lines timed per channel size
    double idle_seconds = 60;  // the idle window
    int idle_nodes = 32;
    // Lines per sender: a caller's burst.  More are paced at one a second per
    // sender, so the figure would measure the pace, not the queues.
    int throughput_lines = 5;
    int startups = 10;  // start-ups timed
    double strace_seconds = 5;  // one idle node traced
    double flood_seconds = 60;  // the flood runs this long
    int flood_lines = 1000;  // lines the flooder pastes (they fit in its input pipe)
};

Rows latency(const Options& o);
Rows idle(const Options& o);
Rows syscalls(const Options& o);
Rows throughput(const Options& o);
Rows footprint(const Options& o);
Rows writes(const Options& o);
// Delivery on change against the clock: each door given, and this build
// with notification off (events.cpp).
Rows events(const Options& o);
extern std::string before_program;  // an earlier build's door (--before PATH)
Rows paste(const Options& o);
Rows flood(const Options& o);
// Pages pasted through the hot key, and a message file far beyond its cap.
Rows pages(const Options& o);
// 128 copies started at once: none deaf to its own queue.
Rows crowd(const Options& o);
// The door beside the limit of a chat of files on one machine and an IRC
// server, through the same driver (limit.cpp; the programs in peers/).
Rows limit(const Options& o);
// The translation for UTF-8 terminals per delivered line (charset.cpp).
Rows charset(const Options& o);

// Whether strace is installed.
bool have_strace();
// Starts strace on a running process, its calls (only those of the strace
// expression `filter`, when given) written to `file`; stop_trace ends it.
mxtest::Child start_trace(pid_t pid, const std::string& file, const char* filter = nullptr);
void stop_trace(mxtest::Child& tracer);

// A benchmark's figures for this build and, with --before, for the earlier
// door, measured first; `before` keeps its empty figures otherwise.
template <class Figures> struct BeforeAndNow {
    Figures before, now;
    bool compare = false;
    // The reference cell: the earlier door's figure, marked so.
    std::string ref(const std::string& v) const { return compare ? v + " (before)" : std::string(); }
    // The ratio cell: this build's figure over the earlier door's.
    std::string ratio(double was_now, double was) const;
};
void use_before_program(bool on);  // (nodes.cpp)
template <class Figures> BeforeAndNow<Figures> before_and_now(Figures (*run)(const Options&), const Options& o)
{
    BeforeAndNow<Figures> r;
    r.compare = !before_program.empty();
    if (r.compare) {
        use_before_program(true);
        r.before = run(o);
        use_before_program(false);
    }
    r.now = run(o);
    return r;
}

// The p-th percentile (0..100) of samples, by the nearest rank.
double percentile(std::vector<double> samples, double p);
std::string fixed(double v, int decimals);

template <class Figures> std::string BeforeAndNow<Figures>::ratio(double now_value, double was) const
{
    return compare && was > 0 ? fixed(now_value / was, 4) : std::string();
}

}  // namespace bench
