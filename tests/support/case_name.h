// Names for the cases of parameterised tests.  GoogleTest and CTest show
// them (Files/Config.SharedDirectoryFromLineFour/blanks_and_CR_LF), so
// they are readable and the same on every run: `ctest -R` takes a name
// straight from a log.  A name given twice in one suite fails the suite.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/fake_host.h"
#include "sdk/ascii.h"

namespace case_names {

inline bool letter_or_digit(char c)
{
    return is_letter(c) || is_digit(c);
}

// `part` after `name`, with one '_' between them.
inline void join(std::string& name, std::string_view part)
{
    if (!name.empty() && !part.empty()) name += '_';
    name += part;
}

// A character's word in a spelled name: its name, or its code (x01).
inline std::string spelling(char c)
{
    switch (c) {
    case ' ': return "sp";
    case '\r': return "CR";
    case '\n': return "LF";
    case '%': return "pc";
    case '-': return "minus";
    case '+': return "plus";
    case '.': return "dot";
    case '#': return "hash";
    case '*': return "star";
    case '$': return "dollar";
    case '|': return "bar";
    case '[': return "lbr";
    case ']': return "rbr";
    case '\\': return "bsl";
    case '/': return "sl";
    default: {
        char hex[4];
        std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
        return hex;
    }
    }
}

// Letters and digits kept, joined by '_'; any other character ends a word
// and, when `spell` is set, is a word of its own.
inline std::string words_of(std::string_view text, bool spell)
{
    std::string name, word;
    for (char c : text) {
        if (letter_or_digit(c)) {
            word += c;
            continue;
        }
        join(name, word);
        word.clear();
        if (spell) join(name, spelling(c));
    }
    join(name, word);
    return name.empty() ? "empty" : name;
}

}  // namespace case_names

// A case's description as a test name: letters and digits kept, every other
// run of characters one '_' ("CR LF" -> "CR_LF", "%s%n%x" -> "s_n_x").  An
// empty or all-punctuation description is "empty".
inline std::string case_name(std::string_view description)
{
    return case_names::words_of(description, false);
}

// Text whose every character counts (typed keys, printf formats) as a test
// name: letters and digits kept, every other character spelled ("X \r" ->
// "X_sp_CR", "%-3s" -> "pc_minus_3s"; bytes without a word as x01).
inline std::string spelled(std::string_view text)
{
    return case_names::words_of(text, true);
}

inline std::string case_name(host::FaultRule::Kind kind)
{
    switch (kind) {
    case host::FaultRule::FailOpen: return "FailOpen";
    case host::FaultRule::ShortWrite: return "ShortWrite";
    case host::FaultRule::FailRename: return "FailRename";
    case host::FaultRule::DiskFull: return "DiskFull";
    case host::FaultRule::FailRemove: return "FailRemove";
    case host::FaultRule::FailMkdir: return "FailMkdir";
    case host::FaultRule::FailRead: return "FailRead";
    case host::FaultRule::Die: return "Die";
    default: return "Kind" + std::to_string(static_cast<int>(kind));  // kinds no test names yet
    }
}

// The generator for cases whose description is the member `Field`
// (NamedBy<&ReadCase::what>()).
template <auto Field> struct NamedBy {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return case_name(info.param.*Field);
    }
};

// The generator for values that describe themselves (texts, fault kinds).
struct NamedByValue {
    template <class Value> std::string operator()(const ::testing::TestParamInfo<Value>& info) const
    {
        return case_name(info.param);
    }
};
