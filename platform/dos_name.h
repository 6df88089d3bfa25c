// Names compared as DOS compares them: the ASCII letters without regard to
// case, every other byte as it is.  The one rule for file names, drive
// letters, wildcards and the names of users and programs, in every layer.
#pragma once

#include <cstddef>
#include <string_view>

namespace host {

// A byte as DOS folds it for a comparison: a-z as A-Z.
constexpr char dos_fold(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool same_dos_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dos_fold(a[i]) != dos_fold(b[i])) return false;
    return true;
}

}  // namespace host
