// The benchmarks of mxbench and the rows of the table they print.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

constexpr double PC_TICK_MS = 54.925;  // one PC timer tick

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
// The translation for UTF-8 terminals per delivered line (charset.cpp).
Rows charset(const Options& o);

// Whether strace is installed.
bool have_strace();
// Starts strace on a running process, its calls (only those of the strace
// expression `filter`, when given) written to `file`; stop_trace ends it.
pid_t start_trace(pid_t pid, const std::string& file, const char* filter = nullptr);
void stop_trace(pid_t tracer);

// The p-th percentile (0..100) of samples, by the nearest rank.
double percentile(std::vector<double> samples, double p);
std::string fixed(double v, int decimals);

}  // namespace bench
