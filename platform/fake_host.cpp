// The test host: a virtual clock, scripted keys and captured output on
// top of the fault layer and the real file services.
#include "platform/fake_host.h"

#include <algorithm>

#include "platform/posix.h"

namespace host {

// Installs itself as the current host and remembers the one it replaced. Nested fakes must
// therefore be destroyed in the reverse order of their making, or a destroyed one would be put
// back.
FakeHost::FakeHost()
{
    set_inner(faulty_);
    previous_ = set_host(this);
}

FakeHost::~FakeHost()
{
    posix::watcher().set({}, false);
    set_host(previous_);
}

void FakeHost::at(std::uint64_t at_ms, std::function<void()> fn)
{
    // upper_bound places a new action behind those with the same time, so equal times run in the
    // order they were added. The queue stays sorted, and release_due need only look at its front.
    auto pos = std::upper_bound(actions_.begin(), actions_.end(), at_ms,
                                [](std::uint64_t t, const Action& x) { return t < x.at; });
    actions_.insert(pos, Action{at_ms, std::move(fn)});
}

// Timed keys and actions whose time has come.
void FakeHost::release_due()
{
    // Keys go first, so an action due at the same moment finds them already typed.
    while (!timed_.empty() && timed_.front().at <= ms) {
        type(timed_.front().keys);
        timed_.pop_front();
    }
    while (!actions_.empty() && actions_.front().at <= ms) {
        // The action is moved out and removed before it runs, because it may itself call at() and
        // change the queue. If it adds one that is already due, this same loop runs that too.
        auto fn = std::move(actions_.front().fn);
        actions_.pop_front();
        fn();
    }
}

unsigned FakeHost::ms_until(seconds_t s)
{
    // With ms at 500, a time two seconds after epoch is 1500 ms away; a time already past gives 0.
    const std::int64_t left = (s - epoch) * 1000 - static_cast<std::int64_t>(ms);
    return left > 0 ? static_cast<unsigned>(left) : 0;
}

void FakeHost::first_tick_in(unsigned) {}

bool FakeHost::watch_files(const std::vector<std::string>& paths)
{
    if (!notify) {
        posix::look_at(paths);
        return posix::watcher().set({}, false);
    }
    return inner().watch_files(paths);
}

// The clock moves on to the end of the wait, or to the next timed keys or
// action, whichever comes first; the real watches are read at each step.
Wake FakeHost::wait_event(unsigned n, bool changes)
{
    if (on_wait) on_wait(n);
    // A wait of 0 still costs 1 ms, so code that polls in a loop cannot stop the virtual clock.
    const std::uint64_t end = ms + (n > 0 ? n : 1);
    for (;;) {
        // The order decides ties: input wins over a change, and both over the timeout, so keys due
        // exactly at `end` still count as Input. Waiting 100 ms from 0 with keys at 30 jumps to 30
        // and returns there.
        release_due();
        if (!keys_.empty() || hung_up || closed) return Wake::Input;
        if (changes && posix::watcher().drain().change) return Wake::Change;
        if (ms >= end) return Wake::Timeout;
        std::uint64_t next = end;
        if (!timed_.empty()) next = std::min(next, timed_.front().at);
        if (!actions_.empty()) next = std::min(next, actions_.front().at);
        // An action may have moved the clock itself, leaving `next` behind it; the max keeps time
        // from going back and makes every round advance.
        ms = std::max(next, ms + 1);
        if (on_sleep) on_sleep(n);
    }
}

void FakeHost::type(const std::string& keys)
{
    for (char c : keys) keys_.push_back(static_cast<unsigned char>(c));
}

void FakeHost::type_at(std::uint64_t at_ms, const std::string& keys)
{
    auto pos =
        std::upper_bound(timed_.begin(), timed_.end(), at_ms, [](std::uint64_t t, const Timed& x) { return t < x.at; });
    timed_.insert(pos, Timed{at_ms, keys});
}

std::string FakeHost::take_out()
{
    std::string s;
    s.swap(out);
    return s;
}

seconds_t FakeHost::now()
{
    return epoch + static_cast<seconds_t>(ms / 1000);
}

std::uint32_t FakeHost::ticks()
{
    return static_cast<std::uint32_t>(ms * 1000 / TICK_US);
}

unsigned FakeHost::ms_to_next_tick()
{
    // Rounded up, so that ticks() has really changed once the wait is over. Were a tick 2500 us,
    // at ms 1 the next one would begin at 2.5 ms: next_ms is 3, and the result 2.
    const std::uint64_t next_tick = ms * 1000 / TICK_US + 1;
    const std::uint64_t next_ms = (next_tick * TICK_US + 999) / 1000;  // first ms of that tick
    return static_cast<unsigned>(next_ms - ms);
}

void FakeHost::sleep_ms(unsigned n)
{
    ms += n > 0 ? n : 1;
    if (on_sleep) on_sleep(n);
    release_due();
}

int FakeHost::key_poll()
{
    release_due();
    int key = -1;
    if (!keys_.empty()) {
        key = keys_.front();
        keys_.pop_front();
    }
    // Runs after the key was taken, so keys typed by the hook are for the next poll.
    if (on_poll) on_poll();
    return key;
}

// The clock moves on to the end of the wait or to the next timed keys,
// whichever comes first.
bool FakeHost::key_wait(unsigned n)
{
    release_due();
    if (!keys_.empty()) return true;
    std::uint64_t step = n > 0 ? n : 1;
    if (!timed_.empty()) step = std::min(step, timed_.front().at - ms);
    ms += step;
    if (on_sleep) on_sleep(n);
    // Only reports that timed keys have come due; the next key_poll moves them into keys_ and
    // takes the first. Unlike wait_event, a pending action does not shorten this wait.
    return !timed_.empty() && timed_.front().at <= ms;
}

bool FakeHost::input_closed()
{
    return closed;
}

bool FakeHost::hangup()
{
    return hung_up;
}

void FakeHost::set_caller_line(CallerLine l, int fd)
{
    line = l;
    line_fd = fd;
}

int FakeHost::terminal_rows()
{
    return rows;
}

void FakeHost::set_env(const std::string& name, const std::string& value)
{
    env[name] = value;
}

void FakeHost::caller_sink(const void* buf, std::size_t n)
{
    out.append(static_cast<const char*>(buf), n);
}

void FakeHost::stdout_write(const void* buf, std::size_t n)
{
    std_out.append(static_cast<const char*>(buf), n);
}

// Through this host's own caller_write, as the real host does it.
void FakeHost::perror_text(const char* prefix, Err e)
{
    const std::string text = perror_line(prefix, e);
    caller_write(text.data(), text.size());
}

void FakeHost::console_attr(unsigned char a)
{
    // The offset is the length captured so far, so the attribute belongs to the bytes that follow
    // it.
    console_attrs.emplace_back(console.size(), a);
}

void FakeHost::console_clear()
{
    console += "\x1b[2J\x1b[H";
}

void FakeHost::console_sink(const void* buf, std::size_t n)
{
    console.append(static_cast<const char*>(buf), n);
}

bool FakeHost::terminal_raw()
{
    return raw_terminal;
}

std::string FakeHost::charset_setting()
{
    return charset_env;
}

bool FakeHost::locale_utf8()
{
    return utf8_locale;
}

std::uint64_t FakeHost::clock_ms()
{
    return ms;
}

Result<int> FakeHost::run_command(const std::string& cmdline)
{
    // Recorded before the hook runs, so the hook sees its own command in the list and it stays
    // there if the hook throws.
    commands.push_back(cmdline);
    if (on_command) return on_command(cmdline);
    return command_status;
}

Result<int> FakeHost::run_program(const std::string& program, const std::vector<std::string>& args)
{
    // The words are kept apart here because the joined line loses their limits: the arguments "a
    // b" and "c" read there as "a b c".
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    programs.push_back(words);
    std::string line = program;
    for (const std::string& a : args) line += " " + a;
    commands.push_back(line);
    if (on_command) return on_command(line);
    return command_status;
}

void FakeHost::exit(int code)
{
    // Thrown, so the stack unwinds to the test's catch and destructors run on the way, while the
    // test process lives on.
    throw ExitEvent{code};
}

}  // namespace host
