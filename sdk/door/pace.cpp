// A sender's pace: how fast one caller may put texts into other callers'
// queues and message files.
#include <cmath>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

constexpr double TICK_MS = host::TICK_US / 1000.0;  // one PC timer tick

// Fills the bucket for the ticks gone by since it was last looked at.
void refill(Pace& p)
{
    const std::uint32_t now = host::sys().ticks();
    if (p.tokens < 0) {
        p.tokens = p.burst;
    } else {
        const double ms = static_cast<double>(now - p.last_tick) * TICK_MS;
        p.tokens += ms / p.interval_ms;
        if (p.tokens >= p.burst) {
            p.tokens = p.burst;
            p.reported = false;  // the episode is over
        }
    }
    p.last_tick = now;
}

}  // namespace

unsigned pace_wait(Pace& p)
{
    refill(p);
    if (p.tokens >= 1) return 0;
    return static_cast<unsigned>(std::ceil((1 - p.tokens) * p.interval_ms));
}

void pace_take(Pace& p)
{
    refill(p);
    p.tokens = p.tokens >= 1 ? p.tokens - 1 : 0;
}
