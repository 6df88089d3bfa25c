// The host layer's table of POSIX calls (platform/posix_calls.h) changed
// for one test: a call of the test's own in place of the real one, and the
// windows between two calls where another node acts.  The real calls come
// back when the object goes.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/posix_calls.h"

namespace mxtest {

// Puts the table back as it was when the guard was made.
class CallsGuard {
public:
    CallsGuard() : saved_(host::posix::os) {}
    ~CallsGuard() { host::posix::os = saved_; }
    CallsGuard(const CallsGuard&) = delete;
    CallsGuard& operator=(const CallsGuard&) = delete;

private:
    host::posix::Calls saved_;
};

// The host path of an open descriptor, as the kernel names it.
inline std::string fd_path(int fd)
{
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A test's action between two calls of the host layer, for as long as the
// object lives; Tag tells one kind of window from the other.
template <class Tag> class Window {
public:
    using Action = std::function<void(const std::string& host_path)>;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

protected:
    explicit Window(Action fn) { action() = std::move(fn); }
    ~Window() { action() = nullptr; }
    static void run(const std::string& host_path)
    {
        if (action()) action()(host_path);
    }

private:
    static Action& action()
    {
        static Action fn;
        return fn;
    }
    CallsGuard guard_;
};

// Runs fn with the host path of each file just before the host layer takes
// a lock on it: for an open with a sharing mode, the window between the
// open of the descriptor and its sharing lock, where another node may move
// or remove the name.
class LockWindow : public Window<LockWindow> {
public:
    explicit LockWindow(Action fn) : Window(std::move(fn))
    {
        host::posix::os.fcntl_lock = [](int fd, int cmd, struct flock* lock) {
            if (cmd == F_OFD_SETLK && lock->l_type != F_UNLCK) run(fd_path(fd));
            return host::posix::real_calls.fcntl_lock(fd, cmd, lock);
        };
    }
};

// Runs fn with the host path of each watch the change notification puts in
// place or tries, just after the try.
class WatchWindow : public Window<WatchWindow> {
public:
    explicit WatchWindow(Action fn) : Window(std::move(fn))
    {
        host::posix::os.inotify_add_watch = [](int fd, const char* path, uint32_t mask) {
            const int wd = host::posix::real_calls.inotify_add_watch(fd, path, mask);
            run(path);
            return wd;
        };
    }
};

}  // namespace mxtest
