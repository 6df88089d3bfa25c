// The host layer: the services that DOS, the BIOS and the PC gave the door,
// done here with POSIX calls.  Everything above this layer calls only this
// interface.  Paths are DOS paths ("C:\CHAT\ON.3"); the layer maps them to
// host paths through the drive map (DOSDRIVE_X).
//
// Host is a pure interface; PosixHost is the real one.  A ForwardingHost
// (platform/forwarding_host.h) hands every call to another host, so that a
// layer on top changes a few: the test hosts replace the clock, the
// keyboard, the caller's terminal, the sleep and the process exit, and
// inject file-system faults (platform/fake_host.h), with the real file
// services underneath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/dos_name.h"

namespace host {

// Error codes: the bottom layer returns values, the layers above print texts.
// A call's Err is looked at: where a failure changes nothing that follows,
// the caller says so, with its reason, as `(void)call(...);  // reason`.
// (The formatter would glue the brace to the type after the attribute.)
// clang-format off
enum [[nodiscard]] Err : int {
    OK = 0,
    E_NOENT,  // file or path not found
    E_ACCES,  // access denied (read-only file, permission)
    E_SHARE,  // sharing violation or lock conflict: worth retrying
    E_EXIST,  // target exists (mkdir, rename)
    E_NOSPC,  // disk full
    E_NOTDIR,  // a path component is not a directory
    E_NOTEMPTY,  // directory not empty
    E_NODRIVE,  // drive letter without a mapping
    E_BADF,  // bad handle
    E_INVAL,  // invalid argument
    E_IO,  // anything else
};
// clang-format on

// Text of an error, as the C library's strerror would give it.
const char* strerr(Err e);
// The line of the standard perror: "PREFIX: <text>\n" (the text alone for
// an empty prefix).
std::string perror_line(const char* prefix, Err e);

// A value read from a Result whose call failed: a fault of the program,
// which ends it with a report.
[[noreturn]] void value_of_failed_call(Err e);

// What a call that gives a value returns: the value, or the error that kept
// it from being made.  The value is read only once the call is known to
// have succeeded (*r and r-> check it), or with the fallback of value_or.
// A call without a value returns its Err alone (OK on success).
//     auto r = sys().stat(path);
//     if (!r) report(r.err); else use(r->size);
template <class T> struct [[nodiscard]] Result {
    Err err = OK;

    Result(T v) : value_(std::move(v)) {}
    Result(Err e) : err(e) {}
    explicit operator bool() const { return err == OK; }
    T& operator*() { return checked(); }
    const T& operator*() const { return const_cast<Result*>(this)->checked(); }
    T* operator->() { return &checked(); }
    const T* operator->() const { return &const_cast<Result*>(this)->checked(); }
    // The value, or `fallback` when the call failed.
    T value_or(T fallback) const& { return err == OK ? value_ : std::move(fallback); }
    T value_or(T fallback) && { return err == OK ? std::move(value_) : std::move(fallback); }

private:
    T& checked()
    {
        if (err != OK) value_of_failed_call(err);
        return value_;
    }
    T value_{};
};

// Open flags (combined with |).
enum : int {
    RD = 0x0000,
    WR = 0x0001,
    RDWR = 0x0002,
    ACCMASK = 0x0003,
    CREAT = 0x0100,
    TRUNC = 0x0200,
    APPEND = 0x0800,
};

// DOS sharing modes.
enum class Share { Compat, DenyNone, DenyRead, DenyWrite, DenyAll };

// What ended an event wait.
enum class Wake {
    Timeout,  // the time was up
    Input,  // a key is waiting, or a hang-up or termination request came
    Change,  // a watched file gained content
};

// What stat finds of an existing file or directory.
struct FileInfo {
    bool is_dir = false;
    bool readonly = false;  // no write bit for the owner
    long size = 0;
    bool regular = false;  // a regular file (not a directory, device or pipe)
    unsigned mode = 0;  // permission bits (07777)
    long owner = -1;  // the owning account
    unsigned long long dev = 0, ino = 0;  // which file it is (device and inode)
};

// How the caller's terminal's byte set was chosen (choose_charset).
struct CharsetChoice {
    Charset charset = Charset::Cp437;
    enum class By {
        Setting,  // DOSCHARSET=cp437 or utf8
        Probe,  // the terminal answered the probe
        NoAnswer,  // it did not answer in time, or its answer could not tell
        Locale,  // no probe: the locale names UTF-8
        Default,  // no probe, no UTF-8 locale
    } by = By::Default;
    std::string unknown;  // a DOSCHARSET that is none of cp437, utf8, auto (taken as auto)
};

// How long the probe of the terminal's byte set waits for the answer.
constexpr unsigned CHARSET_PROBE_WAIT_MS = 500;

// Where the caller is, and where the plain texts (standard output's) go.
enum class CallerLine {
    // Keys on standard input, the caller's bytes on descriptor 2, plain
    // texts on standard output: the BBS's own doors.
    Descriptor2,
    // Keys on standard input, the caller's bytes on standard output, plain
    // texts on descriptor 2: the BBS programs that connect only the first two.
    StandardOutput,
    // Keys and the caller's bytes on a socket, in the telnet protocol (its
    // commands taken out of the keys, 0xFF doubled going out); the socket's
    // close is the hang-up.  Plain texts on standard output.
    Socket,
};

// A wall-clock time as the DOS clock gives it: seconds since the epoch.
using seconds_t = std::int64_t;
// One PC timer tick (about 18.2 per second), in microseconds.
constexpr std::uint64_t TICK_US = 54925;

class Host {
public:
    virtual ~Host() = default;

