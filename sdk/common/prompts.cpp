// Small prompts on top of getkey (one key of a set, a number), the
// pushed-back keys, the timed wait in clock ticks, and the yes/no texts.
#include <algorithm>

#include "platform/host.h"
#include "sdk/ascii.h"
#include "sdk/common/internal.h"

const char* const KIT_YESNO_PROMPT = "\1_\1b\1h%s (Y/n) ? \1w";
const char* const KIT_NOYES_PROMPT = "\1_\1b\1h%s (y/N) ? \1w";
const char* yesno_prompt = KIT_YESNO_PROMPT;
const char* noyes_prompt = KIT_NOYES_PROMPT;

namespace {

constexpr unsigned MSWAIT_CAP_MS = 30000;
constexpr unsigned TICK_MS = 55;
constexpr std::uint32_t TICK_JUMP = 127;  // a jump this large ends the wait
constexpr unsigned COARSE_SLEEP_CAP_MS = 1000;
constexpr int NUMBER_FLAG = 0x8000;

// A number typed digit by digit, as getkeys and getnum take it.
struct Number {
    long long value = 0;
    int digits = 0;

    // Takes a digit key unless the value would exceed max or it is a
    // leading zero; echoes it.  True when taken.
    bool take(char ch, int max)
    {
        long long next = value * 10 + (ch - '0');
        if (next > max || (ch == '0' && digits == 0)) return false;
        value = next;
        ++digits;
        outchar(ch);
        return true;
    }
    bool full(int max) const { return value * 10 > max; }
    void rub_out()
    {
        bputs("\b \b");
        value /= 10;
        --digits;
    }
};

// Backspace, or DEL with the line editor's rule at the end of a line (the
// host layer gives a UTF-8 terminal's DEL as Backspace already).  The Delete
// key has nothing to delete at the end.
bool rub_out_key(char ch)
{
    return ch == '\b' || ch == 0x7F;
}

// A key of a number prompt: the Delete key is none; the other cursor and
// editing keys give their codes, which no prompt takes (cursor down is
// Enter).
char prompt_key()
{
    for (;;) {
        const int key = getkey_whole(KM_TOUPPER);
        if (key != KEY_DELETE) return static_cast<char>(key);
    }
}

bool high(char ch)
{
    return static_cast<unsigned char>(ch) > 0x7F;
}

int number_result(const Number& num)
{
    attr(7);
    bputs("\r\n");
    return num.digits ? static_cast<int>(num.value) | NUMBER_FLAG : 0;
}

}  // namespace

