/*
 * Runs a program under a fixed environment and time limit and hands back its exit code and both
 * output streams, and turns directory contents and names into forms that tests can compare
 * exactly.
 */
#include "tests/install/process_helper.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace inst {

namespace {

constexpr int RUN_TIMEOUT_MS = 20000;

}  // namespace

Run run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& input, const std::string& path_env)
{
    mxtest::Spawn how;
    how.argv = {program};
    how.argv.insert(how.argv.end(), args.begin(), args.end());
    how.dir = cwd;
    how.unset = {"DOSDRIVE_*", "PATH", "KBBSNODE", "DOSCHARSET"};
    // The sysop's terminal is CP437, whatever the test run's locale.
    how.set = {"PATH=" + path_env, "DOSCHARSET=cp437"};
    mxtest::Ran ran = mxtest::run(how, input, RUN_TIMEOUT_MS);
    return {ran.end.code, std::move(ran.out), std::move(ran.err)};
}

std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no set order, so comparing the result with a literal
    // list needs the sort.
    std::sort(names.begin(), names.end());
    return names;
}

std::string upper(std::string s)
{
    // Going through unsigned char keeps bytes above 127 valid for toupper, which is undefined for
    // most negative values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace inst
