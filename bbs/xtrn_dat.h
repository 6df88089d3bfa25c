// A node's drop file XTRN.DAT as the BBS writes it: 32 lines of session
// data (line 32 counts the BBS's external programs), the programs' names,
// then 18 more lines; every line ends with CR LF.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace bbs {

// Lines are numbered as the BBS numbers them: line(1) is the user's name,
// line(5) and line(6) the control and data directories, after(0) the first
// line after the program names.
struct Xtrn {
    std::vector<std::string> head;
    std::vector<std::string> programs;
    std::vector<std::string> tail;

    std::string& line(int n) { return head.at(static_cast<std::size_t>(n - 1)); }
    std::string& after(int k) { return tail.at(static_cast<std::size_t>(k)); }

    std::string bytes() const
    {
        std::string out;
        for (const auto* part : {&head, &programs, &tail})
            for (const std::string& l : *part) out += l + "\r\n";
        return out;
    }
};

}  // namespace bbs