    // ---- files -----------------------------------------------------------
    // Opens a DOS path.  Share::Compat takes no lock (as DenyNone).
    // DenyAll takes a whole-file write lock, DenyWrite a read lock; a
    // conflict gives E_SHARE.  TRUNC happens only after the lock is held.
    // Returns a handle >= 0.
    virtual Result<int> open(const std::string& path, int flags, Share share) = 0;
    virtual Err close(int h) = 0;
    // Read/write: the bytes transferred (a write that could write nothing
    // fails, with E_NOSPC when the disk is full).
    virtual Result<long> read(int h, void* buf, std::size_t n) = 0;
    virtual Result<long> write(int h, const void* buf, std::size_t n) = 0;
    // whence: 0 = start, 1 = current, 2 = end.  Returns the new offset.
    virtual Result<long> seek(int h, long off, int whence) = 0;
    // The size of an open file.  On a network file system it is asked of the
    // file system itself, not of the client's attribute cache, and the
    // client's cached pages of the file are dropped, so that a read after it
    // (under the file's lock) sees what another machine wrote.
    virtual Result<long> filelength(int h) = 0;
    // The status of the file an open handle holds (its identity, size, mode).
    virtual Result<FileInfo> fstat(int h) = 0;
    virtual Err chsize(int h, long size) = 0;
    // Byte-range record locks (exclusive, non-blocking beyond a short bounded
    // wait).  E_SHARE when another open holds an overlapping lock.
    virtual Err lock(int h, long off, long len) = 0;
    // The same without waiting: E_SHARE at once while another open holds an
    // overlapping lock.
    virtual Err try_lock(int h, long off, long len) = 0;
    virtual Err unlock(int h, long off, long len) = 0;
    // Reads n bytes at off under a shared lock held for the read: fails with
    // E_SHARE while another open holds a record lock over the range.  On a
    // network file system the client's cached pages of the range are dropped
    // first, so a file kept open still sees another machine's writes.
    // The bytes read (fewer at the end of the file).
    virtual Result<long> read_at_shared(int h, long off, void* buf, std::size_t n) = 0;
    // Writes n bytes at off without moving the handle's offset (a positioned
    // write): the bytes written.  On a network file system the bytes have
    // reached the server when it returns, so that an unlock after it never
    // overtakes them.
    virtual Result<long> write_at(int h, long off, const void* buf, std::size_t n) = 0;

