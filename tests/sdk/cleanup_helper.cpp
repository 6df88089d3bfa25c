// The program's leaving routine, as the kit's tests provide it: counts its
// calls and runs an optional hook.
#include "tests/sdk/cleanup_helper.h"

int cleanup_calls = 0;
std::function<void()> cleanup_hook;

void cleanup()
{
    if (!begin_cleanup()) return;
    ++cleanup_calls;
    if (cleanup_hook) cleanup_hook();
}

namespace {

// The door form and the hooks, as a door program hands them over first.
const bool kit_chosen = (door_kit({.cleanup = cleanup, .log_name = "murmurex"}), true);

}  // namespace
