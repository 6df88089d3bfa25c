// mxbench: the chat's performance figures, measured with real copies of the
// chat on a BBS laid out under /tmp, printed as one markdown table.
//   mxbench [--quick] [latency] [idle] [syscalls] [throughput] [writes] [paste] [footprint] [flood] [charset]
//           [pages] [crowd] [limit]
// Without names every benchmark runs; --quick shortens each.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

// Pairs a command-line name with the function that measures it; main keeps pointers to these
// entries, so they must stay in place for the whole run.
struct Benchmark {
    const char* name;
    bench::Rows (*run)(const bench::Options&);
};

// The order here is the order of a run without names; names given on the command line run in the
// order typed.
const Benchmark ALL[] = {
    {"latency", bench::latency},       {"idle", bench::idle},     {"syscalls", bench::syscalls},
    {"throughput", bench::throughput}, {"writes", bench::writes}, {"paste", bench::paste},
    {"footprint", bench::footprint},   {"events", bench::events}, {"flood", bench::flood},
    {"charset", bench::charset},       {"pages", bench::pages},   {"crowd", bench::crowd},
    {"limit", bench::limit},
};

}  // namespace

int main(int argc, char** argv)
{
    bench::Options o;
    std::vector<const Benchmark*> chosen;
    for (int i = 1; i < argc; ++i) {
        // Takes the next argument as its value; as the last argument it has none, falls through to
        // the name look-up and ends in the usage text.
        if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            bench::before_program = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--quick") == 0) {
            o.latency_lines = 10;
            o.idle_seconds = 10;
            // Below 10 this also cuts the crowd benchmark from two rounds to one.
            o.startups = 3;
            o.strace_seconds = 2;
            o.flood_seconds = 15;
            continue;
        }
        const Benchmark* found = nullptr;
        for (const Benchmark& b : ALL)
            if (std::strcmp(argv[i], b.name) == 0) found = &b;
        // An unknown word ends the program before anything is measured, since the runs start only
        // after all arguments are read.
        if (!found) {
            std::fprintf(stderr,
                         "usage: mxbench [--quick] [--before DOOR] "
                         "[latency|idle|syscalls|throughput|writes|paste|footprint|events|flood|charset|pages|crowd|"
                         "limit]...\n");
            return 2;
        }
        // A name given twice is measured twice.
        chosen.push_back(found);
    }
    if (chosen.empty())
        for (const Benchmark& b : ALL) chosen.push_back(&b);

    bench::Rows rows;
    for (const Benchmark* b : chosen) {
        // Progress goes to stderr, so that stdout holds the table alone.
        std::fprintf(stderr, "mxbench: %s...\n", b->name);
        try {
            bench::Rows r = b->run(o);
            rows.insert(rows.end(), r.begin(), r.end());
        } catch (const std::exception& e) {
            // A benchmark that throws loses the rows it had gathered and leaves this one instead;
            // the rest still run, and the exit status stays 0.
            rows.push_back({b->name, std::string("failed: ") + e.what(), "", ""});
        }
    }
    std::printf("| Figure | Measured | Reference | Ratio |\n|---|---|---|---|\n");
    for (const bench::Row& r : rows)
        std::printf("| %s | %s | %s | %s |\n", r.figure.c_str(), r.value.c_str(), r.reference.c_str(), r.ratio.c_str());
    return 0;
}