    // ---- names -----------------------------------------------------------
    virtual Err remove(const std::string& path) = 0;  // E_SHARE if held under a sharing lock
    // Never replaces an existing target.  Where the file system has no
    // no-replace rename (RENAME_NOREPLACE), a file is moved by one atomic
    // rename once the target's absence is checked, so that a crash never
    // leaves both names; it replaces only a target that another process
    // creates in that instant, which no peer does for a node's own files.
    virtual Err rename(const std::string& from, const std::string& to) = 0;
    // Puts a complete file in the place of another in one step (the target
    // may exist): a reader sees the old file or the new one, never a part.
    virtual Err replace(const std::string& from, const std::string& to) = 0;
    // Removes the file that handle h has open (and may hold under its own
    // sharing lock), by its name; E_NOENT when the name no longer refers to
    // that file.  Other opens' locks still refuse it (E_SHARE).
    virtual Err remove_open(int h, const std::string& path) = 0;
    virtual Err mkdir(const std::string& path) = 0;
    virtual Err rmdir(const std::string& path) = 0;
    // Below a directory given to guard_directory a symbolic link is looked
    // at itself (neither a file nor a directory), never followed.  E_NOENT
    // when nothing has that name.
    virtual Result<FileInfo> stat(const std::string& path) = 0;
    // Makes a directory the door's own: below it no open, status, search,
    // rename, removal or creation follows a symbolic link, and an open takes
    // only a regular file.  An empty path forgets every such directory.
    virtual void guard_directory(const std::string& dir) = 0;
    // The account the door runs as.
    virtual long user_id() = 0;
    // OK when this account may create and remove files in the directory;
    // otherwise why not (E_ACCES, E_NOENT, E_NOTDIR, ...).
    virtual Err may_write_in(const std::string& dir) = 0;
    virtual Err set_readonly(const std::string& path, bool ro) = 0;
    // Gives a file or directory these permission bits (07777), whatever the
    // umask was when it was made.
    virtual Err set_mode(const std::string& path, unsigned mode) = 0;
    // Normal files (regular, name not starting with ".") matching a DOS
    // wildcard pattern ("C:\CHAT\ON.*"), in directory order; names only;
    // with dirs_too, directories as well.  E_NOENT when nothing matches.
    virtual Result<std::vector<std::string>> find(const std::string& pattern, bool dirs_too) = 0;
    Result<std::vector<std::string>> find(const std::string& pattern) { return find(pattern, false); }
    // Every name but a directory's matching the pattern (names starting with
    // "." aside): files, links, devices, whatever stands there, for a
    // clean-up of one's own leftovers.  E_NOENT when nothing matches.
    virtual Result<std::vector<std::string>> find_entries(const std::string& pattern) = 0;

    // Full-path expansion: "." and ".." resolved lexically, drive added,
    // backslashes.  E_NODRIVE when the path's drive is unknown.
    virtual Result<std::string> fullpath(const std::string& path) = 0;
    // The host path that a DOS path stands for (after case-insensitive
    // lookup of existing components); E_NODRIVE when the drive is unknown.
    virtual Result<std::string> host_path(const std::string& path) = 0;
    // The DOS path of a host path ("/srv/bbs" -> "C:\srv\bbs").
    virtual Result<std::string> dos_path(const std::string& hostpath) = 0;
    // A path as a person reads it in a line for the sysop: as the host spells
    // it ("/srv/bbs/chat/ON.3", one kind of separator) when it was named as a
    // host path, relative to the current directory, or below a DOS form that
    // fullpath made of such a path; a DOS path as named followed by its host
    // path ("C:\CHAT\ON.3 (/srv/bbs/chat/ON.3)"); a path whose drive has no
    // host directory as it is.
    virtual std::string display_path(const std::string& path) = 0;

