// The BBS's list of user names, USER/NAME.DAT: one record per user, the name
// padded with 0x03 bytes to the width (25, or 30 on some BBSes), then CR LF.
// An empty name is a deleted user.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bbs {

inline std::string name_record(const std::string& name, std::size_t width = 25)
{
    std::string rec = name.substr(0, width);
    rec.resize(width, '\3');
    return rec + "\r\n";
}

inline std::string name_dat(const std::vector<std::string>& names, std::size_t width = 25)
{
    std::string out;
    for (const std::string& n : names) out += name_record(n, width);
    return out;
}

}  // namespace bbs
