// Whole files by host path, for the tests, their fixtures and the benchmarks:
// bytes in and out exactly as they are on disk, read and written directly,
// independently of the host layer and the kit.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace mxtest {

// The bytes of a file; none when it cannot be opened (absent, unreadable, a
// directory's name).
inline std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::string bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>{});
    if (f.bad()) return std::nullopt;
    return bytes;
}

// Creates or truncates the file and writes the bytes; its directory must
// exist.  Throws std::runtime_error naming the path when that fails.
inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
}

// Whether the name is there (a file, a directory, a link even when it leads
// nowhere).
inline bool file_exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace mxtest