    // Current drive (0 = A) and directory.
    virtual int getdrive() = 0;
    virtual Err setdrive(int drive) = 0;
    // The current directory of a drive, without drive and leading backslash
    // ("KBBS\XTRN"); drive 0 = current drive, 1 = A, ...  E_INVAL for a
    // drive number out of range.
    virtual Result<std::string> getcurdir(int drive) = 0;
    virtual Err chdir(const std::string& path) = 0;

    // ---- clock -----------------------------------------------------------
    virtual seconds_t now() = 0;  // wall clock, seconds
    virtual std::uint32_t ticks() = 0;  // PC timer ticks (TICK_US each)
    // Milliseconds until ticks() next changes, rounded up (at least 1), so
    // that a wait for the next tick can sleep once instead of polling.
    virtual unsigned ms_to_next_tick() = 0;
    virtual void sleep_ms(unsigned ms) = 0;  // gives up the processor
    // Milliseconds until the wall clock (now()) reads second s; 0 once it does.
    virtual unsigned ms_until(seconds_t s) = 0;
    // Makes the next tick come ms from now instead of at its place on the
    // clock; the ticks after it keep their places (start-up: the first idle
    // pass need not wait for the clock).
    virtual void first_tick_in(unsigned ms) = 0;
    virtual bool break_pending() = 0;  // Ctrl-Break seen (never here)

    // ---- the caller's terminal --------------------------------------------
    // One waiting byte of standard input, or -1 when none is waiting.  Never
    // blocks, and reads no byte beyond the one it returns: what the caller
    // typed ahead stays in the terminal for a program started meanwhile.
    virtual int key_poll() = 0;
    // The next key the caller typed, or -1 when none is waiting; reads no
    // byte beyond that key.  A key is a byte as typed, except that a LF or
    // NUL right after a CR is part of that Enter (telnet sends Enter as CR
    // LF or CR NUL) and is dropped.  With `sequences` the terminal's key
    // sequences, ESC [ parameters final and ESC O final, are read whole: a
    // cursor or editing key becomes KEY_SCAN plus the scan code of that PC
    // key, and every other sequence (Page Up and Down, function keys, focus
    // and mouse reports, a late cursor position report) gives no key at all.
    // An ESC that nothing follows within KEY_SEQUENCE_WAIT_MS is the Escape
    // key.  On a UTF-8 terminal (charset) a character is one key, its CP437
    // byte, or CP437_MISSING when CP437 lacks it; a sequence that is
    // malformed or cut off (its next byte not there within
    // KEY_SEQUENCE_WAIT_MS) gives no key; and DEL, which such terminals send
    // for Backspace, is Backspace (0x08).
    virtual int key_take(bool sequences) = 0;
    // Waits at most ms for a key to come in, without waiting for a clock
    // tick: a key ends the wait at once.  True when a key is waiting.
    virtual bool key_wait(unsigned ms) = 0;
    // Waits at most ms, giving up the processor.  Ends early when a key is
    // waiting, the input has ended, or a hang-up or termination request came
    // (Wake::Input: at once while that lasts), and,
    // with `changes`, when a watched file gains content (Wake::Change; the
    // change is also kept for take_change).
    virtual Wake wait_event(unsigned ms, bool changes) = 0;

    // ---- change notification ------------------------------------------------
    // Watches these files (DOS paths) for gaining content, instead of the
    // files watched before; a file that does not exist yet is watched for in
    // its directory.  True when every change of them will be reported: false
    // when notification is switched off (DOSNOTIFY=off), unavailable, out of
    // watches, or when a file lies on a file system that reports only this
    // machine's changes (network, FUSE).
    virtual bool watch_files(const std::vector<std::string>& paths) = 0;
    // The answer of the last watch_files, as far as it still holds.
    virtual bool notify_reliable() = 0;
    // Whether a watched file is known to hold content (a pass that could
    // not take it leaves it so); reads what was reported so far.
    virtual bool watched_hold_content() = 0;
    // True once after a wait saw a watched file gain content.
    virtual bool take_change() = 0;
    // Where changes are not reported (watch_files answered false): whether
    // the first `count` of the files given to watch_files may have changed
    // since the last look, asked at the least cost to a network file
    // system: a file that was there is asked for its status by name in its
    // directory, held open; a directory whose files were all missing is
    // asked for its own status, once for all of them.  The first look after
    // watch_files, and a look that cannot be made, count as a change.
    virtual bool watched_changed(std::size_t count) = 0;

