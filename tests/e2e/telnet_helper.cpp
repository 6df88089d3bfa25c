// Real telnet clients on the loopback, for the telnet scenario tests.
#include "tests/e2e/telnet_helper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/bbs.h"

namespace telnet {

bool on_path(const std::string& program)
{
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

int free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool listening(int port)
{
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::ifstream tcp("/proc/net/tcp");
    for (std::string line; std::getline(tcp, line);)
        if (line.find(want) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    return false;
}

bool eventually(const std::function<bool()>& what)
{
    for (int i = 0; i < 400; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return what();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

Client::Client(int port)
{
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
        setenv("TERM", "xterm", 1);
        std::string p = std::to_string(port);
        execlp("telnet", "telnet", "127.0.0.1", p.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

Client::~Client()
{
    kill_it();
    if (master_ >= 0) close(master_);
}

void Client::type(const std::string& keys)
{
    for (std::size_t done = 0; done < keys.size();) {
        ssize_t w = ::write(master_, keys.data() + done, keys.size() - done);
        if (w <= 0 && errno != EINTR) return;
        if (w > 0) done += static_cast<std::size_t>(w);
    }
}

bool Client::read_some(int timeout_ms)
{
    pollfd p{master_, POLLIN, 0};
    char buf[4096];
    ssize_t r = timeout_ms > 0 && poll(&p, 1, timeout_ms) > 0 ? ::read(master_, buf, sizeof buf) : -1;
    if (r <= 0) return false;
    screen_.append(buf, static_cast<std::size_t>(r));
    return true;
}

::testing::AssertionResult Client::expect(const std::string& text, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t at = screen_.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return ::testing::AssertionSuccess();
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!read_some(static_cast<int>(left.count())))
            return ::testing::AssertionFailure() << "the caller never saw \"" << bbs::visible(text)
                                                 << "\"; after the mark: \"" << bbs::visible(screen_.substr(mark_))
                                                 << "\"";
    }
}

std::string Client::pending_text()
{
    while (read_some(100)) {
    }
    std::string text;
    const std::string rest = screen_.substr(mark_);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '\x1b') {
            text += rest[i];
            continue;
        }
        while (i < rest.size() && !((rest[i] >= 'A' && rest[i] <= 'Z') || (rest[i] >= 'a' && rest[i] <= 'z'))) ++i;
    }
    return text;
}

bool Client::closed(int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        ssize_t r = ::read(master_, buf, sizeof buf);
        if (r <= 0) return true;  // the client ended with its connection
        screen_.append(buf, static_cast<std::size_t>(r));
        if (screen_.find("Connection closed by foreign host.", mark_) != std::string::npos) return true;
    }
}

void Client::kill_it()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace telnet
