// A hundred and twenty-eight copies started at the same moment, as when a
// BBS comes up with every line ringing, twice.  Figures: the time from the
// first start until every copy shows its prompt, and, for a line said by
// node 1 once the channel is quiet, the time until the last of the others
// has shown it and how many took longer than a second (a copy deaf to its
// own queue shows it only at its sleep's ceiling of half a minute).
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

constexpr int CROWD = 128;

struct Round {
    double started = 0;  // seconds until every prompt
    double slowest = 0;  // ms until the last receiver showed the line
    int late = 0;  // receivers later than a second
};

Round run_round()
{
    auto b = make_bbs(CROWD);
    Nodes nodes;
    const double start = now_s();
    for (int k = 1; k <= CROWD; ++k) nodes.push_back(std::make_unique<Node>(*b, k));
    auto all_started = [&] {
        for (auto& n : nodes)
            if (n->out().find(GREETING_END) == std::string::npos) return false;
        return true;
    };
    if (!pump(nodes, all_started, 60.0)) throw std::runtime_error("not every copy started");
    Round r;
    r.started = now_s() - start;
    settle(nodes, 2.0);  // the arrivals are shown, the copies fall asleep
    std::vector<std::size_t> marks;
    for (auto& n : nodes) marks.push_back(n->out().size());
    const std::string line = "From User1: the crowd is here\r\n";
    const double said = now_s();
    nodes[0]->type("the crowd is here\r");
    std::vector<double> shown(CROWD, -1);
    pump(
        nodes,
        [&] {
            bool all = true;
            for (int k = 1; k < CROWD; ++k) {
                auto i = static_cast<std::size_t>(k);
                if (shown[i] < 0 && nodes[i]->out().find(line, marks[i]) != std::string::npos)
                    shown[i] = (now_s() - said) * 1000;
                all = all && shown[i] >= 0;
            }
            return all;
        },
        40.0);
    for (int k = 1; k < CROWD; ++k) {
        const double ms = shown[static_cast<std::size_t>(k)];
        if (ms < 0 || ms > 1000) ++r.late;
        r.slowest = std::max(r.slowest, ms < 0 ? 40000 : ms);
    }
    stop_all(nodes);
    return r;
}

}  // namespace

Rows crowd(const Options& o)
{
    const int rounds = o.startups >= 10 ? 2 : 1;
    double started = 0, slowest = 0;
    int late = 0;
    for (int i = 0; i < rounds; ++i) {
        const Round r = run_round();
        started = std::max(started, r.started);
        slowest = std::max(slowest, r.slowest);
        late += r.late;
    }
    const std::string what = std::to_string(CROWD) + " copies started at once (" + std::to_string(rounds) + " rounds)";
    return {
        {what + ": from the first start to every prompt, slowest round", fixed(started, 2) + " s", "", ""},
        {what + ": a line of node 1, until the last of the others showed it", fixed(slowest, 1) + " ms", "", ""},
        {what + ": receivers later than a second with that line",
         std::to_string(late) + " of " + std::to_string(rounds * (CROWD - 1)), "", ""},
    };
}

}  // namespace bench
