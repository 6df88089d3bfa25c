/*
 * Starts and stops copies of the chat as child processes, feeds them keys, collects what they
 * write and reads their costs from /proc. The program choice is one shared variable that the Node
 * constructor reads, so it must be set before nodes are started. start_nodes, settle and stop_all
 * wait through pump, which goes on reading every node it is given while the caller waits for one
 * of them or for time to pass.
 */
#include "bench/nodes.h"

#include "bench/bench.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

constexpr double START_TIMEOUT = 20.0;

Program current_program;

}  // namespace

void use_program(const Program& p)
{
    current_program = p;
}

void use_before_program(bool on)
{
    // Off selects the default Program; a choice made earlier through use_program is not restored.
    use_program(on ? Program{"before", before_program, {}} : Program{});
}

const char GREETING_END[] = "Type \"?\" if you need help.\r\n:";

double now_s()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

Node::Node(const bbs::Bbs& b, int n) : n_(n)
{
    // The events benchmark chooses its doors itself; MX_DOOR names another
    // build of the door otherwise.
    bbs::Start how;
    how.program = current_program.path;
    how.env = current_program.env;
    // Taken before the launch, so times measured from it include creating the process.
    started_ = now_s();
    child_ = bbs::start_node(b, n, how).child;
}

Node::~Node() = default;  // a copy still running is killed

void Node::type(const std::string& keys)
{
    child_.write_in(keys);
}

bool Node::read_some()
{
    return child_.read(mxtest::End::Err, out_, 0);
}

void Node::stop()
{
    // A copy that has already ended gets no keys, so stop can follow stop_all's first pass.
    if (!child_.running()) return;
    type("x\r");
    // Up to 500 waits of 10 ms, about 5 s. Reading in between keeps a copy from blocking on a full
    // pipe before it can exit.
    for (int i = 0; i < 500; ++i) {
        read_some();
        if (!child_.running()) return;
        usleep(10000);
    }
    child_.signal(SIGTERM);
}

bool Node::ended()
{
    return !child_.running();
}

void stop_all(Nodes& nodes)
{
    // Every copy gets the exit command before any is waited for, so they end side by side; stop
    // then deals with the stragglers one by one.
    for (auto& n : nodes) n->type("x\r");
    pump(
        nodes,
        [&] {
            for (auto& n : nodes)
                if (!n->ended()) return false;
            return true;
        },
        10.0);
    for (auto& n : nodes) n->stop();
}

bool pump(const Nodes& nodes, const std::function<bool()>& done, double seconds)
{
    const double end = now_s() + seconds;
    std::vector<pollfd> fds;
    std::vector<Node*> of;  // the node of each descriptor polled
    for (;;) {
        if (done()) return true;
        double left = end - now_s();
        if (left <= 0) return false;
        fds.clear();
        of.clear();
        for (const auto& n : nodes)
            if (n->fd() >= 0) {
                fds.push_back({n->fd(), POLLIN, 0});
                of.push_back(n.get());
            }
        // With no descriptor left to poll nothing more can arrive, so the answer is final before
        // the time is up.
        if (fds.empty()) return done();
        // The cast rounds down, so 0.4 ms left would poll with 0 and spin; the added 1 makes it
        // wait 1 ms.
        int r = ::poll(fds.data(), fds.size(), static_cast<int>(left * 1000) + 1);
        if (r <= 0) continue;
        // Only the nodes that wrote: with a hundred nodes, a read of each
        // would delay the driver's sight of the last ones.
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) of[i]->read_some();
    }
}

void settle(const Nodes& nodes, double seconds)
{
    pump(
        nodes, [] { return false; }, seconds);
}

std::unique_ptr<bbs::Bbs> make_bbs(int count)
{
    std::vector<bbs::User> users;
    std::vector<bbs::NodeConf> confs(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) {
        users.push_back({"User" + std::to_string(k), 20, 'M'});
        bbs::NodeConf& c = confs[static_cast<std::size_t>(k - 1)];
        c.user = k;
        c.timeleft = 7200;
        c.rows = 0;
    }
    return std::make_unique<bbs::Bbs>(users, confs);
}

Nodes start_nodes(const bbs::Bbs& b, int count)
{
    Nodes nodes;
    for (int k = 1; k <= count; ++k) {
        nodes.push_back(std::make_unique<Node>(b, k));
        Node& n = *nodes.back();
        // Pumps the earlier nodes too, so their output is drained while the new one starts.
        if (!pump(
                nodes, [&] { return n.out().find(GREETING_END) != std::string::npos; }, START_TIMEOUT))
            throw std::runtime_error("node " + std::to_string(k) + " did not start");
    }
    return nodes;
}

double cpu_seconds(pid_t pid)
{
    // The time on a processor in nanoseconds, the first field of schedstat;
    // stat counts in clock ticks (10 ms), coarser than a line's cost.
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) return static_cast<double>(ns) / 1e9;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself contain spaces or parentheses, so fields are counted from
    // the last one.
    std::size_t paren = all.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream rest(all.substr(paren + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {  // fields 3.. after the name
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    // At 100 ticks a second, utime 3 and stime 2 give 0.05 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

long status_field(const std::string& path, const std::string& field)
{
    std::ifstream f(path);
    std::string line;
    long sum = -1;
    while (std::getline(f, line)) {
        // Matching only at the line's start keeps nonvoluntary_ctxt_switches out of the voluntary
        // count.
        if (line.rfind(field, 0) != 0) continue;
        // Repeated fields add up; -1 remains only if none matched, which tells an absent field
        // from a zero.
        sum = (sum < 0 ? 0 : sum) + std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return sum;
}

}  // namespace

long private_rss_kb(pid_t pid)
{
    const std::string p = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    long clean = status_field(p, "Private_Clean:"), dirty = status_field(p, "Private_Dirty:");
    return clean < 0 || dirty < 0 ? -1 : clean + dirty;
}

long wake_ups(pid_t pid)
{
    return status_field("/proc/" + std::to_string(pid) + "/status", "voluntary_ctxt_switches:");
}

}  // namespace bench
