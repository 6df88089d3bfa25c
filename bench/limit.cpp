// The door against the limit of a chat of files on one machine, in one run:
// the same driver and the same figures for three programs serving the same
// callers, each figure for every program before the next, in rounds whose
// order of the programs turns, so that they meet the same machine:
//   - the door;
//   - callers of an IRC server (Debian's ngircd) in one channel (mxirc);
//   - the limit (mxlimit): a line appended to one file per receiver, found
//     by one listing of the directory, each receiver woken by the kernel
//     when the file is closed.
// Figures: typed to shown (median, 99th percentile, and the first and the
// last receiver's median) at 2, 16, 64 and 128 nodes; the processor time of
// all processes and the wake-ups of each receiver per line; 64 idle callers'
// wake-ups and processor time per second; then, traced with strace, the
// system calls of the sender and of receivers per line and of an idle
// caller per second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbs/files.h"
#include "bench/bench.h"
#include "bench/nodes.h"

namespace bench {

namespace {

constexpr int SIZES[] = {2, 16, 64, 128};
constexpr int IDLE_CALLERS = 64;

// The IRC server: Debian's ngircd on a free port of the loopback, in a
// directory of its own, with no limit on connections per address, joins or
// penalties, and no look-ups of callers' names.
class IrcServer {
public:
    static std::string program()
    {
        for (const char* p : {"/usr/sbin/ngircd", "/usr/bin/ngircd"})
            if (access(p, X_OK) == 0) return p;
        return "";
    }

    IrcServer()
    {
        char dir[] = "/tmp/mxbench-irc-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("cannot make a directory for the IRC server");
        dir_ = dir;
        std::filesystem::create_directory(dir_ + "/conf.d");
        for (int tries = 0; tries < 3 && server_.pid() < 0; ++tries) start();
        if (server_.pid() < 0) throw std::runtime_error("the IRC server did not start (see " + dir_ + "/log)");
    }
    ~IrcServer()
    {
        server_.signal(SIGTERM);
        server_.wait();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    IrcServer(const IrcServer&) = delete;
    IrcServer& operator=(const IrcServer&) = delete;

    pid_t pid() const { return server_.pid(); }
    int port() const { return port_; }

private:
    std::string dir_;
    mxtest::Child server_;  // once it answers on its port
    int port_ = 0;

    static int free_port()
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (s >= 0) ::close(s);
        return port;
    }

    static bool answers(int port)
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (s >= 0) ::close(s);
        return ok;
    }

    void start()
    {
        port_ = free_port();
        const std::string conf = dir_ + "/ngircd.conf";
        mxtest::write_file(conf,
                           "[Global]\n Name = bench.irc\n Info = benchmark\n Listen = 127.0.0.1\n Ports = " +
                               std::to_string(port_) + "\n PidFile = " + dir_ + "/ngircd.pid\n MotdPhrase = bench\n" +
                               "[Limits]\n MaxConnections = 0\n MaxConnectionsIP = 0\n MaxJoins = 0\n" +
                               " MaxNickLength = 20\n MaxPenaltyTime = 0\n PingTimeout = 600\n PongTimeout = 60\n" +
                               "[Options]\n DNS = no\n Ident = no\n PAM = no\n IncludeDir = " + dir_ + "/conf.d\n");
        mxtest::Spawn how;
        how.argv = {program(), "-n", "-f", conf};
        how.in = mxtest::Stream::null();
        how.out = how.err = mxtest::Stream::append_to(dir_ + "/log");
        mxtest::Child server(how);
        for (int i = 0; i < 500; ++i) {
            if (!server.running()) return;  // it failed: another port
            if (answers(port_)) {
                server_ = std::move(server);
                return;
            }
            usleep(10000);
        }
    }  // (one that never answered is killed)
};

struct Side {
    std::string name;
    Program program;
    bool irc = false;
};

// One program's figures at one size, one entry a round.
struct Sized {
    std::vector<Lines> rounds;

