// The host in use, error texts and codes, and the clock.
#include "platform/host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix.h"
#include "platform/posix_calls.h"

namespace host {

namespace {

// Holds the process-wide choice of host and gives PosixHost its clock and error reports. Callers
// get the host through sys(), which reads a plain pointer that set_host swaps. The tick methods
// share the monotonic reading of mono_us and the moment stored by first_tick_in, while now and
// ms_until follow the wall clock. System error numbers become Err values in from_errno, and strerr
// turns those into text.
PosixHost real_host;
Host* current = &real_host;

// The early first tick (first_tick_in): counted once it is passed, so the
// count stays monotonic and every later tick keeps its place on the clock.
std::uint64_t early_tick_us = 0;

}  // namespace

Host& sys()
{
    return *current;
}

Host* set_host(Host* h)
{
    Host* old = current;
    current = h ? h : &real_host;
    return old;
}

void value_of_failed_call(Err e)
{
    std::fprintf(stderr, "host: the value of a failed call was read (%s)\n", strerr(e));
    std::abort();
}

// The C library's texts for the errno values these codes stand for.
const char* strerr(Err e)
{
    switch (e) {
    case OK: return "Success";
    case E_NOENT: return "No such file or directory";
    case E_ACCES: return "Permission denied";
    case E_SHARE: return "Resource temporarily unavailable";
    case E_EXIST: return "File exists";
    case E_NOSPC: return "No space left on device";
    case E_NOTDIR: return "Not a directory";
    case E_NOTEMPTY: return "Directory not empty";
    case E_NODRIVE: return "No such device";
    case E_BADF: return "Bad file descriptor";
    case E_INVAL: return "Invalid argument";
    case E_IO: return "Input/output error";
    }
    return "Unknown error";
}

std::string perror_line(const char* prefix, Err e)
{
    std::string line;
    if (prefix && *prefix) {
        line = prefix;
        line += ": ";
    }
    line += strerr(e);
    line += '\n';
    return line;
}

void PosixHost::perror_text(const char* prefix, Err e)
{
    const std::string line = perror_line(prefix, e);
    caller_write(line.data(), line.size());
}

seconds_t PosixHost::now()
{
    return static_cast<seconds_t>(std::time(nullptr));
}

std::uint32_t PosixHost::ticks()
{
    const std::uint64_t now = posix::mono_us();
    // With a reading of 100000 us the count is 1. If first_tick_in(5) is called then, the early
    // tick stands at 105000, where the count becomes 2, and the clock's own tick at 109850 makes
    // it 3.
    const std::uint32_t extra = early_tick_us != 0 && now >= early_tick_us ? 1 : 0;
    return static_cast<std::uint32_t>(now / TICK_US) + extra;
}

unsigned PosixHost::ms_to_next_tick()
{
    const std::uint64_t now = posix::mono_us();
    std::uint64_t left_us = TICK_US - now % TICK_US;
    if (early_tick_us > now) left_us = std::min(left_us, early_tick_us - now);
    // Rounded up so that a sleep of this length does not end before the tick: 9850 us left gives
    // 10 ms, not 9.
    return static_cast<unsigned>((left_us + 999) / 1000);
}

void PosixHost::first_tick_in(unsigned ms)
{
    // Only the first call counts. Moving the moment later once it had passed would take the extra
    // tick away again and let the count run backwards.
    if (early_tick_us == 0) early_tick_us = posix::mono_us() + std::uint64_t{ms} * 1000;
}

unsigned PosixHost::ms_until(seconds_t s)
{
    timespec ts{};
    posix::os.clock_gettime(CLOCK_REALTIME, &ts);
    const std::int64_t now_ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // For s = 10 and a fine clock at 9.400 s, left is 600 and the answer 601.
    const std::int64_t left = static_cast<std::int64_t>(s) * 1000 - now_ms;
    if (left <= 0 && now() >= s) return 0;
    // time() may trail the fine clock by a little: a millisecond more.
    return static_cast<unsigned>(std::min<std::int64_t>(std::max<std::int64_t>(left, 0) + 1, 0x7FFFFFFF));
}

void PosixHost::sleep_ms(unsigned ms)
{
    // nanosleep refuses a nanosecond part of a full second or more, so 2500 ms is split into 2 s
    // and 500000000 ns.
    timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec left{};
    while (posix::os.nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

bool PosixHost::break_pending()
{
    return false;
}

namespace posix {

std::uint64_t mono_us()
{
    timespec ts{};
    posix::os.clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Several errno values share one code, so the exact cause is lost here. An ELOOP becomes E_NOENT,
// but one met by At::open has already been turned into EACCES and so gives E_ACCES.
Err from_errno(int e)
{
    switch (e) {
    case 0: return OK;
    case ENOENT:
    case ELOOP:
    case ENAMETOOLONG: return E_NOENT;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return E_ACCES;
    case EAGAIN: return E_SHARE;
    case EEXIST: return E_EXIST;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return E_NOSPC;
    case ENOTDIR: return E_NOTDIR;
    case ENOTEMPTY: return E_NOTEMPTY;
    case ENODEV:
    case ENXIO: return E_NODRIVE;
    case EBADF: return E_BADF;
    case EINVAL: return E_INVAL;
    default: return E_IO;
    }
}

}  // namespace posix

}  // namespace host
