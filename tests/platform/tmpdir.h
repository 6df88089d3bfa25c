// The scratch directory of the host-layer tests (bbs/temp_dir.h), the drive map and
// working directory put back as they were, and the child processes of the
// tests (tests/support/child_process.h).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bbs/files.h"
#include "bbs/temp_dir.h"
#include "platform/host.h"
#include "platform/posix.h"
#include "tests/support/child_process.h"

namespace mxtest {

// Keeps the environment's drive map and the working directory of a test,
// and restores them (and the layer's current directories) afterwards.
class DriveMapGuard {
public:
    DriveMapGuard()
    {
        char buf[4096];
        cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
        for (char c = 'A'; c <= 'Z'; ++c) {
            std::string name = std::string("DOSDRIVE_") + c;
            const char* v = std::getenv(name.c_str());
            if (v) saved_.emplace_back(name, v);
            unsetenv(name.c_str());
        }
        host::posix::reset_current_dirs();
    }
    ~DriveMapGuard()
    {
        for (char c = 'A'; c <= 'Z'; ++c) unsetenv((std::string("DOSDRIVE_") + c).c_str());
        for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
        if (::chdir(cwd_.c_str()) != 0) std::abort();
        host::posix::reset_current_dirs();
    }
    void map(char drive, const std::string& dir)
    {
        setenv((std::string("DOSDRIVE_") + drive).c_str(), dir.c_str(), 1);
        host::posix::reset_current_dirs();
    }

private:
    std::string cwd_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace mxtest
