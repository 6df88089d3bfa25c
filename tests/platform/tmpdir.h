// The scratch directory of the host-layer tests (tests/support/temp_dir.h), the drive map and
// working directory put back as they were, and a way to run a piece of a
// test in a child process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/host.h"
#include "platform/posix.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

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

// Runs fn in a child process; returns its exit code (fn's result), or -1
// when it died.  The child ends with _exit, so no test state is torn down
// twice.
inline int in_child(const std::function<int()>& fn)
{
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A one-byte pipe signal between a parent and a child.
struct Signal {
    int fd[2];
    Signal()
    {
        if (pipe(fd) != 0) std::abort();
    }
    ~Signal()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void post() const
    {
        char c = 1;
        if (::write(fd[1], &c, 1) != 1) std::abort();
    }
    void wait() const
    {
        char c;
        if (::read(fd[0], &c, 1) != 1) std::abort();
    }
};

}  // namespace mxtest