    // Where the caller's keys come from and the caller's bytes go, and where
    // the plain texts go (CallerLine); `fd` is the socket of
    // CallerLine::Socket.  Plain texts never reach the caller: when their
    // descriptor is the caller's line as well (one terminal or socket on
    // both), they are dropped.  Descriptor2 until set.
    virtual void set_caller_line(CallerLine line, int fd) = 0;
    // True when fd is an open socket of this process.
    virtual bool is_socket(int fd) = 0;
    // The rows of the caller's terminal when its keys come from a terminal
    // that knows its size; 0 otherwise.
    virtual int terminal_rows() = 0;
    // Standard input (the caller's line) reached end of file or hang-up.
    virtual bool input_closed() = 0;
    // A hang-up signal, termination request or broken output was seen.
    virtual bool hangup() = 0;
    // Everything for the caller: descriptor 2, unbuffered; translated for a
    // UTF-8 terminal (charset).
    virtual void caller_write(const void* buf, std::size_t n) = 0;
    // Plain texts: standard output.
    virtual void stdout_write(const void* buf, std::size_t n) = 0;
    // The "Error: <text>" report of the standard perror.
    virtual void perror_text(const char* prefix, Err e) = 0;
    // Standard input is a terminal in raw mode: a line feed written to it
    // only moves down, without a carriage return.
    virtual bool terminal_raw() = 0;

    // ---- the PC console (installer) --------------------------------------
    // Sets the console's text attribute (PC layout) for the following output.
    virtual void console_attr(unsigned char a) = 0;
    virtual void console_clear() = 0;
    // Standard output; translated for a UTF-8 terminal (charset).
    virtual void console_write(const void* buf, std::size_t n) = 0;

    // ---- the terminal's byte set ------------------------------------------
    // What the terminal (the caller's, or the console) shows and sends:
    // CP437 until set.  For UTF-8, caller_write and console_write send bytes
    // 0x80-0xFF as their CP437 characters in UTF-8, and key_take decodes.
    virtual Charset charset() = 0;
    virtual void set_charset(Charset c) = 0;
    // Chooses the terminal's byte set, sets it and says how: DOSCHARSET
    // (cp437, utf8 or auto, without regard to case; unset is auto); for auto,
    // on a terminal with ANSI (`ansi`; the console only when standard input
    // is a terminal) a probe: the cursor position is asked before and after
    // a character that takes one column in UTF-8 and two in CP437; UTF-8
    // when it took one, CP437 when it took more or no answer came within
    // CHARSET_PROBE_WAIT_MS; the probe's character is erased, the reports are
    // taken off the input and whatever else was typed meanwhile stays for
    // key_take.  Without a probe: UTF-8 when the locale (LC_ALL, else
    // LC_CTYPE, else LANG) names it, else CP437.  `console`: the terminal is
    // the console (standard output), not the caller's.
    virtual CharsetChoice choose_charset(bool ansi, bool console) = 0;

