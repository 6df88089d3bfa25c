// The sysop's programs run as real processes, with their answers typed
// into standard input (a pipe, no terminal), and a directory's listing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bbs/files.h"
#include "bbs/temp_dir.h"

namespace inst {

struct Run {
    int status = -1;  // exit status; -1 when it did not end in time or died of a signal
    std::string out;  // standard output (the console)
    std::string err;  // standard error
};

// Runs a program in `cwd` with `input` on standard input, which is closed
// after it.  PATH is `path_env`; drive mappings of the test's environment are
// left out.  Bounded in time: a program still running after 20 s is killed.
Run run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& input, const std::string& path_env);

// The names in a directory, sorted.
std::vector<std::string> listing(const std::string& dir);
std::string upper(std::string s);

}  // namespace inst
