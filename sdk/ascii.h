// Character tests on the bytes of DOS text: ASCII only, whatever the
// locale, so bytes above 0x7F (the PC's box and accented characters) are
// never letters, digits or printable, and case changes leave them alone.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/dos_name.h"

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool is_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(char c)
{
    return c >= 'a' && c <= 'z';
}
constexpr bool is_letter(char c)
{
    return is_upper(c) || is_lower(c);
}
constexpr bool is_printable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}
constexpr char to_upper(char c)
{
    return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char to_lower(char c)
{
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Texts compared as DOS compares names: ASCII letters without regard to case.
constexpr bool eq_nocase(const char* a, const char* b)
{
    return host::same_dos_name(a, b);
}

// The same for at most the first n bytes of a and b.
constexpr bool eq_nocase_n(const char* a, const char* b, std::size_t n)
{
    const std::string_view x(a), y(b);
    return host::same_dos_name(x.substr(0, n), y.substr(0, n));
}
