// Footprint: the peak resident memory of one copy (VmHWM) sitting at the
// prompt, and the start-up time from the start of the process until the
// first prompt has reached the caller.
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

Rows footprint(const Options& o)
{
    Rows rows;
    {
        auto b = make_bbs(2);
        Nodes nodes = start_nodes(*b, 2);
        settle(nodes, 1.0);
        long kb = peak_rss_kb(nodes[0]->pid());
        rows.push_back({"Peak resident memory of one node at the prompt (VmHWM)", std::to_string(kb) + " kB", "", ""});
        stop_all(nodes);
    }
    std::vector<double> ms;
    auto b = make_bbs(2);
    for (int i = 0; i < o.startups; ++i) {
        Nodes nodes;
        nodes.push_back(std::make_unique<Node>(*b, 1));
        Node& n = *nodes.back();
        double found = -1;
        pump(
            nodes,
            [&] {
                if (n.out().find(GREETING_END) == std::string::npos) return false;
                found = now_s();
                return true;
            },
            20.0);
        if (found > 0) ms.push_back((found - n.started_at()) * 1000);
        stop_all(nodes);
    }
    rows.push_back({"Start-up time to the first prompt (median of " + std::to_string(ms.size()) + ")",
                    fixed(percentile(ms, 50), 1) + " ms (slowest " + fixed(percentile(ms, 100), 1) + " ms)", "", ""});
    return rows;
}

}  // namespace bench
