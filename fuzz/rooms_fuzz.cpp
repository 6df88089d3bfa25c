// ROOMS.LST as copies of the chat (or a crash, or a sysop) might leave it:
// full_name2 finds only a line that holds the piece, and removefrom_rooms_lst
// takes every entry equal to the user's name off and keeps the others, in
// order, entries of 29 characters at most, however long the list.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "chat/murmurex.h"
#include "fuzz/fuzz_env.h"

namespace {

std::string without_nul(std::string s)
{
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::string name = without_nul(in.ConsumeRandomLengthString(MAX_NAME));
    std::string pattern = lowered(without_nul(in.ConsumeRandomLengthString(MAX_NAME)));
    std::string file = in.ConsumeRemainingBytesAsString();

    const fuzz::Scratch& s = fuzz::scratch();
    fuzz::begin();
    std::snprintf(user_name, sizeof user_name, "%s", name.c_str());
    fuzz::write_file(s.home + "/ROOMS.LST", file.data(), file.size());

    std::optional<std::string> owner = full_name2(pattern.c_str());
    if (owner) {
        fuzz::check(owner->size() <= 49);
        fuzz::check(lowered(*owner).find(pattern) != std::string::npos);
    }

    removefrom_rooms_lst();
    std::string after = fuzz::read_file(s.home + "/ROOMS.LST");
    int lines = 0;
    for (std::size_t at = 0; at < after.size(); ++lines) {
        std::size_t end = after.find("\r\n", at);
        fuzz::check(end != std::string::npos);  // every line ends in CR LF
        std::string line = after.substr(at, end - at);
        fuzz::check(!line.empty() && line.size() <= 29 && line != name);
        at = end + 2;
    }
    fuzz::check(lines <= static_cast<int>(file.size()));  // each entry kept took a byte of the old list at least
    fuzz::end();
    return 0;
}