    LineTimes pooled() const
    {
        LineTimes all;
        for (const Lines& l : rounds) {
            all.typed.insert(all.typed.end(), l.times.typed.begin(), l.times.typed.end());
            all.typed_node.insert(all.typed_node.end(), l.times.typed_node.begin(), l.times.typed_node.end());
            all.missing += l.times.missing;
        }
        return all;
    }
};

double mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// The median of the samples of one receiver.
double median_of_node(const LineTimes& t, int node)
{
    std::vector<double> v;
    for (std::size_t i = 0; i < t.typed.size(); ++i)
        if (t.typed_node[i] == node) v.push_back(t.typed[i]);
    return percentile(v, 50);
}

struct Idle {
    double wakes_per_s = 0, cpu_ms_per_s = 0;
};

// The system calls of one traced process, per line or per second.
struct Calls {
    double per = -1;
    std::map<std::string, long> by_name;
    double over = 1;  // the lines or seconds traced
};

struct Traced {
    Calls sender, first, last, server;
};

struct Measured {
    std::map<int, Sized> sizes;
    Idle idle;
    std::map<int, Traced> traced;
    Calls idle_caller, idle_server;
};

std::vector<pid_t> server_pids(const Side& s, const IrcServer* irc)
{
    if (s.irc && irc) return {irc->pid()};
    return {};
}

Lines measure_lines(const Side& s, const IrcServer* irc, int count, int lines, unsigned seed)
{
    use_program(s.program);
    auto b = make_bbs(count);
    Nodes nodes = start_nodes(*b, count);
    settle(nodes, 1.0);  // the arrivals are shown, the copies fall asleep
    std::mt19937 rng(seed);
    Lines l = say_lines(nodes, lines, rng, server_pids(s, irc));
    stop_all(nodes);
    return l;
}

// The calls in a trace file of strace, by name.
Calls count_calls(const std::string& file, double per)
{
    Calls c;
    std::ifstream f(file);
    long all = 0;
    for (std::string l; std::getline(f, l);) {
        const std::size_t paren = l.find('(');
        // (A call under way when strace attaches is restarted: not the
        // program's.)
        if (l.empty() || l[0] == '+' || l[0] == '-' || paren == std::string::npos || l.rfind("restart_syscall", 0) == 0)
            continue;
        ++c.by_name[l.substr(0, paren)];
        ++all;
    }
    std::remove(file.c_str());
    c.per = static_cast<double>(all) / per;
    c.over = per;
    return c;
}

// Traces the sender, the first and the last receiver (and the server) while
// node 1 says `lines` lines.
Traced trace_lines(const Side& s, const IrcServer* irc, int count, int lines)
{
    use_program(s.program);
    auto b = make_bbs(count);
    Nodes nodes = start_nodes(*b, count);
    settle(nodes, 1.0);
    struct One {
        Calls* into;
        pid_t pid;
        std::string file;
        mxtest::Child tracer;
    };
    Traced t;
    std::vector<One> traced;
    traced.push_back({&t.sender, nodes[0]->pid(), b->root + "/sender.trace", {}});
    traced.push_back({&t.first, nodes[1]->pid(), b->root + "/first.trace", {}});
    if (count > 2) traced.push_back({&t.last, nodes.back()->pid(), b->root + "/last.trace", {}});
    for (pid_t p : server_pids(s, irc)) traced.push_back({&t.server, p, b->root + "/server.trace", {}});
    for (One& o : traced) o.tracer = start_trace(o.pid, o.file);
    settle(nodes, 0.5);  // the tracers are attached
    std::mt19937 rng(99);
    say_lines(nodes, lines, rng);
    for (One& o : traced) stop_trace(o.tracer);
    for (One& o : traced) *o.into = count_calls(o.file, lines);
    stop_all(nodes);
    return t;
}

// The idle callers of every program at once, each program's on a BBS of its
// own, so that they share one window of the machine: their wake-ups and
// processor time (and the server's) over the idle window; then one caller
// of each, and the server, traced.
void measure_idle(const std::vector<Side>& sides, const IrcServer* irc, const Options& o,
                  std::map<std::string, Measured>* m)
{
    std::vector<std::unique_ptr<bbs::Bbs>> bbses;
    Nodes all;
    std::vector<std::vector<pid_t>> pids;
    for (const Side& s : sides) {
        use_program(s.program);
        bbses.push_back(make_bbs(IDLE_CALLERS));
        Nodes nodes = start_nodes(*bbses.back(), IDLE_CALLERS);
        pids.push_back(server_pids(s, irc));
        for (auto& n : nodes) {
            pids.back().push_back(n->pid());
            all.push_back(std::move(n));
        }
    }
    use_program(Program{});
    settle(all, 2.0);  // the arrivals are shown, the copies fall asleep
    std::vector<long> wakes0(sides.size(), 0);
    std::vector<double> cpu0(sides.size(), 0);
    for (std::size_t i = 0; i < sides.size(); ++i)
        for (pid_t p : pids[i]) {
            wakes0[i] += wake_ups(p);
            cpu0[i] += cpu_seconds(p);
        }
    const double t0 = now_s();
    settle(all, o.idle_seconds);
    const double secs = now_s() - t0;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        long wakes = 0;
        double cpu = 0;
        for (pid_t p : pids[i]) {
            wakes += wake_ups(p);
            cpu += cpu_seconds(p);
        }
        Idle& idle = (*m)[sides[i].name].idle;
        idle.wakes_per_s = static_cast<double>(wakes - wakes0[i]) / secs;
        idle.cpu_ms_per_s = (cpu - cpu0[i]) * 1000 / secs;
    }
    if (have_strace()) {
        // A caller is the last of its program's pids; a server the first.
        std::vector<std::pair<pid_t, Calls*>> traced;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            Measured& mm = (*m)[sides[i].name];
            traced.push_back({pids[i].back(), &mm.idle_caller});
            if (sides[i].irc && irc) traced.push_back({pids[i].front(), &mm.idle_server});
        }
        std::vector<mxtest::Child> tracers;
        for (std::size_t i = 0; i < traced.size(); ++i)
            tracers.push_back(start_trace(traced[i].first, "/tmp/mxbench-idle-" + std::to_string(i) + ".trace"));
        const double s0 = now_s();
        settle(all, o.strace_seconds * 2);
        const double traced_secs = now_s() - s0;
        for (mxtest::Child& t : tracers) stop_trace(t);
        for (std::size_t i = 0; i < traced.size(); ++i)
            *traced[i].second = count_calls("/tmp/mxbench-idle-" + std::to_string(i) + ".trace", traced_secs);
    }
    stop_all(all);
}

