// A flood: node 1 pastes lines as fast as its terminal takes them, node 2
// is held in the middle of typing a line (as at a screen pause: nothing is
// delivered to it meanwhile), node 3 talks at a human pace, a line every
// two seconds.  Figures: the flooder's lines that reach node 2's queue per
// second, the largest size node 2's queue reaches, node 2's peak resident
// memory once it has shown the queue, and how many of node 3's lines it
// shows.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

// A flood line as it lies in a queue: after the colour codes of the talk text.
const char FLOOD[] = "\1wflood ";

struct Figures {
    double secs = 0;
    long flooded = 0, peak_queue = 0, rss = 0, humans = 0;
    int human = 0;
};

Figures run_flood(const Options& o)
{
    auto b = make_bbs(3);
    Nodes nodes = start_nodes(*b, 3);
    settle(nodes, 0.5);
    const std::string queue = b->shared + "/N002.MRX";
    nodes[1]->type("held");  // node 2 is typing: it shows nothing until Enter

    std::string paste;
    for (int k = 1; k <= o.flood_lines; ++k) {
        char line[80];
        std::snprintf(line, sizeof line, "flood %05d with some words to make the line longer", k);
        paste += std::string(line) + "\r";
    }
    nodes[0]->type(paste);
    const double start = now_s();
    long peak_queue = 0, flooded = 0;
    double last_flood = start;  // when the last of the flooder's lines was queued
    int human = 0;
    double next_human = start;
    while (now_s() - start < o.flood_seconds) {
        if (now_s() >= next_human) {
            nodes[2]->type("human " + std::to_string(++human) + "\r");
            next_human += 2.0;
        }
        settle(nodes, 0.05);
        const std::string queued = mxtest::read_file(queue).value_or("");
        peak_queue = std::max(peak_queue, static_cast<long>(queued.size()));
        const long n = mxtest::count_of(queued, FLOOD);
        if (n > flooded) {
            flooded = n;
            last_flood = now_s();
        }
    }
    const double secs = last_flood > start ? last_flood - start : now_s() - start;

    const std::size_t mark = nodes[1]->out().size();
    nodes[1]->type("\r");  // released: the queue is shown
    pump(
        nodes,
        [&] {
            return mxtest::count_of(nodes[1]->out(), "From User3: human ", mark) >= human &&
                nodes[1]->out().find("From User1: flood ", mark) != std::string::npos;
        },
        30.0);
    settle(nodes, 1.0);
    const long rss = peak_rss_kb(nodes[1]->pid());
    const long humans = mxtest::count_of(nodes[1]->out(), "From User3: human ", mark);
    nodes[0]->stop();  // the rest of its paste would take as many seconds
    stop_all(nodes);
    return {secs, flooded, peak_queue, rss, humans, human};  // secs: until the flooder's last queued line
}

}  // namespace

// With --before, the same flood against the earlier door: the reference
// column holds its figures and the ratio is this build's over it.
Rows flood(const Options& o)
{
    const auto runs = before_and_now(run_flood, o);
    const Figures& f = runs.now;
    const Figures& before = runs.before;
    auto ref = [&](const std::string& v) { return runs.ref(v); };
    auto ratio = [&](double now, double was) { return runs.ratio(now, was); };
    const std::string where = fixed(o.flood_seconds, 0) + " s, " + std::to_string(o.flood_lines) + " lines pasted";
    return {
        {"Flood (" + where + "): the flooder's lines queued per second for a paused receiver, until its last",
         fixed(f.flooded / f.secs, 2) + " (" + std::to_string(f.flooded) + " lines)",
         ref(fixed(before.flooded / (before.secs > 0 ? before.secs : 1), 2)),
         ratio(f.flooded / f.secs, before.secs > 0 ? before.flooded / before.secs : 0)},
        {"Flood: the paused receiver's largest queue", std::to_string(f.peak_queue) + " bytes (cap 65536)",
         ref(std::to_string(before.peak_queue) + " bytes"),
         ratio(static_cast<double>(f.peak_queue), static_cast<double>(before.peak_queue))},
        {"Flood: the paused receiver's peak resident memory after showing its queue", std::to_string(f.rss) + " kB",
         ref(std::to_string(before.rss) + " kB"), ratio(static_cast<double>(f.rss), static_cast<double>(before.rss))},
        {"Flood: human-paced lines shown by the paused receiver",
         std::to_string(f.humans) + " of " + std::to_string(f.human),
         ref(std::to_string(before.humans) + " of " + std::to_string(before.human)), ""},
    };
}

}  // namespace bench
