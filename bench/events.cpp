// Delivery on change against delivery on the clock, in one run: the same
// figures for each door given (mxbench --before PATH adds an earlier build),
// and for this build with notification switched off (DOSNOTIFY=off), so that
// the cadence it falls back to stays measured.
//   - typed to shown and queued to shown at 2, 16 and 64 nodes;
//   - at 64 nodes, the wake-ups of each receiver and the processor time of
//     all nodes per line (the quiet moments between the lines included);
//   - 32 idle nodes: processor time and wake-ups;
//   - system calls of one idle node per second (strace);
//   - start-up to the first prompt with 2, 15 and 63 others present;
//   - peak and private resident memory at the prompt.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

std::string before_program;  // mxbench --before

namespace {

std::string ms(double v)
{
    return fixed(v, 2) + " ms";
}

void latency_rows(const Options& o, const std::string& who, Rows* rows)
{
    std::mt19937 rng(4242);
    for (int count : {2, 16, 64}) {
        auto b = make_bbs(count);
        Nodes nodes = start_nodes(*b, count);
        settle(nodes, 0.5);
        Lines l = say_lines(nodes, o.latency_lines, rng);
        const std::string where = who + ", " + std::to_string(count) + " nodes: ";
        const std::string lost = l.times.missing ? " (" + std::to_string(l.times.missing) + " not shown)" : "";
        rows->push_back({where + "typed to shown, median / 99th percentile",
                         ms(percentile(l.times.typed, 50)) + " / " + ms(percentile(l.times.typed, 99)) + lost, "", ""});
        rows->push_back({where + "queued to shown, median / 99th percentile",
                         ms(percentile(l.times.queued, 50)) + " / " + ms(percentile(l.times.queued, 99)), "", ""});
        if (count == 64) {
            rows->push_back({where + "wake-ups per receiver per line", fixed(l.wakes_per_receiver_line, 2), "", ""});
            rows->push_back({where + "CPU per line, all nodes", ms(l.cpu_ms_per_line), "", ""});
        }
        stop_all(nodes);
    }
}

void idle_rows(const Options& o, const std::string& who, Rows* rows)
{
    auto b = make_bbs(o.idle_nodes);
    Nodes nodes = start_nodes(*b, o.idle_nodes);
    settle(nodes, 1.0);
    std::vector<double> cpu0;
    std::vector<long> wakes0;
    for (const auto& n : nodes) {
        cpu0.push_back(cpu_seconds(n->pid()));
        wakes0.push_back(wake_ups(n->pid()));
    }
    const double t0 = now_s();
    settle(nodes, o.idle_seconds);
    const double secs = now_s() - t0;
    double cpu = 0;
    long wakes = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        cpu += cpu_seconds(nodes[i]->pid()) - cpu0[i];
        wakes += wake_ups(nodes[i]->pid()) - wakes0[i];
    }
    const double per_node = cpu / static_cast<double>(nodes.size());
    const std::string where = who + ", " + std::to_string(o.idle_nodes) + " idle nodes for " + fixed(secs, 0) + " s: ";
    rows->push_back(
        {where + "CPU per node",
         fixed(per_node * 60 / secs, 4) + " s a minute (" + fixed(per_node / secs * 100, 4) + " % of one processor)",
         "", ""});
    rows->push_back({where + "wake-ups per node per second",
                     fixed(static_cast<double>(wakes) / static_cast<double>(nodes.size()) / secs, 2), "", ""});

    if (have_strace()) {
        const std::string file = "/tmp/mxbench-events-strace.txt";
        mxtest::Child tracer = start_trace(nodes[0]->pid(), file);
        const double s0 = now_s();
        settle(nodes, o.strace_seconds);
        stop_trace(tracer);
        const double traced = now_s() - s0;
        std::ifstream f(file);
        long calls = std::count(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>(), '\n');
        std::remove(file.c_str());
        rows->push_back({where + "system calls per second of one node (strace)",
                         fixed(static_cast<double>(calls) / traced, 1), "", ""});
    }
    stop_all(nodes);
}

void startup_rows(const Options& o, const std::string& who, Rows* rows)
{
    for (int count : {3, 16, 64}) {
        auto b = make_bbs(count);
        Nodes others = start_nodes(*b, count - 1);
        settle(others, 0.5);
        std::vector<double> took;
        long peak = 0, priv = 0;
        for (int i = 0; i < o.startups; ++i) {
            Nodes last;
            last.push_back(std::make_unique<Node>(*b, count));
            Node& n = *last.back();
            double found = -1;
            pump(
                last,
                [&] {
                    if (n.out().find(GREETING_END) == std::string::npos) return false;
                    found = now_s();
                    return true;
                },
                20.0);
            if (found > 0) took.push_back((found - n.started_at()) * 1000);
            if (i == 0) {
                settle(last, 0.5);
                peak = peak_rss_kb(n.pid());
                priv = private_rss_kb(n.pid());
            }
            stop_all(last);
            settle(others, 0.2);  // the others show the departure
        }
        const std::string where = who + ", " + std::to_string(count - 1) + " others present: ";
        rows->push_back({where + "start-up to the first prompt, median (slowest) of " + std::to_string(took.size()),
                         ms(percentile(took, 50)) + " (" + ms(percentile(took, 100)) + ")", "", ""});
        if (count == 3)
            rows->push_back({who + ": resident memory at the prompt, peak / private",
                             std::to_string(peak) + " kB / " + std::to_string(priv) + " kB", "", ""});
        stop_all(others);
    }
}

std::vector<Program> programs()
{
    std::vector<Program> p;
    if (!before_program.empty()) p.push_back({"before", before_program, {}});
    p.push_back({"after", "", {}});
    p.push_back({"after, notification off", "", {"DOSNOTIFY=off"}});
    return p;
}

}  // namespace

Rows events(const Options& o)
{
    Rows rows;
    const std::vector<Program> ps = programs();
    // Each figure for every door before the next figure: the doors meet the
    // same machine load as nearly as one run allows.
    for (auto part : {latency_rows, idle_rows, startup_rows}) {
        for (const Program& p : ps) {
            use_program(p);
            part(o, p.name, &rows);
        }
    }
    use_program(Program{});
    return rows;
}

}  // namespace bench
