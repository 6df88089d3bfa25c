// Running a command line as the DOS command interpreter does (no shell:
// words split at blanks and TABs, passed exactly as written), and the end of
// the process.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix.h"

// Turns a command into a running child and hands back its exit status. run_command cuts the line
// into words and passes them to run_program, which finds the executable before anything is
// started, so a missing program costs no fork. run_words then lends the terminal to the child and
// takes it back around start_and_wait. A failed exec comes back through a pipe, apart from the
// exit status.
extern char** environ;

namespace host {

namespace {

// Quotes mean nothing here: a "b c" gives the three words a, "b and c".
std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

bool runnable(const std::string& hp)
{
    struct stat st;
    // The regular-file test matters because directories usually carry execute permission too.
    return ::stat(hp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(hp.c_str(), X_OK) == 0;
}

// Why a program named by its path cannot be started: E_ACCES when the file
// is there but not executable, E_NOENT when there is none.
Err why_not_runnable(const std::string& hp)
{
    struct stat st;
    if (!hp.empty() && ::stat(hp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return E_ACCES;
    return E_NOENT;
}

// An entry of a host directory named without regard to case.
std::string in_dir(const std::string& dir, const std::string& name)
{
    std::string base = dir.empty() ? "." : dir;
    std::string exact = base + "/" + name;
    // The exact spelling wins over names that differ only in case; among those, the first runnable
    // one in directory order is taken.
    if (runnable(exact)) return exact;
    DIR* d = opendir(base.c_str());
    if (!d) return std::string();
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
        std::string cand = base + "/" + e->d_name;
        if (runnable(cand)) {
            found = cand;
            break;
        }
    }
    closedir(d);
    return found;
}

bool is_path_word(const std::string& w)
{
    return (w.size() >= 2 && w[1] == ':') || w.find('\\') != std::string::npos || w.find('/') != std::string::npos;
}

// The host path of the program a command names; empty when there is none.
std::string find_program(const std::string& word)
{
    if (is_path_word(word)) {
        std::string hp = posix::to_host(word, nullptr);
        // A word with a drive or separator is looked up at that place only, never along PATH.
        return runnable(hp) ? hp : std::string();
    }
    if (std::string hp = in_dir(".", word); !hp.empty()) return hp;
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    std::string all = path;
    std::size_t i = 0;
    for (;;) {
        std::size_t j = all.find(':', i);
        // An empty element, as in /bin::/usr/bin, reaches in_dir as an empty name and means the
        // current directory.
        std::string dir = all.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (std::string hp = in_dir(dir, word); !hp.empty()) return hp;
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return std::string();
}

[[noreturn]] void exec_child(const std::string& prog, const std::vector<std::string>& words, int report_fd)
{
    // Ignored signals stay ignored across exec, and init_terminal ignores SIGINT, SIGQUIT and
    // SIGPIPE; without this the program would inherit that.
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM}) signal(sig, SIG_DFL);
    // As on DOS, the program's own name is its full path.
    std::vector<char*> argv{const_cast<char*>(prog.c_str())};
    // Starts at 1 because prog already stands in for words[0].
    for (std::size_t i = 1; i < words.size(); ++i) argv.push_back(const_cast<char*>(words[i].c_str()));
    argv.push_back(nullptr);
    execve(prog.c_str(), argv.data(), environ);
    // Saved at once, since the write may change errno.
    int e = errno;
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    // Unlike exit, this skips the atexit handlers and does not flush stdio buffers copied from the
    // parent.
    _exit(127);
}

Result<int> wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // The SIGHUP and SIGTERM handlers are set without SA_RESTART, so a hang-up can interrupt
        // the wait; the child must still be collected.
        if (errno != EINTR) return E_IO;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return E_IO;
}

Result<int> start_and_wait(const std::string& prog, const std::vector<std::string>& words)
{
    int report[2];
    // Close-on-exec makes the pipe tell the outcome: a successful exec closes the write end and
    // the parent reads end of file, while a failed one sends its errno.
    if (pipe2(report, O_CLOEXEC) != 0) return E_IO;
    pid_t pid = fork();
    if (pid == 0) {
        ::close(report[0]);
        exec_child(prog, words, report[1]);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return E_IO;
    }
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Also done after a failed exec, so that no zombie is left.
    Result<int> status = wait_for(pid);
    // The child's 127 is dropped here; a program that itself exits with 127 sent nothing and keeps
    // its status.
    if (got > 0) return child_errno == EACCES ? E_ACCES : child_errno == ENOENT ? E_NOENT : E_IO;
    return status;
}

Result<int> run_words(const std::string& prog, const std::vector<std::string>& words)
{
    posix::terminal_suspend();
    Result<int> status = start_and_wait(prog, words);
    posix::terminal_resume();
    return status;
}

}  // namespace

// Programs started later see the change, as exec_child passes environ on.
void PosixHost::set_env(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

Result<int> PosixHost::run_command(const std::string& cmdline)
{
    std::vector<std::string> words = split_words(cmdline);
    // A blank line gives no words, and words[0] below needs one.
    if (words.empty()) return E_INVAL;
    return run_program(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
}

Result<int> PosixHost::run_program(const std::string& program, const std::vector<std::string>& args)
{
    std::string prog = find_program(program);
    if (prog.empty()) return is_path_word(program) ? why_not_runnable(posix::to_host(program, nullptr)) : E_NOENT;
    std::vector<std::string> words{program};
    // Arguments are not split again, so one holding blanks stays whole.
    words.insert(words.end(), args.begin(), args.end());
    getdrive();  // the process's directory is the current drive's from here on
    return run_words(prog, words);
}

void PosixHost::exit(int code)
{
    // If the atexit handler restores again, it finds raw_active at 0 and leaves the mode alone.
    posix::terminal_restore();
    std::exit(code);
}

}  // namespace host
