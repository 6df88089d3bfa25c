// How the kit ends a session: the program's cleanup at most once, then the
// exit code.
#include <cstdlib>

#include "platform/host.h"
#include "sdk/quaykit.h"

namespace {

// Set while end_session runs the program's cleanup, for a program whose
// cleanup does not mark itself with begin_cleanup.
bool ending = false;

struct Ending {
    Ending() { ending = true; }
    ~Ending() { ending = false; }
};

}  // namespace

void end_session(int code)
{
    outbuf_flush();
    if (!cleanup_started && !ending) {
        Ending guard;
        cleanup();
        outbuf_flush();
    }
    host::sys().exit(code);
    std::abort();  // a host whose exit returned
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
