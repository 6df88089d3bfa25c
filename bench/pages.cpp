// Pages pasted through the hot key: node 1 is given a thousand times
// Ctrl-P, "2", a text and Enter at once; node 2 is held in the middle of a
// line, so that it reads nothing meanwhile.  Figures: the pages that reach
// node 2's message file per second, the largest size that file reaches, and
// node 2's peak resident memory once it has shown everything; then a file
// far beyond the cap, left by something else, and the time node 2 takes to
// show all of it.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bbs/files.h"
#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

constexpr long BULK_BYTES = 32L * 1024 * 1024;

struct Figures {
    double secs = 0;
    long pages = 0, peak_file = 0, rss = 0;
    double drain_secs = 0;
    bool drained = false;
};

Figures run_pages(const Options& o)
{
    auto b = make_bbs(3);
    Nodes nodes = start_nodes(*b, 3);
    settle(nodes, 0.5);
    const std::string file = b->node_msg(2);
    nodes[1]->type("held");
    std::string paste;
    for (int k = 1; k <= 1000; ++k)
        paste += "\x10"
                 "2page " +
            std::to_string(k) + " with some words\r";
    nodes[0]->type(paste);
    const double start = now_s();
    Figures f;
    double last = start;
    while (now_s() - start < o.flood_seconds) {
        settle(nodes, 0.05);
        const std::string held = mxtest::read_file(file).value_or("");
        f.peak_file = std::max(f.peak_file, static_cast<long>(held.size()));
        const long n = mxtest::count_of(held, "sent you a message:");
        if (n > f.pages) {
            f.pages = n;
            last = now_s();
        }
    }
    f.secs = last > start ? last - start : now_s() - start;
    nodes[0]->stop();

    // Something else leaves the file far beyond the cap.
    std::string bulk;
    long lines = 0;
    while (static_cast<long>(bulk.size()) < BULK_BYTES) bulk += "bulk message " + std::to_string(lines++) + "\r\n";
    mxtest::write_file(file, bulk);
    const std::size_t mark = nodes[1]->out().size();
    const std::string end = "bulk message " + std::to_string(lines - 1) + "\r\n";
    const double released = now_s();
    nodes[1]->type("\r");
    f.drained = pump(
        nodes, [&] { return nodes[1]->out().find(end, mark) != std::string::npos; }, 300.0);
    f.drain_secs = now_s() - released;
    f.rss = peak_rss_kb(nodes[1]->pid());
    stop_all(nodes);
    return f;
}

}  // namespace

// With --before, the same pages against the earlier door: the reference
// column holds its figures and the ratio is this build's over it.
Rows pages(const Options& o)
{
    const auto runs = before_and_now(run_pages, o);
    const Figures& f = runs.now;
    const Figures& before = runs.before;
    auto ref = [&](const std::string& v) { return runs.ref(v); };
    auto ratio = [&](double now, double was) { return runs.ratio(now, was); };
    auto rate = [](const Figures& x) { return x.secs > 0 ? x.pages / x.secs : 0; };
    auto drain = [](const Figures& x) {
        return x.drained ? fixed(x.drain_secs, 2) + " s" : std::string("not in 300 s");
    };
    const std::string where = fixed(o.flood_seconds, 0) + " s, 1000 pages pasted";
    return {
        {"Pages (" + where + "): the flooder's pages in a held receiver's message file per second, until its last",
         fixed(rate(f), 2) + " (" + std::to_string(f.pages) + " pages)", ref(fixed(rate(before), 2)),
         ratio(rate(f), rate(before))},
        {"Pages: the held receiver's largest message file", std::to_string(f.peak_file) + " bytes (cap 65536)",
         ref(std::to_string(before.peak_file) + " bytes"),
         ratio(static_cast<double>(f.peak_file), static_cast<double>(before.peak_file))},
        {"Pages: a message file of 32 MB left by something else, shown whole by the receiver in", drain(f),
         ref(drain(before)), before.drained && f.drained ? ratio(f.drain_secs, before.drain_secs) : std::string()},
        {"Pages: the receiver's peak resident memory after showing it", std::to_string(f.rss) + " kB",
         ref(std::to_string(before.rss) + " kB"), ratio(static_cast<double>(f.rss), static_cast<double>(before.rss))},
    };
}

}  // namespace bench
