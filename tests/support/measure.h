// What the scenarios and the benchmarks count in a copy's output and read
// of its process.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace mxtest {

// How often `what` stands in `text` from `from` on.
inline long count_of(const std::string& text, const std::string& what, std::size_t from = 0)
{
    long n = 0;
    for (std::size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A process's peak resident memory (VmHWM of /proc/<pid>/status) in
// kilobytes; -1 when it cannot be read.
inline long peak_rss_kb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace mxtest