    // ---- processes ---------------------------------------------------------
    // Sets a variable of the environment that programs started from here
    // inherit.
    virtual void set_env(const std::string& name, const std::string& value) = 0;
    // Runs a command line as the DOS command interpreter does: split at
    // blanks and TABs, no shell, backslashes kept.  The exit status, or why
    // the program cannot be started (E_INVAL for an empty line).
    virtual Result<int> run_command(const std::string& cmdline) = 0;
    // Runs a program (a DOS or host path) with its arguments kept whole,
    // blanks and all.  The exit status, or why it cannot be started: E_NOENT
    // when there is no such program, E_ACCES when the file is there but may
    // not be executed.
    virtual Result<int> run_program(const std::string& program, const std::vector<std::string>& args) = 0;
    // Ends the process (tests catch it as an event).
    [[noreturn]] virtual void exit(int code) = 0;
};

// The terminal's bytes below every translation, where PosixHost's key
// decoding and the translation of what it writes meet the terminal: keys
// polled and waited for, the caller's and the console's sinks, what sets
// the byte set, and the clock of the probe.  PosixHost is its own edge
// (standard input, descriptor 2 and standard output, the environment, the
// monotonic clock); a test host hands it one of its own.
class TerminalEdge {
public:
    virtual ~TerminalEdge() = default;
    virtual int key_poll() = 0;
    virtual bool key_wait(unsigned ms) = 0;
    virtual bool input_closed() = 0;
    virtual bool terminal_raw() = 0;
    virtual void caller_sink(const void* buf, std::size_t n) = 0;
    virtual void console_sink(const void* buf, std::size_t n) = 0;
    // DOSCHARSET as set ("" when unset), and whether the locale names UTF-8.
    virtual std::string charset_setting() = 0;
    virtual bool locale_utf8() = 0;
    // Milliseconds of a monotonic clock (the probe's time limit).
    virtual std::uint64_t clock_ms() = 0;
};

// The real host: the services done with POSIX calls.
class PosixHost : public Host, protected TerminalEdge {
public:
    PosixHost() = default;
    // A host whose terminal is `edge` (which must outlive it).
    explicit PosixHost(TerminalEdge& edge) : edge_(&edge) {}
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
    bool watched_hold_content() override;
    bool take_change() override;
    bool watched_changed(std::size_t count) override;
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
    // The real edge: the caller's terminal (descriptor 2, or the line set by
    // set_caller_line) and the console (standard output) as sinks; key_poll
    // and key_wait are the source.
    void caller_sink(const void* buf, std::size_t n) override;
    void console_sink(const void* buf, std::size_t n) override;
    std::string charset_setting() override;
    bool locale_utf8() override;
    std::uint64_t clock_ms() override;

private:
    TerminalEdge* edge_ = this;
    int next_byte();
    int sequence_key(bool csi);
    int sequence_byte();
    int utf8_key(int lead);
    int probe_columns(bool console);
    void sink(bool console, const void* buf, std::size_t n);
    void write_translated(bool console, const void* buf, std::size_t n);
    // Bytes read but not taken yet: after an ESC, part of no sequence; after
    // a broken UTF-8 sequence; typed during the probe.  The next keys.
    std::deque<unsigned char> unread_;
    bool after_cr_ = false;  // the last byte taken was a CR
    Charset charset_ = Charset::Cp437;
    std::string translated_;  // caller_write's and console_write's UTF-8
};

// key_take's extended keys: KEY_SCAN plus the PC keyboard's scan code.
constexpr int KEY_SCAN = 0x100;
enum Scan : int {
    SCAN_HOME = 0x47,
    SCAN_UP = 0x48,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_END = 0x4F,
    SCAN_DOWN = 0x50,
    SCAN_INSERT = 0x52,
    SCAN_DELETE = 0x53,
};
// How long a key sequence may take from one byte to the next.
constexpr unsigned KEY_SEQUENCE_WAIT_MS = 100;

// The host in use; the real POSIX host unless a test installed another.
Host& sys();
// Installs a host (tests); nullptr restores the real one.  Returns the old.
Host* set_host(Host* h);

// Sets the terminal up (raw mode when standard input is a terminal, signal
// handlers) and arranges that it is restored on every way out.  Standard
// input, output and error that the door was started without are opened on
// /dev/null, so that no file the door opens takes their place.
void init_terminal();

}  // namespace host
