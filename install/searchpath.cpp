// Finding a program as the DOS searchpath does: the current directory
// first, then each directory of PATH in turn.
#include <cstdlib>
#include <vector>

#include "install/install.h"

namespace {

// An empty result means no match, and also a match whose DOS path cannot be made; either way
// searchpath goes on to the next directory.
std::string in_dir(const std::string& dir, const char* name)
{
    host::Host& h = host::sys();
    std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    auto found = h.find(prefix + name);
    if (!found) return std::string();
    return h.dos_path(prefix + found->front()).value_or("");
}

}  // namespace

std::string searchpath(const char* name)
{
    host::Host& h = host::sys();
    auto here = h.find(name);
    if (here) return h.fullpath(here->front()).value_or("");
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    std::string all = path;
    // The <= gives the last element its turn. For "a:b" i goes 0, 2, 4, and 4 ends the loop. An
    // empty PATH or a trailing colon yields an empty element, which is skipped.
    for (std::size_t i = 0; i <= all.size();) {
        std::size_t j = all.find(':', i);
        if (j == std::string::npos) j = all.size();
        std::string dir = all.substr(i, j - i);
        if (!dir.empty()) {
            std::string full = in_dir(dir, name);
            if (!full.empty()) return full;
        }
        i = j + 1;
    }
    return std::string();
}
