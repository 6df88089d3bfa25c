// Test doubles of the host layer, as layers on a forwarding host.
//
// FaultHost injects file-system faults into any host below it: every file
// and name call that can fail can be made to fail, for the paths a rule
// matches, at once or from the Nth matching call on, for the next N calls
// or for good.  FakeHost is what the tests run on: the real file services
// (a PosixHost of its own) under a FaultHost (its `faults`), and on top a
// virtual clock that advances when the code waits, scripted keys, the
// caller's terminal and standard output captured, and the process exit
// thrown as ExitEvent.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/forwarding_host.h"
#include "platform/host.h"

namespace host {

// The exit of a test host: thrown by FakeHost::exit.
struct ExitEvent {
    int code;
};

// The host's file and name calls that can fail, for rules of kind Fail.
enum class Call {
    Open,
    Close,
    Read,
    Write,
    Seek,
    FileLength,
    Fstat,
    Chsize,
    Lock,
    TryLock,
    Unlock,
    ReadAtShared,
    WriteAt,
    Remove,
    Rename,
    Replace,
    RemoveOpen,
    Mkdir,
    Rmdir,
    Stat,
    MayWriteIn,
    SetReadonly,
    SetMode,
    Find,
    FindEntries,
    Fullpath,
    HostPath,
    DosPath,
    Setdrive,
    Getcurdir,
    Chdir,
};

// A file-system fault.  A rule applies to the calls whose path (a handle's:
// the path it was opened by; setdrive and getcurdir: the drive, "D:") has
// `match` in its upper-cased DOS or host form (empty matches every path).
struct FaultRule {
    // Fail: the call named by `call` fails.  The other kinds stand for what
    // a disk does: FailOpen (open), FailRead (read), FailRemove (remove),
    // FailMkdir (mkdir), FailRename (rename and replace, either path),
    // DiskFull (write and write_at, E_NOSPC), ShortWrite (write and write_at
    // write half, and fail when that is nothing), Die (the process is killed
    // at a write or a replace: ExitEvent 137 is thrown before it does
    // anything).
    enum Kind { FailOpen, ShortWrite, FailRename, DiskFull, FailRemove, FailMkdir, FailRead, Die, Fail };
    Kind kind;
    std::string match;
    // The error the failing call reports; OK gives the kind's own: E_NOSPC
    // for DiskFull and for a ShortWrite that can write nothing, E_IO else.
    Err err = OK;
    int remaining = -1;  // times it still fires; -1 = always
    Call call = Call::Open;  // the call of a rule of kind Fail
    // Matching calls that pass before the rule fires: 2 fails the third.
    int skip = 0;
};

class FaultHost : public ForwardingHost {
public:
    explicit FaultHost(Host& inner) : ForwardingHost(inner) {}
    using Host::find;

    std::vector<FaultRule> faults;

    Result<int> open(const std::string& path, int flags, Share share) override;
    Err close(int h) override;
    Result<long> read(int h, void* buf, std::size_t n) override;
    Result<long> write(int h, const void* buf, std::size_t n) override;
    Result<long> seek(int h, long off, int whence) override;
    Result<long> filelength(int h) override;
    Result<FileInfo> fstat(int h) override;
    Err chsize(int h, long size) override;
    Err lock(int h, long off, long len) override;
    Err try_lock(int h, long off, long len) override;
    Err unlock(int h, long off, long len) override;
    Result<long> read_at_shared(int h, long off, void* buf, std::size_t n) override;
    Result<long> write_at(int h, long off, const void* buf, std::size_t n) override;
    Err remove(const std::string& path) override;
    Err rename(const std::string& from, const std::string& to) override;
    Err replace(const std::string& from, const std::string& to) override;
    Err remove_open(int h, const std::string& path) override;
    Err mkdir(const std::string& path) override;
    Err rmdir(const std::string& path) override;
    Result<FileInfo> stat(const std::string& path) override;
    Err may_write_in(const std::string& dir) override;
    Err set_readonly(const std::string& path, bool ro) override;
    Err set_mode(const std::string& path, unsigned mode) override;
    Result<std::vector<std::string>> find(const std::string& pattern, bool dirs_too) override;
    Result<std::vector<std::string>> find_entries(const std::string& pattern) override;
    Result<std::string> fullpath(const std::string& path) override;
    Result<std::string> host_path(const std::string& path) override;
    Result<std::string> dos_path(const std::string& hostpath) override;
    Err setdrive(int drive) override;
    Result<std::string> getcurdir(int drive) override;
    Err chdir(const std::string& path) override;

private:
    // The first live rule of a kind (of kind Fail: for the call) that
    // matches one of the paths and has no more calls to let pass; one use
    // of it is taken.
    const FaultRule* fault(FaultRule::Kind k, Call c, std::initializer_list<std::string> paths);
    const FaultRule* fails(Call c, const std::string& path) { return fault(FaultRule::Fail, c, {path}); }
    const FaultRule* fails(Call c, int h) { return fails(c, path_of(h)); }
    bool matches(const FaultRule& r, const std::string& path);
    std::string path_of(int h) const;
    std::vector<std::pair<int, std::string>> handle_paths_;
};

// The error a rule makes its call fail with.
Err fault_error(const FaultRule& r);

class FakeHost : public ForwardingHost, protected TerminalEdge {
    // The layers below, first: the real file services, whose terminal is
    // this host's, and the faults on them.
    PosixHost files_{static_cast<TerminalEdge&>(*this)};
    FaultHost faulty_{files_};

public:
    FakeHost();
    ~FakeHost() override;
    using Host::find;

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
    std::vector<FaultRule>& faults = faulty_.faults;

    // The layer's own calls; the rest go to the layers below.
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
    void perror_text(const char* prefix, Err e) override;
    bool terminal_raw() override;
    void console_attr(unsigned char a) override;
    void console_clear() override;
    void set_env(const std::string& name, const std::string& value) override;
    Result<int> run_command(const std::string& cmdline) override;
    Result<int> run_program(const std::string& program, const std::vector<std::string>& args) override;
    [[noreturn]] void exit(int code) override;

protected:
    // The terminal's edge below the real host's translation.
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
};

}  // namespace host
