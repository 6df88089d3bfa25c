// Delivery latency: node 1 types a line; for every other node in the channel
// the time until the line's bytes are written on its descriptor 2.  Measured
// from the typing (the sender notices the keys on its next idle pass) and
// from the moment the sender has queued the line (its "-- Message Sent --"),
// which is the receivers' share alone.  Lines are typed at random moments so
// that they fall on every phase of the idle passes.
#include <random>
#include <tuple>
#include <string>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

constexpr double LINE_TIMEOUT = 10.0;
const char SENT[] = "-- Message Sent --\r\n";

}  // namespace

void time_line(const Nodes& nodes, const char* prefix, int k, LineTimes* s)
{
    Node& sender = *nodes[0];
    std::string line = prefix;
    line += std::to_string(k);  // (a concatenation that GCC 12 misreads at -O3)
    std::string shown = "From User1: ";
    shown += line;
    shown += "\r\n";
    std::vector<std::size_t> marks;
    for (const auto& n : nodes) marks.push_back(n->out().size());
    std::vector<double> at(nodes.size(), -1);
    double sent_at = -1;
    const double typed_at = now_s();
    sender.type(line + "\r");
    std::size_t left = nodes.size() - 1;
    pump(
        nodes,
        [&] {
            double t = now_s();
            if (sent_at < 0 && sender.out().find(SENT, marks[0]) != std::string::npos) sent_at = t;
            for (std::size_t i = 1; i < nodes.size(); ++i) {
                if (at[i] >= 0 || nodes[i]->out().find(shown, marks[i]) == std::string::npos) continue;
                at[i] = t;
                --left;
            }
            return left == 0 && sent_at >= 0;
        },
        LINE_TIMEOUT);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (at[i] < 0) {
            ++s->missing;
            continue;
        }
        s->typed.push_back((at[i] - typed_at) * 1000);
        s->typed_node.push_back(nodes[i]->number());
        if (sent_at >= 0) s->queued.push_back((at[i] - sent_at) * 1000);
    }
}

Lines say_lines(const Nodes& nodes, int lines, std::mt19937& rng, const std::vector<pid_t>& also)
{
    Lines r;
    std::vector<long> wakes0;
    double cpu0 = 0;
    for (const auto& n : nodes) {
        wakes0.push_back(wake_ups(n->pid()));
        cpu0 += cpu_seconds(n->pid());
    }
    for (pid_t p : also) cpu0 += cpu_seconds(p);
    std::uniform_real_distribution<double> gap(1.05, 1.35);
    for (int k = 1; k <= lines; ++k) {
        settle(nodes, gap(rng));
        time_line(nodes, "e", k, &r.times);
    }
    long wakes = 0;
    double cpu = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) wakes += wake_ups(nodes[i]->pid()) - wakes0[i];
        cpu += cpu_seconds(nodes[i]->pid());
    }
    for (pid_t p : also) cpu += cpu_seconds(p);
    const double receivers = static_cast<double>(nodes.size() - 1);
    r.wakes_per_receiver_line = static_cast<double>(wakes) / (receivers * lines);
    r.cpu_ms_per_line = (cpu - cpu0) * 1000 / lines;
    return r;
}

namespace {

void time_one_line(const Nodes& nodes, int k, std::mt19937& rng, LineTimes* s)
{
    std::uniform_real_distribution<double> gap(0.15, 0.40);
    settle(nodes, gap(rng));
    time_line(nodes, "m", k, s);
}

std::string ms_and_ticks(double ms)
{
    return fixed(ms, 1) + " ms = " + fixed(ms / PC_TICK_MS, 2) + " ticks";
}

}  // namespace

Rows latency(const Options& o)
{
    Rows rows;
    std::mt19937 rng(12345);
    for (int count : {2, 16, 64}) {
        auto b = make_bbs(count);
        Nodes nodes = start_nodes(*b, count);
        settle(nodes, 0.5);
        LineTimes s;
        for (int k = 1; k <= o.latency_lines; ++k) time_one_line(nodes, k, rng, &s);
        const std::size_t expected = static_cast<std::size_t>(o.latency_lines) * static_cast<std::size_t>(count - 1);
        const std::string where = std::to_string(count) + " nodes";
        const std::string missing =
            s.typed.size() == expected ? "" : " (" + std::to_string(expected - s.typed.size()) + " not shown)";
        for (auto [name, v, ref, refname] :
             {std::tuple{"typed to shown, median", percentile(s.typed, 50), PC_TICK_MS, "1 tick"},
              std::tuple{"typed to shown, 99th percentile", percentile(s.typed, 99), PC_TICK_MS, "1 tick"},
              std::tuple{"queued to shown, median", percentile(s.queued, 50), PC_TICK_MS, "1 tick"},
              std::tuple{"queued to shown, 99th percentile", percentile(s.queued, 99), PC_TICK_MS, "1 tick"}})
            rows.push_back({std::string("Delivery latency, ") + where + ", " + name, ms_and_ticks(v) + missing, refname,
                            fixed(v / ref, 2)});
        stop_all(nodes);
    }
    return rows;
}

}  // namespace bench
