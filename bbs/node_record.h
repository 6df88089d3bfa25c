// A NODE.DAB record as the BBS keeps it: 15 bytes, the numbers little-endian
// whatever the host's byte order, and the one codec the tests read and write
// it with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "bbs/files.h"

namespace bbs {

struct Record {
    std::uint8_t status = 3;
    std::uint8_t errors = 0;
    std::uint8_t action = 0;
    std::uint16_t useron = 0;
    std::uint16_t connection = 0;
    std::uint16_t misc = 0;
    std::uint16_t aux = 0;
    std::uint32_t extaux = 0;

    bool operator==(const Record&) const = default;
    // For test messages: "{status 3, errors 0, action 0, useron 2, ...}".
    friend void PrintTo(const Record& r, std::ostream* os)
    {
        *os << "{status " << +r.status << ", errors " << +r.errors << ", action " << +r.action << ", useron "
            << r.useron << ", connection " << r.connection << ", misc 0x" << std::hex << r.misc << std::dec << ", aux "
            << r.aux << ", extaux " << r.extaux << "}";
    }

    // From and to a struct with the same fields (the kit's node_t).
    template <class R> static Record of(const R& n)
    {
        return {n.status, n.errors, n.action, n.useron, n.connection, n.misc, n.aux, n.extaux};
    }
    template <class R> R as() const
    {
        R n{};
        n.status = status;
        n.errors = errors;
        n.action = action;
        n.useron = useron;
        n.connection = connection;
        n.misc = misc;
        n.aux = aux;
        n.extaux = extaux;
        return n;
    }
};

inline constexpr std::size_t RECORD_SIZE = 15;

// The record's 15 bytes.
inline std::string encode(const Record& r)
{
    const std::uint32_t x = r.extaux;
    const unsigned char b[RECORD_SIZE] = {
        r.status,
        r.errors,
        r.action,
        static_cast<unsigned char>(r.useron & 0xFF),
        static_cast<unsigned char>(r.useron >> 8),
        static_cast<unsigned char>(r.connection & 0xFF),
        static_cast<unsigned char>(r.connection >> 8),
        static_cast<unsigned char>(r.misc & 0xFF),
        static_cast<unsigned char>(r.misc >> 8),
        static_cast<unsigned char>(r.aux & 0xFF),
        static_cast<unsigned char>(r.aux >> 8),
        static_cast<unsigned char>(x & 0xFF),
        static_cast<unsigned char>((x >> 8) & 0xFF),
        static_cast<unsigned char>((x >> 16) & 0xFF),
        static_cast<unsigned char>(x >> 24),
    };
    return std::string(reinterpret_cast<const char*>(b), RECORD_SIZE);
}

// Record n (from 1) of a whole NODE.DAB; false when the file is too short.
inline bool decode(const std::string& dab, int n, Record& r)
{
    const std::size_t at = static_cast<std::size_t>(n - 1) * RECORD_SIZE;
    if (n < 1 || at + RECORD_SIZE > dab.size()) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(dab.data()) + at;
    auto u16 = [&](int i) { return static_cast<std::uint16_t>(b[i] | b[i + 1] << 8); };
    r.status = b[0];
    r.errors = b[1];
    r.action = b[2];
    r.useron = u16(3);
    r.connection = u16(5);
    r.misc = u16(7);
    r.aux = u16(9);
    r.extaux = u16(11) | static_cast<std::uint32_t>(u16(13)) << 16;
    return true;
}

// A NODE.DAB of that many records, every byte 0.
inline std::string node_dab(std::size_t records)
{
    return std::string(records * RECORD_SIZE, '\0');
}

// Record n of the NODE.DAB at `path`, read and written in place (the file's
// other bytes untouched).  Reading gives false when the file is missing or
// too short; writing throws std::runtime_error naming the file when it fails.
inline bool read_record(const std::string& path, int n, Record& r)
{
    return decode(mxtest::read_file(path).value_or(""), n, r);
}

inline void write_record(const std::string& path, int n, const Record& r)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(n - 1) * static_cast<std::streamoff>(RECORD_SIZE));
    f.write(encode(r).data(), static_cast<std::streamsize>(RECORD_SIZE));
    f.close();
    if (n < 1 || !f) throw std::runtime_error("cannot write record " + std::to_string(n) + " of " + path);
}

}  // namespace bbs
