// mxlimit: the least a chat of files needs on one machine, measured beside
// the door through the same driver.  Each copy serves one caller: it keeps
// its queue file open in a directory of its own below the shared directory,
// is woken by the kernel when a sender closes that file after writing, and
// shows what was appended since its last read; a line typed is appended to
// the queue of every caller whose presence file (ON.<node>) the directory
// holds, found by one listing a line, in the order of their nodes.  No locks, no node records, no
// emptying: a lower bound, not a chat.
//
// Started as the door is (KBBSNODE, the chat's home as the working
// directory); the caller's keys on standard input, the caller's screen on
// descriptor 2.  "x" ends it, and so do the end of input, SIGTERM and SIGHUP.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "bench/peers/caller.h"

namespace {

std::string queue_name(int node)
{
    char name[32];
    std::snprintf(name, sizeof name, "N%3.3d.MRX", node);
    return name;
}

std::string presence_name(int node)
{
    return "ON." + std::to_string(node);
}

struct Limit {
    peer::Session s;
    int dir = -1;  // the directory of the queues, held open
    DIR* listing = nullptr;  // a second handle of it, for the listings
    int queue = -1;  // this node's queue, read from where the last read ended
    int notify = -1;

    void start()
    {
        const std::string path = s.shared + "limit";
        if (mkdir(path.c_str(), 0770) != 0 && errno != EEXIST) peer::fail("Cannot create " + path);
        dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) peer::fail("Cannot open " + path);
        listing = fdopendir(dup(dir));
        const std::string q = queue_name(s.node);
        queue = openat(dir, q.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
        notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (queue < 0 || notify < 0 || !listing) peer::fail("Cannot open " + path + "/" + q);
        // Watched before this caller is present, so that no line is missed.
        if (inotify_add_watch(notify, (path + "/" + q).c_str(), IN_CLOSE_WRITE) < 0)
            peer::fail("Cannot watch " + path + "/" + q);
        int on = openat(dir, presence_name(s.node).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
        if (on < 0) peer::fail("Cannot create the presence file in " + path);
        close(on);
    }

    void leave()
    {
        unlinkat(dir, presence_name(s.node).c_str(), 0);
        unlinkat(dir, queue_name(s.node).c_str(), 0);
    }

    // What was appended since the last read, shown.
    bool deliver()
    {
        char events[4096];  // more than the reports of one wake-up
        if (read(notify, events, sizeof events) < 0 && errno != EAGAIN) return false;
        std::string text;
        char buf[65536];
        for (;;) {
            ssize_t r = read(queue, buf, sizeof buf);
            if (r > 0) text.append(buf, static_cast<std::size_t>(r));
            if (r < static_cast<ssize_t>(sizeof buf)) break;
        }
        return text.empty() || peer::write_all(2, text);
    }

    // The line appended to the queue of every other caller present, in the
    // order of their nodes (as the door sends).
    void say(const std::string& line)
    {
        const std::string text = "From " + s.name + ": " + line + "\r\n";
        std::vector<int> present;
        rewinddir(listing);
        while (dirent* e = readdir(listing)) {
            if (std::strncmp(e->d_name, "ON.", 3) != 0) continue;
            const int node = std::atoi(e->d_name + 3);
            if (node != s.node && node > 0) present.push_back(node);
        }
        std::sort(present.begin(), present.end());
        for (int node : present) {
            int q = openat(dir, queue_name(node).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (q < 0) continue;  // gone meanwhile
            if (write(q, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                std::printf("Error writing %zu bytes to %s\n", text.size(), queue_name(node).c_str());
            close(q);
        }
    }
};

}  // namespace

int main()
{
    Limit l;
    l.s = peer::read_session();
    l.start();
    peer::serve(
        l.notify, [&] { return l.deliver(); },
        [&](const std::string& line) {
            l.say(line);
            return true;
        });
    l.leave();
    return 0;
}
