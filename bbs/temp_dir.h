// A fresh directory under /tmp for a test, removed with everything in it
// (read-only files and directories too) when the test is done.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace mxtest {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/mxtestXXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        char real[4096];
        root_ = realpath(tmpl, real) ? real : tmpl;
        // A random name may end in a digit, which the chat refuses for the
        // directory it shares: the directory is one below, named by a letter.
        path = root_ + "/t";
        if (::mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
    // The DOS form of a path below the directory under the default drive
    // map (C: is "/"), with backslashes.
    std::string dos(const std::string& rel = "") const
    {
        std::string s = "C:" + path + (rel.empty() ? "" : "/" + rel);
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }

    std::string path;  // host path without a final '/'; its last name is a letter

private:
    std::string root_;  // what mkdtemp made; path lies in it
};

}  // namespace mxtest