std::string load_average()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five;
    f >> one >> five;
    return one + " (5 minutes: " + five + ")";
}

// The table's rows: for every figure, the door's value, the limit's and the
// IRC server's beside it, and the door as a multiple of the limit (over all
// rounds, and its smallest and largest in one round).
class Table {
public:
    Table(const std::map<std::string, Measured>& m, int rounds) : m_(m), rounds_(rounds) {}

    // A figure whose value is one number for each round and for all rounds.
    void add(const std::string& figure, const std::string& unit, int decimals,
             const std::function<double(const Measured&, int round)>& of, bool by_round = true)
    {
        auto text = [&](double v) { return fixed(v, decimals) + unit; };
        const double door = of(m_.at("door"), -1), limit = of(m_.at("limit"), -1);
        std::string ref = "limit " + text(limit);
        if (m_.count("IRC server")) ref += "; IRC server " + text(of(m_.at("IRC server"), -1));
        std::string ratio;
        if (limit > 0) {
            ratio = fixed(door / limit, 2);
            double lo = 1e300, hi = 0;
            for (int r = 0; r < rounds_; ++r) {
                const double d = of(m_.at("door"), r), l = of(m_.at("limit"), r);
                if (l <= 0) continue;
                lo = std::min(lo, d / l);
                hi = std::max(hi, d / l);
            }
            if (by_round && rounds_ > 1 && hi > 0) ratio += " (rounds: " + fixed(lo, 2) + " to " + fixed(hi, 2) + ")";
        }
        rows.push_back({"Door against the limit, " + figure, text(door), ref, ratio});
    }

    Rows rows;

private:
    const std::map<std::string, Measured>& m_;
    int rounds_;
};

std::string calls_text(const Calls& c)
{
    return c.per < 0 ? "-" : fixed(c.per, 1);
}

