// A small BBS in a temporary directory for the kit's tests: the node
// directory with XTRN.DAT, the control directory with NODE.DAB, the data
// directory with USER\NAME.DAT.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xtrn_dat.h"

namespace bbs_files {

// The tests' scratch directory, its paths named as the kit's tests name
// them; the DOS form goes through the host's drive map.
class TempDir : public mxtest::TempDir {
public:
    const std::string& host() const { return path; }
    // The host path of a file below the directory ("a/b.txt").
    std::string at(const std::string& rel) const { return *this / rel; }
    // The same as a DOS path ("C:\tmp\mx1234\t\a\b.txt").
    std::string dos(const std::string& rel = "") const;
};

// A complete XTRN.DAT of a typical caller; ctrl and data are lines 5 and 6
// (after(0) is user_flags1).
bbs::Xtrn typical_xtrn(const std::string& ctrl, const std::string& data);

// NAME.DAT records of the given width (25 or 30): each name padded with
// 0x03 bytes, then CR LF.  An empty name is a deleted user.
std::string name_dat(const std::vector<std::string>& names, int width);
// NODE.DAB with the given number of empty 15-byte records.
std::string node_dab(int nodes);

}  // namespace bbs_files
