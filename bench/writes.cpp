// Writes to the caller's descriptor per delivered line: node 2 says lines a
// few passes apart; node 1's writes to descriptor 2 are counted with strace.
// A delivery needs two: the line break and the text together, and the prompt
// shown again on the next pass.
#include <fstream>
#include <string>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

Rows writes(const Options& o)
{
    if (!have_strace()) return {{"Writes to the caller per delivered line", "strace not installed", "", ""}};
    const int lines = o.latency_lines / 2;
    auto b = make_bbs(2);
    Nodes nodes = start_nodes(*b, 2);
    settle(nodes, 1.0);
    std::string file = b->root + "/writes.txt";
    mxtest::Child tracer = start_trace(nodes[0]->pid(), file, "trace=write");
    settle(nodes, 0.5);
    for (int k = 0; k < lines; ++k) {
        nodes[1]->type("line " + std::to_string(k) + "\r");
        settle(nodes, 0.35);
    }
    stop_trace(tracer);
    stop_all(nodes);
    std::ifstream f(file);
    std::string line;
    int count = 0;
    while (std::getline(f, line))
        if (line.rfind("write(2,", 0) == 0) ++count;
    const double per = static_cast<double>(count) / lines;
    return {{"Writes to the caller per delivered line (" + std::to_string(lines) + " lines)", fixed(per, 2),
             "2 (the text with its line break, then the prompt)", fixed(per / 2, 2)}};
}

}  // namespace bench
