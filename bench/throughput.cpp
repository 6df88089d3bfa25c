// Throughput: every node of the channel types its lines as fast as the chat
// takes them (all of them at once into its input); the time until every
// other node has shown every line.  Each receiver's output is then read
// back: every line once, whole, and each sender's lines in the order sent.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

constexpr double TIMEOUT = 180.0;
const char LEAD[] = "From User";

std::string line_of(int sender, int k)
{
    char line[32];
    std::snprintf(line, sizeof line, "s%d l%d", sender, k);
    return line;
}

// Totals over all receivers of one round: check_receiver adds to the counts and only ever clears
// `ordered`.
struct Check {
    long lost = 0, duplicated = 0, broken = 0;
    bool ordered = true;
};

// Reads "From UserS: sS lK\r\n" lines from a receiver's output.
void check_receiver(const std::string& out, std::size_t from, int self, int senders, int lines, Check* c)
{
    // Indexed by sender number, so slot 0 stays unused; line numbers start at 1, which makes 0
    // mean "nothing seen yet".
    std::vector<int> last(static_cast<std::size_t>(senders + 1), 0);
    std::vector<int> seen(static_cast<std::size_t>(senders + 1), 0);
    const std::string lead = LEAD;
    for (std::size_t at = out.find(lead, from); at != std::string::npos; at = out.find(lead, at + 1)) {
        char* end = nullptr;
        long s = std::strtol(out.c_str() + at + lead.size(), &end, 10);
        long s2 = 0, k = 0;
        // The name shown and the sender in the text must agree: "From User3: s3 l7" passes, "From
        // User3: s4 l7" is broken. The range test also guards the indexing below.
        if (s < 1 || s > senders || std::sscanf(end, ": s%ld l%ld\r\n", &s2, &k) != 2 || s2 != s) {
            ++c->broken;
            continue;
        }
        std::size_t ix = static_cast<std::size_t>(s);
        if (k <= last[ix]) {
            if (k == last[ix])
                ++c->duplicated;
            else
                c->ordered = false;
        }
        last[ix] = static_cast<int>(k);
        ++seen[ix];
    }
    for (int s = 1; s <= senders; ++s)
        if (s != self) c->lost += std::max(0, lines - seen[static_cast<std::size_t>(s)]);
}

}  // namespace

Rows throughput(const Options& o)
{
    Rows rows;
    for (int count : {2, 8, 32}) {
        auto b = make_bbs(count);
        Nodes nodes = start_nodes(*b, count);
        settle(nodes, 0.5);
        // Output before these positions is the greeting and earlier traffic; counting and checking
        // both start here.
        std::vector<std::size_t> marks;
        for (auto& n : nodes) marks.push_back(n->out().size());
        // Lines each receiver must show: with 8 nodes and 100 lines each, 7 * 100 = 700.
        const long want = static_cast<long>(count - 1) * o.throughput_lines;
        // The clock starts before the first node is typed to, so handing over the input is part of
        // the measured time.
        const double start = now_s();
        for (auto& n : nodes) {
            std::string keys;
            for (int k = 1; k <= o.throughput_lines; ++k) keys += line_of(n->number(), k) + "\r";
            n->type(keys);
        }
        std::vector<long> got(nodes.size(), 0);
        std::vector<std::size_t> scanned = marks;
        double last = start;
        bool complete = pump(
            nodes,
            [&] {
                bool all = true;
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    const std::string& out = nodes[i]->out();
                    // Resumes where the last call stopped, so no lead is counted twice; one cut in
                    // half by a read is found once the rest arrives. Stopping at `want` sets
                    // `last` once per node, leaving the finish of the slowest.
                    for (std::size_t at; got[i] < want && (at = out.find(LEAD, scanned[i])) != std::string::npos;) {
                        scanned[i] = at + 1;
                        if (++got[i] == want) last = now_s();
                    }
                    all = all && got[i] >= want;
                }
                return all;
            },
            TIMEOUT);
        if (!complete) last = now_s();
        settle(nodes, 0.5);  // anything shown twice arrives as well
        Check c;
        long collisions = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::string& out = nodes[i]->out();
            check_receiver(out, marks[i], nodes[i]->number(), count, o.throughput_lines, &c);
            for (std::size_t at = out.find("NOPEN COLLISION", marks[i]); at != std::string::npos;
                 at = out.find("NOPEN COLLISION", at + 1))
                ++collisions;
        }
        // Ends at `last`, not now, so the settling time and the checks do not lower the rate.
        const double secs = last - start;
        // Counts each line once per receiver: 8 nodes with 100 lines each send 800 lines but make
        // 5600 deliveries.
        const double delivered = static_cast<double>(want) * count;
        const std::string where = std::to_string(count) + " nodes x " + std::to_string(o.throughput_lines) + " lines";
        rows.push_back({"Throughput, " + where + ": lines delivered per second",
                        fixed(delivered / secs, 0) + " (" + fixed(delivered, 0) + " deliveries in " + fixed(secs, 2) +
                            " s; " + fixed(count * o.throughput_lines / secs, 0) + " lines sent per second)",
                        "", ""});
        rows.push_back(
            {"Throughput, " + where + ": lines lost / duplicated / broken",
             std::to_string(c.lost) + " / " + std::to_string(c.duplicated) + " / " + std::to_string(c.broken),
             "0 / 0 / 0", ""});
        rows.push_back({"Throughput, " + where + ": order per sender kept", c.ordered ? "yes" : "no", "yes", ""});
        if (collisions)
            rows.push_back({"Throughput, " + where + ": NOPEN COLLISION reports", std::to_string(collisions), "0", ""});
        stop_all(nodes);
    }
    return rows;
}

}  // namespace bench
