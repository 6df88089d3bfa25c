// The caller's keys: one poll (pushed-back keys first, the hot keys that
// work anywhere, the idle yield), the key wait that watches inactivity, the
// line and the time limit, and the yes/no questions.
#include <cstdio>

#include "platform/host.h"
#include "sdk/ascii.h"
#include "sdk/common/internal.h"
#include "sdk/door/form.h"

namespace {

constexpr std::uint16_t NODE_MISC_YIELD = 0x8000;  // node_misc: yield inside the line editor too
constexpr char KEY_NODEMSG = 0x10;  // Ctrl-P
constexpr char KEY_NODEMSG_ALT = 0x1E;
constexpr char KEY_WHOS_ONLINE = 0x15;  // Ctrl-U
// The line editor's fast poll still waits this long for the next key (a key
// ends the wait at once), so that it does not spin on the processor.
constexpr unsigned LINE_EDIT_KEY_WAIT_MS = 10;

}  // namespace

namespace {

void list_nodes()
{
    whos_online(1);
}

bool idle_yields(int mode)
{
    return !(mode & KM_LINEEDIT) || (mode & KM_YIELD) || (node_misc & NODE_MISC_YIELD);
}

}  // namespace

void checkline()
{
    host::Host& h = host::sys();
    // The end of standard input ends a local session too: no key can come
    // any more, so the caller must not stay in the chat for good.
    if (h.hangup() || h.input_closed()) end_session(0);
}

void interrupt_line(void (*action)())
{
    // Past the depth of the stack the line is neither saved nor written again.
    int level = slcnt;
    bool saved = level < SLBUF_DEPTH;
    if (saved) {
        int len = lbuflen < 0 ? 0 : lbuflen > LBUF_SIZE ? LBUF_SIZE : lbuflen;
        slatr[level] = latr;
        std::snprintf(slbuf[level], sizeof slbuf[level], "%.*s", len, lbuf);
        ++slcnt;
    }
    bputs("\r\n");
    action();
    bputs("\r\n");
    if (saved) {
        slcnt = static_cast<std::uint8_t>(level);
        attr(slatr[level]);
        bputs(slbuf[level]);
    }
    lncntr = 0;
}

namespace {

int take_key(int mode, bool wait)
{
    outbuf_flush();
    checkline();
    int key = pushed_key();
    if (key < 0) {
        // Every caller's terminal sends its cursor and editing keys as escape
        // sequences, ANSI or not: they are read whole.
        key = host::sys().key_take(true);
        if (key >= host::KEY_SCAN) key = extended_key(key - host::KEY_SCAN);
    }
    // A cursor or editing key is handed on at once: it is no hot key.
    if (key >= KEY_EXTENDED) return key;
    if (key < 0) {
        if (!wait) return 0;
        // A key ends the wait; outside the line editor a watched file that
        // gains content does too (the idle pass then delivers at once).
        if (idle_yields(mode))
            mswait_wake(0, !(mode & KM_LINEEDIT));
        else
            host::sys().key_wait(LINE_EDIT_KEY_WAIT_MS);
        return 0;
    }
    auto ch = static_cast<char>(key);
    if (ch == KEY_NODEMSG || ch == KEY_NODEMSG_ALT) {
        if (nodemsg_running() || !ctrl_dir[0]) return 0;  // no dialogue inside the dialogue
        interrupt_line(nodemsg);
        return 0;
    }
    if (ch == KEY_WHOS_ONLINE) {
        if (ctrl_dir[0]) interrupt_line(list_nodes);
        return 0;
    }
    return key;
}

}  // namespace

char door::inkey(int mode)
{
    return static_cast<char>(take_key(mode, true));
}

char inkey_poll(int mode)
{
    return static_cast<char>(take_key(mode, false));
}

int inkey_whole(int mode)
{
    return take_key(mode, true);
}

int inkey_whole_poll(int mode)
{
    return take_key(mode, false);
}

int door::getkey_whole(int mode)
{
    host::Host& h = host::sys();
    lncntr = 0;
    host::seconds_t start = h.now();
    bool warned = false;
    for (;;) {
        checkline();
        int key = take_key(mode, true);
        host::seconds_t now = h.now();
        if (now < start) start = now;  // the clock went back: count from here
        host::seconds_t idle = now - start;
        if (key >= KEY_EXTENDED) return key;
        auto ch = static_cast<char>(key);
        if (ch) {
            if (!ignored_key(ch, mode)) return static_cast<unsigned char>((mode & KM_TOUPPER) ? to_upper(ch) : ch);
        } else {
            checktimeleft();
            if (idle >= sec_warn && !warned) {
                bputs("\a\a\a\a\a");
                warned = true;
            }
        }
        if (idle >= sec_timeout) end_session_with("\r\nInactive too long.\r\n", 0);
    }
}

char door::ask(const char* question, char dflt)
{
    bprintf(dflt == 'Y' ? yesno_prompt : noyes_prompt, question);
    for (;;) {
        char ch = getkey(KM_TOUPPER);
        if (ch == '\r') ch = dflt;
        if (ch == 'Y' || ch == 'N') {
            bputs(ch == 'Y' ? "Yes\r\n" : "No\r\n");
            return ch == dflt;
        }
    }
}
