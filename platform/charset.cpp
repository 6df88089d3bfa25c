// The CP437 table and the conversions between CP437 and UTF-8.
#include "platform/charset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace host {

namespace {

// Bytes 0x80 to 0xFF.
constexpr char32_t HIGH_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Characters that terminals send for what CP437 shows with another code
// point of the same look.
constexpr std::pair<char32_t, unsigned char> LOOK_ALIKES[] = {
    {0x03B2, 0xE1},  // Greek beta: the sharp s
    {0x03BC, 0xE6},  // Greek mu: the micro sign
    {0x2126, 0xEA},  // ohm sign: omega
    {0x2211, 0xE4},  // n-ary sum: sigma
    {0x2208, 0xEE},  // element of: epsilon
    {0x03D5, 0xED},  // phi symbol
    {0x2205, 0xED},  // empty set
    {0x2022, 0xF9},  // bullet
};

// The array has exactly as many places as the constructor fills. A place left over would hold {0,
// 0}, sort to the front and be found as an entry for code point 0.
constexpr std::size_t REVERSE_SIZE = 128 + std::size(LOOK_ALIKES);

// Code point to byte, sorted by code point, for the way in.
struct Reverse {
    std::array<std::pair<char32_t, unsigned char>, REVERSE_SIZE> v{};
    Reverse()
    {
        std::size_t n = 0;
        for (int b = 0; b < 128; ++b) v[n++] = {HIGH_HALF[b], static_cast<unsigned char>(0x80 + b)};
        for (const auto& a : LOOK_ALIKES) v[n++] = a;
        // Pairs compare by their first member, so this orders by code point, which the binary
        // search in cp437_byte needs. No code point stands in both tables, so each has one byte.
        std::sort(v.begin(), v.end());
    }
};

// Built on the first call and only read from then on; C++ runs the initialisation of a local
// static once, even when several threads arrive together.
const Reverse& reverse()
{
    static const Reverse r;
    return r;
}

// Each high byte's UTF-8 form, made once: its length, then up to 3 bytes.
struct Forward {
    std::array<std::array<char, 4>, 128> v{};
    Forward()
    {
        for (int b = 0; b < 128; ++b) {
            char32_t c = HIGH_HALF[b];
            std::array<char, 4>& e = v[static_cast<std::size_t>(b)];
            // Below 0x800 two bytes do: 0x00E9 becomes C3 A9. The rest take three: 0x2500 becomes
            // E2 94 80. No entry of HIGH_HALF is above 0xFFFF, so a four-byte form is not needed;
            // a new entry above that would need one.
            if (c < 0x800) {
                e = {2, static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0};
            } else {
                e = {3, static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
            }
        }
    }
};

const Forward& forward()
{
    static const Forward f;
    return f;
}

}  // namespace

char32_t cp437_unicode(unsigned char byte)
{
    return byte < 0x80 ? byte : HIGH_HALF[byte - 0x80];
}

unsigned char cp437_byte(char32_t c)
{
    const auto& v = reverse().v;
    auto at = std::lower_bound(v.begin(), v.end(), c, [](const auto& e, char32_t x) { return e.first < x; });
    // lower_bound stops at the first entry not below c, which may be a later code point or the
    // end, so equality is checked too. 0 is free to mean "none" because every byte in the table is
    // 0x80 or above.
    return at != v.end() && at->first == c ? at->second : 0;
}

// Low bytes are not copied one by one: `from` marks the start of the run not yet written, and a
// high byte first flushes that run. For 'a', 0x82, 'b' the appends are "a", then C3 A9, and after
// the loop "b".
void cp437_to_utf8(const char* bytes, std::size_t n, std::string& out)
{
    const Forward& f = forward();
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) continue;
        out.append(bytes + from, i - from);
        const std::array<char, 4>& e = f.v[b - 0x80];
        out.append(e.data() + 1, static_cast<std::size_t>(e[0]));
        from = i + 1;
    }
    out.append(bytes + from, n - from);
}

std::string cp437_to_utf8(std::string_view bytes)
{
    std::string out;
    // Only a first guess at the size: text made wholly of line-drawing bytes grows to three times
    // its length, and the string then grows as it is appended to.
    out.reserve(bytes.size() + bytes.size() / 2);
    cp437_to_utf8(bytes.data(), bytes.size(), out);
    return out;
}

int utf8_sequence_length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    // Besides continuation bytes this turns away 0xC0 and 0xC1, which could only begin overlong
    // forms of ASCII.
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

// The caller passes the n that utf8_sequence_length gave for bytes[0] and has n readable bytes;
// the lead byte is masked here but not checked against n. *c is written on success only.
bool utf8_decode(const unsigned char* bytes, int n, char32_t* c)
{
    // Both tables are indexed by n. The mask keeps the lead byte's share of the character, 5 bits
    // for n = 2, 4 for 3 and 3 for 4.
    static constexpr char32_t LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (n < 1 || n > 4) return false;
    char32_t v = bytes[0] & LEAD_MASK[n];
    for (int i = 1; i < n; ++i) {
        if (!utf8_continuation(bytes[i])) return false;
        v = (v << 6) | (bytes[i] & 0x3F);
    }
    // E0 80 AF comes out as 0x2F, below the 0x800 that three bytes must reach, so it is refused as
    // overlong. F4 90 80 80 gives 0x110000, just past the last character.
    if (v < SMALLEST[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *c = v;
    return true;
}

std::string utf8_to_cp437(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const int len = utf8_sequence_length(p[i]);
        if (len == 1) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        // The bytes that belong to this character, or to its broken form.
        std::size_t end = i + 1;
        while (end < n && end < i + static_cast<std::size_t>(len) && utf8_continuation(p[end])) ++end;
        // A stray byte has len 0, so the scan above takes that byte alone. E2 94 followed by 'A'
        // stops at two bytes of three: b stays 0, one CP437_MISSING goes out, and the 'A' is then
        // read as itself instead of being swallowed.
        char32_t c = 0;
        unsigned char b = 0;
        if (len > 0 && end - i == static_cast<std::size_t>(len) && utf8_decode(p + i, len, &c)) b = cp437_byte(c);
        out += b ? static_cast<char>(b) : CP437_MISSING;
        i = end;
    }
    return out;
}

// Empty and pure ASCII text give false, as they say nothing about which byte set is in use.
bool utf8_valid(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    bool beyond_ascii = false;
    for (std::size_t i = 0; i < n;) {
        const int len = utf8_sequence_length(p[i]);
        if (len == 1) {
            ++i;
            continue;
        }
        char32_t c = 0;
        // The length is checked before the continuation bytes are read, so a sequence cut off by
        // the end of the text is refused without reading past it.
        if (len == 0 || i + static_cast<std::size_t>(len) > n) return false;
        for (int k = 1; k < len; ++k)
            if (!utf8_continuation(p[i + static_cast<std::size_t>(k)])) return false;
        if (!utf8_decode(p + i, len, &c)) return false;
        beyond_ascii = true;
        i += static_cast<std::size_t>(len);
    }
    return beyond_ascii;
}

}  // namespace host