std::string by_name(const Calls& c)
{
    const double per = c.over;
    std::vector<std::pair<long, std::string>> v;
    for (const auto& [name, n] : c.by_name) v.push_back({-n, name});
    std::sort(v.begin(), v.end());
    std::string s;
    for (const auto& [n, name] : v) s += (s.empty() ? "" : ", ") + name + " " + fixed(-static_cast<double>(n) / per, 1);
    return s.empty() ? "none" : s;
}

}  // namespace

Rows limit(const Options& o)
{
    const std::string bin = MX_BIN_DIR;
    std::optional<IrcServer> irc;
    std::vector<Side> sides = {{"door", Program{}, false}};
    std::string irc_missing;
    if (IrcServer::program().empty()) {
        irc_missing = "ngircd is not installed (apt-get install ngircd): the IRC server is left out";
    } else {
        irc.emplace();
        sides.push_back({"IRC server",
                         Program{"IRC server", bin + "/mxirc", {"MX_IRC_PORT=" + std::to_string(irc->port())}}, true});
    }
    sides.push_back({"limit", Program{"limit", bin + "/mxlimit", {}}, false});
    const IrcServer* server = irc ? &*irc : nullptr;

    // Three rounds of a third of the lines each (one with --quick, whose
    // latency_lines are few).
    const int rounds = o.latency_lines >= 30 ? 3 : 1;
    const int lines = std::max(3, o.latency_lines / rounds / (o.latency_lines >= 30 ? 1 : 2));
    Rows rows;
    rows.push_back({"Door against the limit: machine load at the start (1-minute load average)", load_average(),
                    std::to_string(rounds) + " round(s) of " + std::to_string(lines) + " lines a size", ""});
    std::map<std::string, Measured> m;
    for (int r = 0; r < rounds; ++r) {
        for (int count : SIZES) {
            for (std::size_t i = 0; i < sides.size(); ++i) {
                const Side& s = sides[(i + static_cast<std::size_t>(r)) % sides.size()];
                std::fprintf(stderr, "mxbench: limit: round %d, %d nodes, %s\n", r + 1, count, s.name.c_str());
                m[s.name].sizes[count].rounds.push_back(
                    measure_lines(s, server, count, lines, 4242u + static_cast<unsigned>(r * 100 + count)));
            }
        }
    }
    std::fprintf(stderr, "mxbench: limit: %d idle callers of each\n", IDLE_CALLERS);
    measure_idle(sides, server, o, &m);
    const bool traced = have_strace();
    if (traced) {
        const int traced_lines = std::max(3, lines / 3);
        for (const Side& s : sides) {
            for (int count : SIZES) {
                std::fprintf(stderr, "mxbench: limit: strace, %d nodes, %s\n", count, s.name.c_str());
                m[s.name].traced[count] = trace_lines(s, server, count, traced_lines);
            }
        }
    }
    use_program(Program{});

    Table t(m, rounds);
    // A figure of round r (-1: of all rounds together).
    auto of_lines = [](int count, double (*f)(const LineTimes&, int)) {
        return [count, f](const Measured& mm, int r) {
            const Sized& z = mm.sizes.at(count);
            return f(r >= 0 ? z.rounds[static_cast<std::size_t>(r)].times : z.pooled(), count);
        };
    };
    auto of_rounds = [](int count, double Lines::*field) {
        return [count, field](const Measured& mm, int r) {
            const Sized& z = mm.sizes.at(count);
            if (r >= 0) return z.rounds[static_cast<std::size_t>(r)].*field;
            std::vector<double> v;
            for (const Lines& l : z.rounds) v.push_back(l.*field);
            return mean(v);
        };
    };
    for (int count : SIZES) {
        const std::string n = std::to_string(count) + " nodes: ";
        t.add(n + "typed to shown, median", " ms", 2,
              of_lines(count, [](const LineTimes& lt, int) { return percentile(lt.typed, 50); }));
        t.add(n + "typed to shown, 99th percentile", " ms", 2,
              of_lines(count, [](const LineTimes& lt, int) { return percentile(lt.typed, 99); }));
        if (count > 2) {
            t.add(n + "typed to shown of the first receiver (node 2), median", " ms", 2,
                  of_lines(count, [](const LineTimes& lt, int) { return median_of_node(lt, 2); }));
            t.add(n + "typed to shown of the last receiver (node " + std::to_string(count) + "), median", " ms", 2,
                  of_lines(count, [](const LineTimes& lt, int c) { return median_of_node(lt, c); }));
        }
        t.add(n + "CPU per line, all processes", " ms", 3, of_rounds(count, &Lines::cpu_ms_per_line));
        t.add(n + "wake-ups per receiver per line", "", 2, of_rounds(count, &Lines::wakes_per_receiver_line));
    }
    auto idle_of = [](double Idle::*field) { return [field](const Measured& mm, int) { return mm.idle.*field; }; };
    const std::string idle = std::to_string(IDLE_CALLERS) + " idle callers for " + fixed(o.idle_seconds, 0) + " s: ";
    t.add(idle + "wake-ups per second, all processes", "", 2, idle_of(&Idle::wakes_per_s), false);
    t.add(idle + "CPU per second, all processes", " ms", 3, idle_of(&Idle::cpu_ms_per_s), false);
    rows.insert(rows.end(), t.rows.begin(), t.rows.end());

    for (const auto& [name, mm] : m)
        for (const auto& [count, z] : mm.sizes) {
            const LineTimes all = z.pooled();
            if (all.missing)
                rows.push_back(
                    {"Door against the limit, " + name + ", " + std::to_string(count) + " nodes: lines not shown",
                     std::to_string(all.missing), "0", ""});
        }

    if (traced) {
        // The sender, each receiver (the first and the last) and the server
        // per line; the total is the sender's, every receiver's (the mean of
        // the two) and the server's.
        auto total = [](const Traced& tr, int count) {
            const double receiver = tr.last.per >= 0 ? (tr.first.per + tr.last.per) / 2 : tr.first.per;
            return tr.sender.per + receiver * (count - 1) + std::max(0.0, tr.server.per);
        };
        for (int count : SIZES) {
            auto cell = [&](const std::string& name) {
                const Traced& tr = m.at(name).traced.at(count);
                std::string s = calls_text(tr.sender) + " / " + calls_text(tr.first) +
                    (count > 2 ? ", " + calls_text(tr.last) : "");
                if (tr.server.per >= 0) s += " / server " + calls_text(tr.server);
                return s + " (all: " + fixed(total(tr, count), 0) + ")";
            };
            std::string ref = "limit " + cell("limit");
            if (m.count("IRC server")) ref += "; IRC server " + cell("IRC server");
            const double limit_total = total(m.at("limit").traced.at(count), count);
            rows.push_back(
                {"Door against the limit, " + std::to_string(count) +
                     " nodes: system calls per line (strace), sender / first" + (count > 2 ? ", last" : "") +
                     " receiver",
                 cell("door"), ref,
                 limit_total > 0 ? fixed(total(m.at("door").traced.at(count), count) / limit_total, 2) : ""});
        }
        for (int count : {2, 64}) {
            const Traced& d = m.at("door").traced.at(count);
            const Traced& l = m.at("limit").traced.at(count);
            rows.push_back({"  of which, " + std::to_string(count) + " nodes, the sender", by_name(d.sender),
                            "limit: " + by_name(l.sender), ""});
            rows.push_back({"  of which, " + std::to_string(count) + " nodes, the first receiver", by_name(d.first),
                            "limit: " + by_name(l.first), ""});
        }
        std::string ref = "limit " + calls_text(m.at("limit").idle_caller);
        if (m.count("IRC server"))
            ref += "; IRC server " + calls_text(m.at("IRC server").idle_caller) + ", the server itself " +
                calls_text(m.at("IRC server").idle_server);
        rows.push_back({"Door against the limit, " + std::to_string(IDLE_CALLERS) +
                            " idle callers: system calls per second of one caller (strace)",
                        calls_text(m.at("door").idle_caller) + " (" + by_name(m.at("door").idle_caller) + ")", ref,
                        ""});
    } else {
        rows.push_back({"Door against the limit: system calls", "strace not installed", "", ""});
    }
    if (!irc_missing.empty()) rows.push_back({"Door against the limit: IRC server", irc_missing, "", ""});
    rows.push_back({"Door against the limit: machine load at the end (1-minute load average)", load_average(), "", ""});
    return rows;
}

}  // namespace bench
