// A flood: node 1 pastes lines as fast as its terminal takes them, node 2
// is held in the middle of typing a line (as at a screen pause: nothing is
// delivered to it meanwhile), node 3 talks at a human pace, a line every
// two seconds.  Figures: the flooder's lines that reach node 2's queue per
// second, the largest size node 2's queue reaches, node 2's peak resident
// memory once it has shown the queue, and how many of node 3's lines it
// shows.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

long file_size(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

long count_of(const std::string& text, const std::string& what, std::size_t from = 0)
{
    long n = 0;
    for (std::size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

Rows flood(const Options& o)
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
    long peak_queue = 0;
    int human = 0;
    double next_human = start;
    while (now_s() - start < o.flood_seconds) {
        if (now_s() >= next_human) {
            nodes[2]->type("human " + std::to_string(++human) + "\r");
            next_human += 2.0;
        }
        settle(nodes, 0.05);
        peak_queue = std::max(peak_queue, file_size(queue));
    }
    const double secs = now_s() - start;
    const std::string queued = bbs::Bbs::read(queue).value_or("");
    const long flooded = count_of(queued, "From User1: flood ");

    const std::size_t mark = nodes[1]->out().size();
    nodes[1]->type("\r");  // released: the queue is shown
    pump(nodes, [&] {
        return count_of(nodes[1]->out(), "From User3: human ", mark) >= human &&
               nodes[1]->out().find("From User1: flood ", mark) != std::string::npos;
    }, 30.0);
    settle(nodes, 1.0);
    const long rss = peak_rss_kb(nodes[1]->pid());
    const long humans = count_of(nodes[1]->out(), "From User3: human ", mark);
    nodes[0]->stop();  // the rest of its paste would take as many seconds
    stop_all(nodes);

    const std::string where = fixed(secs, 0) + " s, " + std::to_string(o.flood_lines) + " lines pasted";
    return {
        {"Flood (" + where + "): the flooder's lines queued per second for a paused receiver",
         fixed(flooded / secs, 2) + " (" + std::to_string(flooded) + " lines)", "5 at once, then 1 a second", ""},
        {"Flood: the paused receiver's largest queue", std::to_string(peak_queue) + " bytes", "cap 65536 bytes",
         fixed(static_cast<double>(peak_queue) / 65536, 3)},
        {"Flood: the paused receiver's peak resident memory after showing its queue", std::to_string(rss) + " kB", "", ""},
        {"Flood: human-paced lines shown by the paused receiver", std::to_string(humans) + " of " + std::to_string(human),
         std::to_string(human), ""},
    };
}

}  // namespace bench
