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

inline const char* word_for(char c)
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
    default: return nullptr;
    }
}

}  // namespace case_names

// A case's description as a test name: letters and digits kept, every other
// run of characters one '_' ("CR LF" -> "CR_LF", "%s%n%x" -> "s_n_x").  An
// empty or all-punctuation description is "empty".
inline std::string case_name(std::string_view description)
{
    std::string name, word;
    for (char c : description) {
        if (case_names::letter_or_digit(c)) {
            word += c;
            continue;
        }
        case_names::join(name, word);
        word.clear();
    }
    case_names::join(name, word);
    return name.empty() ? "empty" : name;
}

// Text whose every character counts (typed keys, printf formats) as a test
// name: letters and digits kept, every other character spelled ("X \r" ->
// "X_sp_CR", "%-3s" -> "pc_minus_3s"; bytes without a word as x01).
inline std::string spelled(std::string_view text)
{
    std::string name, word;
    for (char c : text) {
        if (case_names::letter_or_digit(c)) {
            word += c;
            continue;
        }
        case_names::join(name, word);
        word.clear();
        if (const char* w = case_names::word_for(c)) {
            case_names::join(name, w);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
            case_names::join(name, hex);
        }
    }
    case_names::join(name, word);
    return name.empty() ? "empty" : name;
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
template <auto Field>
struct NamedBy {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return case_name(info.param.*Field);
    }
};

// The generator for values that describe themselves (texts, fault kinds).
struct NamedByValue {
    template <class Value>
    std::string operator()(const ::testing::TestParamInfo<Value>& info) const
    {
        return case_name(info.param);
    }
};
