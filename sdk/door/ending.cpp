// How the kit ends a session: the program's cleanup at most once, then the
// exit code.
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

}  // namespace

void end_session(int code)
{
    Flag left(leaving);
    outbuf_flush();
    if (!cleanup_started && !ending) {
        Flag guard(ending);
        cleanup();
        outbuf_flush();
    }
    host::sys().exit(code);
    std::abort();  // a host whose exit returned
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
    host::sys().exit(code);
    std::abort();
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
