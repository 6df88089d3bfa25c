// The kit's session and file tests: their scratch directory and the
// XTRN.DAT of a typical caller.
#pragma once

#include <string>
#include <vector>

#include "bbs/files.h"
#include "bbs/temp_dir.h"
#include "bbs/xtrn_dat.h"

namespace bbs_files {

// The tests' scratch directory, whose DOS names go through the host's
// drive map.
class TempDir : public mxtest::TempDir {
public:
    // A path below the directory ("a/b.txt") as a DOS path
    // ("C:\tmp\mx1234\t\a\b.txt").
    std::string dos(const std::string& rel = "") const;
};

// A complete XTRN.DAT of a typical caller; ctrl and data are lines 5 and 6
// (after(0) is user_flags1).
bbs::Xtrn typical_xtrn(const std::string& ctrl, const std::string& data);

}  // namespace bbs_files
