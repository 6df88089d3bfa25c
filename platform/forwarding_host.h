// A host that forwards every call to another host: the base of a layer
// that changes a few of the calls and leaves the rest to the host below it
// (the test hosts' faults, clock and terminal are such layers).
#pragma once

#include "platform/host.h"

namespace host {

// Implements the Host interface over a single pointer, which comes from the public constructor or,
// for a layer that holds the host below as a member, from set_inner. An override in a layer
// reaches the unchanged service through inner(). The host below is not owned and not deleted here.
// Since Host's calls are pure virtual, a call added there needs a declaration and a forwarding
// body here, or a layer that does not supply it cannot be instantiated.
class ForwardingHost : public Host {
public:
    // inner must outlive this host.
    explicit ForwardingHost(Host& inner) : inner_(&inner) {}
    using Host::find;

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
    Err set_readonly(const std::string& path, bool ro) override;
    Err set_mode(const std::string& path, unsigned mode) override;
    // Declaring this overload hides the one-argument find of the base class, which the using
    // declaration above brings back into view.
    Result<std::vector<std::string>> find(const std::string& pattern, bool dirs_too) override;
    Result<std::vector<std::string>> find_entries(const std::string& pattern) override;
    Result<std::string> fullpath(const std::string& path) override;
    Result<std::string> host_path(const std::string& path) override;
    Result<std::string> dos_path(const std::string& hostpath) override;
    std::string display_path(const std::string& path) override;
    int getdrive() override;
    Err setdrive(int drive) override;
    Result<std::string> getcurdir(int drive) override;
    Err chdir(const std::string& path) override;
    seconds_t now() override;
    std::uint32_t ticks() override;
    unsigned ms_to_next_tick() override;
    void sleep_ms(unsigned ms) override;
    unsigned ms_until(seconds_t s) override;
    void first_tick_in(unsigned ms) override;
    bool break_pending() override;
    int key_poll() override;
    bool key_wait(unsigned ms) override;
    Wake wait_event(unsigned ms, bool changes) override;
    bool watch_files(const std::vector<std::string>& paths) override;
    bool notify_reliable() override;
    bool watched_changed(std::size_t count) override;
    bool watched_hold_content() override;
    bool take_change() override;
    void set_caller_line(CallerLine line, int fd) override;
    bool is_socket(int fd) override;
    int terminal_rows() override;
    bool input_closed() override;
    bool hangup() override;
    void caller_write(const void* buf, std::size_t n) override;
    void stdout_write(const void* buf, std::size_t n) override;
    bool terminal_raw() override;
    void console_attr(unsigned char a) override;
    void console_clear() override;
    void console_write(const void* buf, std::size_t n) override;
    Charset charset() override;
    void set_charset(Charset c) override;
    CharsetChoice choose_charset(bool ansi, bool console) override;
    void set_env(const std::string& name, const std::string& value) override;
    Result<int> run_command(const std::string& cmdline) override;
    Result<int> run_program(const std::string& program, const std::vector<std::string>& args) override;
    [[noreturn]] void exit(int code) override;
    int key_take(bool sequences) override;
    void guard_directory(const std::string& dir) override;
    long user_id() override;
    Err may_write_in(const std::string& dir) override;
    void perror_text(const char* prefix, Err e) override;

protected:
    // For a layer whose host below is a member of its own: set in the body
    // of its constructor, once that member is made.
    ForwardingHost() = default;
    // A base class is constructed before the members of the derived class, hence the separate
    // step. A second call would redirect later calls to another host, while handles opened through
    // the earlier one stay behind there.
    void set_inner(Host& inner) { inner_ = &inner; }
    // An override that wants the service below has to go through this; calling the same method on
    // the layer itself would come back to the override and recurse.
    Host& inner() { return *inner_; }

private:
    // Null only between the protected constructor and set_inner. The forwarding bodies dereference
    // it without a check, so no call may be forwarded in that time, not even from the layer's own
    // constructor.
    Host* inner_ = nullptr;
};

}  // namespace host
