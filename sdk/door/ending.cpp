// How the kit ends a session: the program's cleanup (its hook) at most
// once, then the exit code.
#include <cstdlib>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

// Set while end_session runs the program's cleanup, for a program whose
// cleanup does not mark itself with begin_cleanup.
bool ending = false;
// Set once the kit ends the session: from then on nothing waits for the
// caller, so a pause inside the last texts or the cleanup cannot hold the
// end up (or cut the cleanup short when the line is gone).
bool leaving = false;

// Both flags fall back when the exit unwinds (only test hosts return from it).
struct Flag {
    bool& flag;
    bool was;
    explicit Flag(bool& f) : flag(f), was(f) { flag = true; }
    ~Flag() { flag = was; }
};

// The program's cleanup, unless it has run or is running.
void run_cleanup()
{
    if (cleanup_started || ending) return;
    Flag guard(ending);
    if (void (*cleanup)() = kit_hooks().cleanup) cleanup();
    outbuf_flush();
}

[[noreturn]] void exit_with(int code)
{
    host::sys().exit(code);
    std::abort();  // a host whose exit returned
}

}  // namespace

void end_session(int code)
{
    Flag left(leaving);
    outbuf_flush();
    run_cleanup();
    exit_with(code);
}

void fail_session(host::Err err)
{
    outbuf_flush();
    host::sys().perror_text("Error", err);
    run_cleanup();
    exit_with(1);
}

void fail_session(host::Err err, const char* what, const std::string& path)
{
    sysop_note(what, path, err);
    fail_session(err);
}

void end_session_with(const char* text, int code)
{
    Flag left(leaving);
    bputs(text);
    end_session(code);
}

void ending_reset()
{
    ending = false;
    leaving = false;
}

bool kit_ending()
{
    return leaving;
}

void kit_exit(int code)
{
    outbuf_flush();
    exit_with(code);
}

bool session_ending()
{
    return cleanup_started != 0;
}

bool begin_cleanup()
{
    if (cleanup_started) return false;
    cleanup_started = 1;
    return true;
}
