// Test doubles of the host layer.
//
// FakeHost keeps the real file services and replaces the clock (a virtual
// clock that advances when the code sleeps), the keyboard (scripted keys),
// the caller's terminal and standard output (captured bytes) and the process
// exit (thrown as host::ExitEvent).  Fault injection for the file services is
// configured through its `faults` member.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/host.h"

namespace host {

// File-system faults a test can inject.  A rule applies to paths whose
// upper-cased DOS form contains `match` (empty matches every path).
struct FaultRule {
    // Die: the process is killed at that call (ExitEvent 137 is thrown
    // before it does anything), at a write or a replace.
    enum Kind { FailOpen, ShortWrite, FailRename, DiskFull, FailRemove, FailMkdir, FailRead, Die };
    Kind kind;
    std::string match;
    // The error the failing call reports; OK gives the kind's own: E_NOSPC
    // for DiskFull and for a ShortWrite that can write nothing, E_IO else.
    Err err = OK;
    int remaining = -1;  // times it still fires; -1 = always
};

class FakeHost : public PosixHost {
public:
    FakeHost();
    ~FakeHost() override;

    // ---- scripted input ----------------------------------------------------
    // Keys become available at the current virtual time (appended).
    void type(const std::string& keys);
    // Keys that become available once the virtual clock reaches `at_ms`
    // (milliseconds since the fake's start).
    void type_at(std::uint64_t at_ms, const std::string& keys);
    bool closed = false;  // input_closed() result
    bool hung_up = false;  // hangup() result
    // Called on every key_poll (after the scripted keys are looked at).
    std::function<void()> on_poll;

    // ---- the terminal's byte set ---------------------------------------------
    // What DOSCHARSET says for choose_charset (a test BBS's default: CP437,
    // so that no probe is sent), whether the locale names UTF-8, and whether
    // standard input is a terminal in raw mode (the console's probe).
    std::string charset_env = "cp437";
    bool utf8_locale = false;
    bool raw_terminal = false;

    // ---- the caller's line -----------------------------------------------------
    // What set_caller_line was told (the real line is not changed).
    CallerLine line = CallerLine::Descriptor2;
    int line_fd = -1;
    int rows = 0;  // terminal_rows()

    // ---- captured output ---------------------------------------------------
    std::string out;  // bytes written for the caller (descriptor 2), as the terminal gets them
    std::string std_out;  // bytes written to standard output
    std::string console;  // bytes written to the PC console, as the terminal gets them
    std::vector<std::pair<std::size_t, unsigned char>> console_attrs;  // (offset in console, attr)
    std::string take_out();  // returns and clears `out`

    // ---- virtual clock -----------------------------------------------------
    std::uint64_t ms = 0;  // virtual milliseconds since start
    seconds_t epoch = 1700000000;  // wall clock at ms == 0
    void advance(std::uint64_t d) { ms += d; }
    // Called on every sleep_ms and key_wait, after the clock advanced
    // (argument: the request).
    std::function<void(unsigned)> on_sleep;
    // Called as each wait_event begins (argument: the request).
    std::function<void(unsigned)> on_wait;

    // ---- change notification ----------------------------------------------
    // The real watches are used on the real files; false makes watch_files
    // refuse, as where no notification is available.
    bool notify = true;
    // Runs fn once the virtual clock reaches at_ms, inside a wait or sleep
    // (another node writing a file meanwhile).
    void at(std::uint64_t at_ms, std::function<void()> fn);

    // ---- commands ----------------------------------------------------------
    std::vector<std::string> commands;  // command lines run (a program's words joined by blanks)
    std::map<std::string, std::string> env;  // set_env (the real environment is not changed)
    std::vector<std::vector<std::string>> programs;  // run_program: the program, then its arguments
    int command_status = 0;
    std::function<Result<int>(const std::string&)> on_command;  // overrides command_status

    // ---- faults ------------------------------------------------------------
    std::vector<FaultRule> faults;

    // Host overrides
    Result<int> open(const std::string& path, int flags, Share share) override;
    Result<long> write(int h, const void* buf, std::size_t n) override;
    Result<long> read(int h, void* buf, std::size_t n) override;
    Result<long> write_at(int h, long off, const void* buf, std::size_t n) override;
    Err rename(const std::string& from, const std::string& to) override;
    Err replace(const std::string& from, const std::string& to) override;
    Err remove(const std::string& path) override;
    Err mkdir(const std::string& path) override;
    seconds_t now() override;
    std::uint32_t ticks() override;
    unsigned ms_to_next_tick() override;
    void sleep_ms(unsigned ms) override;
    unsigned ms_until(seconds_t s) override;
    void first_tick_in(unsigned ms) override;
    Wake wait_event(unsigned ms, bool changes) override;
    bool watch_files(const std::vector<std::string>& paths) override;
    int key_poll() override;
    bool key_wait(unsigned ms) override;
    void set_caller_line(CallerLine line, int fd) override;
    int terminal_rows() override;
    bool input_closed() override;
    bool hangup() override;
    void stdout_write(const void* buf, std::size_t n) override;
    bool terminal_raw() override;
    void console_attr(unsigned char a) override;
    void console_clear() override;
    void set_env(const std::string& name, const std::string& value) override;
    Result<int> run_command(const std::string& cmdline) override;
    Result<int> run_program(const std::string& program, const std::vector<std::string>& args) override;
    [[noreturn]] void exit(int code) override;

protected:
    void caller_sink(const void* buf, std::size_t n) override;
    void console_sink(const void* buf, std::size_t n) override;
    std::string charset_setting() override;
    bool locale_utf8() override;
    std::uint64_t clock_ms() override;

private:
    struct Timed {
        std::uint64_t at;
        std::string keys;
    };
    std::deque<unsigned char> keys_;
    std::deque<Timed> timed_;
    struct Action {
        std::uint64_t at;
        std::function<void()> fn;
    };
    std::deque<Action> actions_;
    void release_due();
    Host* previous_ = nullptr;
    const FaultRule* fault(FaultRule::Kind k, const std::string& path);
    Err failed(const FaultRule& r);
    std::vector<std::pair<int, std::string>> handle_paths_;
};

}  // namespace host
