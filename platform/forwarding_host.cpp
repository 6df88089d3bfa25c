// The forwarding host: each call handed to the host below, as it came.
#include "platform/forwarding_host.h"

#include <cstdlib>

namespace host {

// Passes each Host call to the host that inner_ points to and hands back its result, keeping
// nothing of its own. Open handles, the current drive, the watched files and the tick clock
// therefore belong to the host below. A layer's overrides are seen by the callers of the layer
// only: once a call has gone down, the host below uses its own methods, not the layer's. A call
// that depends on another one which a layer changes has to be changed along with it.
Result<int> ForwardingHost::open(const std::string& path, int flags, Share share)
{
    return inner_->open(path, flags, share);
}

Err ForwardingHost::close(int h)
{
    return inner_->close(h);
}

Result<long> ForwardingHost::read(int h, void* buf, std::size_t n)
{
    return inner_->read(h, buf, n);
}

Result<long> ForwardingHost::write(int h, const void* buf, std::size_t n)
{
    return inner_->write(h, buf, n);
}

Result<long> ForwardingHost::seek(int h, long off, int whence)
{
    return inner_->seek(h, off, whence);
}

Result<long> ForwardingHost::filelength(int h)
{
    return inner_->filelength(h);
}

Result<FileInfo> ForwardingHost::fstat(int h)
{
    return inner_->fstat(h);
}

Err ForwardingHost::chsize(int h, long size)
{
    return inner_->chsize(h, size);
}

Err ForwardingHost::lock(int h, long off, long len)
{
    return inner_->lock(h, off, len);
}

Err ForwardingHost::try_lock(int h, long off, long len)
{
    return inner_->try_lock(h, off, len);
}

Err ForwardingHost::unlock(int h, long off, long len)
{
    return inner_->unlock(h, off, len);
}

// The handle is a number that the host below gave out in open. A layer that hands out handles of
// its own has to translate h here, as in every other call that takes one.
Result<long> ForwardingHost::read_at_shared(int h, long off, void* buf, std::size_t n)
{
    return inner_->read_at_shared(h, off, buf, n);
}

Result<long> ForwardingHost::write_at(int h, long off, const void* buf, std::size_t n)
{
    return inner_->write_at(h, off, buf, n);
}

Err ForwardingHost::remove(const std::string& path)
{
    return inner_->remove(path);
}

Err ForwardingHost::rename(const std::string& from, const std::string& to)
{
    return inner_->rename(from, to);
}

Err ForwardingHost::replace(const std::string& from, const std::string& to)
{
    return inner_->replace(from, to);
}

// Removal by handle does not pass through remove, so a layer that refuses or records removals has
// to override both.
Err ForwardingHost::remove_open(int h, const std::string& path)
{
    return inner_->remove_open(h, path);
}

Err ForwardingHost::mkdir(const std::string& path)
{
    return inner_->mkdir(path);
}

Err ForwardingHost::rmdir(const std::string& path)
{
    return inner_->rmdir(path);
}

Result<FileInfo> ForwardingHost::stat(const std::string& path)
{
    return inner_->stat(path);
}

Err ForwardingHost::set_readonly(const std::string& path, bool ro)
{
    return inner_->set_readonly(path, ro);
}

Err ForwardingHost::set_mode(const std::string& path, unsigned mode)
{
    return inner_->set_mode(path, mode);
}

// The one-argument find of Host ends here too, with dirs_too false, since it calls the virtual
// two-argument form. Overriding this one covers both; find_entries is a separate path.
Result<std::vector<std::string>> ForwardingHost::find(const std::string& pattern, bool dirs_too)
{
    return inner_->find(pattern, dirs_too);
}

Result<std::vector<std::string>> ForwardingHost::find_entries(const std::string& pattern)
{
    return inner_->find_entries(pattern);
}

Result<std::string> ForwardingHost::fullpath(const std::string& path)
{
    return inner_->fullpath(path);
}

Result<std::string> ForwardingHost::host_path(const std::string& path)
{
    return inner_->host_path(path);
}

Result<std::string> ForwardingHost::dos_path(const std::string& hostpath)
{
    return inner_->dos_path(hostpath);
}

std::string ForwardingHost::display_path(const std::string& path)
{
    return inner_->display_path(path);
}

int ForwardingHost::getdrive()
{
    return inner_->getdrive();
}

Err ForwardingHost::setdrive(int drive)
{
    return inner_->setdrive(drive);
}

Result<std::string> ForwardingHost::getcurdir(int drive)
{
    return inner_->getcurdir(drive);
}

Err ForwardingHost::chdir(const std::string& path)
{
    return inner_->chdir(path);
}

seconds_t ForwardingHost::now()
{
    return inner_->now();
}

std::uint32_t ForwardingHost::ticks()
{
    return inner_->ticks();
}

// The wait is measured against the ticks of the host below. If a layer counts ticks by a clock of
// its own, this answer no longer fits them, and a caller that sleeps for it wakes at the wrong
// moment.
unsigned ForwardingHost::ms_to_next_tick()
{
    return inner_->ms_to_next_tick();
}

void ForwardingHost::sleep_ms(unsigned ms)
{
    inner_->sleep_ms(ms);
}

// PosixHost works this out from the system's real-time clock and its own now(), so a layer that
// replaces now alone would leave these waits running to the real time.
unsigned ForwardingHost::ms_until(seconds_t s)
{
    return inner_->ms_until(s);
}

void ForwardingHost::first_tick_in(unsigned ms)
{
    inner_->first_tick_in(ms);
}

bool ForwardingHost::break_pending()
{
    return inner_->break_pending();
}

int ForwardingHost::key_poll()
{
    return inner_->key_poll();
}

bool ForwardingHost::key_wait(unsigned ms)
{
    return inner_->key_wait(ms);
}

Wake ForwardingHost::wait_event(unsigned ms, bool changes)
{
    return inner_->wait_event(ms, changes);
}

bool ForwardingHost::watch_files(const std::vector<std::string>& paths)
{
    return inner_->watch_files(paths);
}

bool ForwardingHost::notify_reliable()
{
    return inner_->notify_reliable();
}

// count refers to the front of the list last given to watch_files, so both calls have to reach the
// same host.
bool ForwardingHost::watched_changed(std::size_t count)
{
    return inner_->watched_changed(count);
}

bool ForwardingHost::watched_hold_content()
{
    return inner_->watched_hold_content();
}

bool ForwardingHost::take_change()
{
    return inner_->take_change();
}

void ForwardingHost::set_caller_line(CallerLine line, int fd)
{
    inner_->set_caller_line(line, fd);
}

bool ForwardingHost::is_socket(int fd)
{
    return inner_->is_socket(fd);
}

int ForwardingHost::terminal_rows()
{
    return inner_->terminal_rows();
}

bool ForwardingHost::input_closed()
{
    return inner_->input_closed();
}

bool ForwardingHost::hangup()
{
    return inner_->hangup();
}

void ForwardingHost::caller_write(const void* buf, std::size_t n)
{
    inner_->caller_write(buf, n);
}

void ForwardingHost::stdout_write(const void* buf, std::size_t n)
{
    inner_->stdout_write(buf, n);
}

bool ForwardingHost::terminal_raw()
{
    return inner_->terminal_raw();
}

void ForwardingHost::console_attr(unsigned char a)
{
    inner_->console_attr(a);
}

void ForwardingHost::console_clear()
{
    inner_->console_clear();
}

void ForwardingHost::console_write(const void* buf, std::size_t n)
{
    inner_->console_write(buf, n);
}

Charset ForwardingHost::charset()
{
    return inner_->charset();
}

void ForwardingHost::set_charset(Charset c)
{
    inner_->set_charset(c);
}

// The host that chooses also sets its own byte set, so a layer that answers this itself has to see
// that charset and the translated writes agree with the answer.
CharsetChoice ForwardingHost::choose_charset(bool ansi, bool console)
{
    return inner_->choose_charset(ansi, console);
}

void ForwardingHost::set_env(const std::string& name, const std::string& value)
{
    inner_->set_env(name, value);
}

Result<int> ForwardingHost::run_command(const std::string& cmdline)
{
    return inner_->run_command(cmdline);
}

Result<int> ForwardingHost::run_program(const std::string& program, const std::vector<std::string>& args)
{
    return inner_->run_program(program, args);
}

void ForwardingHost::exit(int code)
{
    // Returning from a [[noreturn]] function is undefined behaviour, and the abort below closes
    // that path. An exception thrown by the host below still passes through to the caller.
    inner_->exit(code);
    std::abort();  // not reached: a host's exit does not return
}

int ForwardingHost::key_take(bool sequences)
{
    return inner_->key_take(sequences);
}

void ForwardingHost::guard_directory(const std::string& dir)
{
    inner_->guard_directory(dir);
}

long ForwardingHost::user_id()
{
    return inner_->user_id();
}

Err ForwardingHost::may_write_in(const std::string& dir)
{
    return inner_->may_write_in(dir);
}

// PosixHost writes this line through its own caller_write, so a layer that captures caller_write
// does not see these reports unless it overrides this call too.
void ForwardingHost::perror_text(const char* prefix, Err e)
{
    inner_->perror_text(prefix, e);
}

}  // namespace host
