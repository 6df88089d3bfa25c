/*
 * Supplies two fixtures for the session and drop-file tests: DOS spellings of scratch paths, and
 * an XTRN.DAT in which just the two directory lines vary.
 */
#include "tests/sdk/bbs_files_helper.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/host.h"

namespace bbs_files {

std::string TempDir::dos(const std::string& rel) const
{
    std::string name = *host::sys().dos_path(path);
    // An empty rel gives the directory without a trailing backslash, so callers can append their
    // own "\\NODE1\\".
    if (!rel.empty()) name += '\\';
    // With rel "a/b.txt" this appends a\b.txt after the separator.
    for (char c : rel) name += c == '/' ? '\\' : c;
    return name;
}

bbs::Xtrn typical_xtrn(const std::string& ctrl, const std::string& data)
{
    bbs::Xtrn x;
    // The 32 head lines are in file order, so inserting one shifts all that follow; the last, "2",
    // equals the number of programs below.
    x.head = {"Ann Example", "Quay Point BBS",
              "The Sysop",   "The Guru",
              ctrl,          data,
              "4",           "2",
              "3600",        "Y",
              "24",          "1500",
              "50",          "ignored",
              "01/02/70",    "F",
              "7",           "555-123-4567",
              "1",           "4",
              "3f8",         "38400",
              "Y",           "n",
              "ATZ",         "ATS0=1",
              "ATE1",        "ATDT",
              "ATH1",        "ATA",
              "1234",        "2"};
    x.programs = {"Trade Wars", "Chat"};
    x.tail = {"ABC", "DEF",      "T",     "C", "1a2b3c4d", "1 Main St", "Springfield", "12345", "GHI", "JKL",
              "3",   "Ann Real", "14400", "",  "",         "",          "QUAY",        "0"};
    return x;
}

}  // namespace bbs_files