int getkeys(char* keys, int max)
{
    for (char* p = keys; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    Number num;
    for (;;) {
        char ch = prompt_key();
        if (max && high(ch)) continue;
        if (ch && num.digits == 0) {
            bool found = false;
            for (const char* p = keys; *p && !found; ++p) found = *p == ch;
            if (found) {
                outchar(ch);
                attr(7);
                bputs("\r\n");
                return static_cast<unsigned char>(ch);
            }
        }
        if (ch == '\r' && max) return number_result(num);
        if (rub_out_key(ch) && num.digits) {
            num.rub_out();
        } else if (max && is_digit(ch) && num.take(ch, max) && num.full(max)) {
            return number_result(num);
        }
    }
}

int getnum(int max)
{
    Number num;
    for (;;) {
        char ch = prompt_key();
        if (high(ch)) continue;
        if (ch == 'Q') {
            bputs("Q\r\n");
            return -1;
        }
        if (ch == 0x03) {
            bputs("\r\n");
            return -1;
        }
        if (ch == '\r') {
            bputs("\r\n");
            return static_cast<int>(num.value);
        }
        if (rub_out_key(ch) && num.digits) {
            num.rub_out();
        } else if (is_digit(ch) && num.take(ch, max) && num.full(max)) {
            bputs("\r\n");
            return static_cast<int>(num.value);
        }
    }
}

namespace {

// Which entries of the ring hold a cursor or editing key.
bool keybuf_extended[KEYBUF_SIZE];

}  // namespace

void ungetkey_whole(int key)
{
    int next = (keybuftop + 1) % KEYBUF_SIZE;
    if (next == keybufbot) return;  // full: the keys already waiting come first
    keybuf[keybuftop] = static_cast<char>(key);
    keybuf_extended[keybuftop] = (key & KEY_EXTENDED) != 0;
    keybuftop = next;
}

void ungetkey(char ch)
{
    ungetkey_whole(static_cast<unsigned char>(ch));
}

int pushed_key()
{
    if (keybufbot == keybuftop) return -1;
    int key = static_cast<unsigned char>(keybuf[keybufbot]);
    if (keybuf_extended[keybufbot]) key |= KEY_EXTENDED;
    keybufbot = (keybufbot + 1) % KEYBUF_SIZE;
    return key;
}

bool ignored_key(char ch, int mode)
{
    if (ch == '\n') return true;
    if ((mode & KM_DIGITS) && is_printable(ch) && !is_digit(ch)) return true;
    return (mode & KM_LETTERS) && is_printable(ch) && !is_letter(ch);
}

namespace {

// Counts clock ticks as mswait does; `sleep` gives up the processor for at
// most its argument and says what ended the sleep (Timeout to go on).
template <class Sleep> host::Wake tick_wait(unsigned ms, Sleep sleep)
{
    outbuf_flush();
    ms = std::min(ms, MSWAIT_CAP_MS);
    unsigned n = ms > 10 ? (ms - 10) / TICK_MS : 0;
    host::Host& h = host::sys();
    std::uint32_t base = h.ticks();
    unsigned sum = 0;
    while (!h.break_pending()) {
        // One sleep to just past the last tick boundary still to pass: the
        // next boundary is ms_to_next_tick away (rounded up), each further
        // one 54.925 ms later, so that k more 55 ms land within 1 + 0.075 k
        // ms past the last one.
        unsigned left = n + 1 - sum;  // tick boundaries still to pass
        host::Wake w = sleep(std::min(h.ms_to_next_tick() + (left - 1) * TICK_MS, COARSE_SLEEP_CAP_MS));
        if (w != host::Wake::Timeout) return w;
        std::uint32_t now = h.ticks();
        if (now < base) {  // the count went back (midnight): a new base
            base = now;
            continue;
        }
        if (now - base >= TICK_JUMP) break;
        sum += now - base;
        base = now;
        if (sum > n) break;
    }
    return host::Wake::Timeout;
}

}  // namespace

void mswait(unsigned ms)
{
    tick_wait(ms, [](unsigned m) {
        host::sys().sleep_ms(m);
        return host::Wake::Timeout;
    });
}

host::Wake mswait_wake(unsigned ms, bool changes)
{
    return tick_wait(ms, [changes](unsigned m) { return host::sys().wait_event(m, changes); });
}

bool more_waiting = false;

host::Wake idle_wait(unsigned ms, bool sleep, host::seconds_t due)
{
    host::Host& h = host::sys();
    host::Wake w = host::Wake::Change;
    if (more_waiting) {
        more_waiting = false;  // the next part is taken now
    } else if (h.take_change()) {
        // seen by a wait before: the pass follows at once
    } else if (!sleep || !h.notify_reliable()) {
        w = mswait_wake(ms, true);
    } else {
        // What a pass could not take is tried again at the cadence.
        const bool holding = h.watched_hold_content();
        if (h.take_change()) {
            // it came just now
        } else if (holding) {
            w = mswait_wake(ms, true);
        } else {
            outbuf_flush();
            const unsigned to_due = due != 0 ? h.ms_until(due) : IDLE_SLEEP_CAP_MS + 1;
            w = h.wait_event(std::max(std::min(to_due, IDLE_SLEEP_CAP_MS), 1u), true);
            // The second may begin a little after the fine clock said.
            if (to_due <= IDLE_SLEEP_CAP_MS)
                while (w == host::Wake::Timeout && h.now() < due) w = h.wait_event(1, true);
        }
    }
    h.take_change();  // the pass that follows looks at the files
    return w;
}
