// What the translation for UTF-8 terminals costs a delivered line: the
// translation of one line alone, and the delivery latency of the same lines
// (letters beyond ASCII in them) to receivers on CP437 and on UTF-8
// terminals, measured in one run.
#include <chrono>
#include <random>
#include <string>
#include <tuple>

#include "bench/bench.h"
#include "bench/nodes.h"
#include "platform/charset.h"

namespace bench {

namespace {

constexpr int TRANSLATIONS = 1000000;

// A delivered line as a receiver without ANSI is written it: the line
// break, the text (letters beyond ASCII throughout) and the prompt, in one
// write.
const std::string DELIVERED = "\r\nFrom User1: Gr\x81\xE1"
                              "e aus M\x81nchen, caf\x82 cr\x8Ame br\x81l\x82"
                              "e, "
                              "\x84\x94\x81 \x8E\x99\x9A \xE1 na\x8By\x82 \xA4 se\xA4or\r\n:";

// Nanoseconds per translation of `line` into a string kept between calls,
// as the host layer keeps its own.
double translation_ns(const std::string& line)
{
    std::string out;
    std::size_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < TRANSLATIONS; ++i) {
        out.clear();
        host::cp437_to_utf8(line.data(), line.size(), out);
        total += out.size();
    }
    const auto end = std::chrono::steady_clock::now();
    if (total == 0) return 0;  // keeps the loop
    return std::chrono::duration<double, std::nano>(end - start).count() / TRANSLATIONS;
}

}  // namespace

Rows charset(const Options& o)
{
    Rows rows;
    const double ns = translation_ns(DELIVERED);
    int high = 0;
    for (char c : DELIVERED) high += static_cast<unsigned char>(c) >= 0x80;
    rows.push_back({"UTF-8 translation of one delivered line (" + std::to_string(DELIVERED.size()) + " bytes, " +
                        std::to_string(high) + " beyond ASCII)",
                    fixed(ns, 1) + " ns", "", ""});
    std::mt19937 rng(4711);
    for (int count : {2, 16}) {
        double cp437_median = 0;
        for (const char* cs : {"cp437", "utf8"}) {
            const bool utf8 = std::string(cs) == "utf8";
            use_program({cs, "", {std::string("DOSCHARSET=") + cs}});
            auto b = make_bbs(count);
            Nodes nodes = start_nodes(*b, count);
            settle(nodes, 0.5);
            // The sender types what its terminal sends: the same letters.
            const char* prefix = utf8 ? "Gr\xC3\xBC\xC3\x9F"
                                        "e caf\xC3\xA9 "
                                      : "Gr\x81\xE1"
                                        "e caf\x82 ";
            LineTimes s;
            std::uniform_real_distribution<double> gap(0.15, 0.40);
            for (int k = 1; k <= o.latency_lines; ++k) {
                settle(nodes, gap(rng));
                time_line(nodes, prefix, k, &s);
            }
            stop_all(nodes);
            const double median = percentile(s.queued, 50);
            if (!utf8) cp437_median = median;
            const std::string where =
                std::to_string(count) + " nodes, receivers on " + (utf8 ? "UTF-8" : "CP437") + " terminals";
            const std::string missing = s.missing ? " (" + std::to_string(s.missing) + " not shown)" : "";
            rows.push_back({"Delivery latency, " + where + ", queued to shown, median / 99th percentile",
                            fixed(median, 2) + " ms / " + fixed(percentile(s.queued, 99), 2) + " ms" + missing,
                            utf8 ? "CP437: " + fixed(cp437_median, 2) + " ms" : "",
                            utf8 && cp437_median > 0 ? fixed(median / cp437_median, 2) : ""});
            if (utf8)
                rows.push_back(
                    {"  translation's share of that median", fixed(ns / 1e6 / median * 100, 4) + " %", "", ""});
        }
    }
    use_program(Program{});
    return rows;
}

}  // namespace bench
