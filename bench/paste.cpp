// System calls for a pasted line: node 1 is given a 70-character line and
// Enter in one write, as a terminal hands on a paste; its calls are counted
// with strace from the read of the line's first key to the write of the
// confirmation.  The door reads no key ahead of the one it takes (what a
// caller types after choosing a game stays for the game), so every key is
// one read; the echo of each key is one write.
#include <fstream>
#include <map>
#include <string>

#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

Rows paste(const Options&)
{
    if (!have_strace()) return {{"System calls per pasted line", "strace not installed", "", ""}};
    const std::string line =
        std::string("The quick brown fox jumps over the lazy dog, and over the next one too").substr(0, 70);
    const int keys = static_cast<int>(line.size()) + 1;
    auto b = make_bbs(2);
    Nodes nodes = start_nodes(*b, 2);
    settle(nodes, 1.0);
    std::string file = b->root + "/paste.txt";
    mxtest::Child tracer = start_trace(nodes[0]->pid(), file);
    settle(nodes, 0.5);
    const std::size_t from = nodes[0]->out().size();
    nodes[0]->type(line + "\r");
    pump(
        nodes, [&] { return nodes[0]->out().find("-- Message Sent --", from) != std::string::npos; }, 5.0);
    settle(nodes, 0.3);
    stop_trace(tracer);
    stop_all(nodes);

    std::ifstream f(file);
    std::map<std::string, int> by_name;
    int calls = 0;
    bool counting = false;
    for (std::string l; std::getline(f, l);) {
        if (!counting && l.rfind("read(0, \"T", 0) != 0) continue;
        counting = true;
        ++calls;
        ++by_name[l.substr(0, l.find('('))];
        if (l.rfind("write(2,", 0) == 0 && l.find("Message Sent") != std::string::npos) break;
    }
    if (!counting) return {{"System calls per pasted line", "the paste was not found in the trace", "", ""}};
    std::string detail;
    for (const auto& [name, n] : by_name) detail += (detail.empty() ? "" : ", ") + name + " " + std::to_string(n);
    const std::string what = "System calls from the first key of a pasted " + std::to_string(line.size()) +
        "-character line to its confirmation";
    return {{what, std::to_string(calls), std::to_string(keys) + " keys", fixed(static_cast<double>(calls) / keys, 2)},
            {"  of which", detail, "", ""}};
}

}  // namespace bench
