// The caller's keys as today's terminals and telnet send them, turned into
// the keys of the PC keyboard: an Enter sent as CR LF or CR NUL is one CR,
// the escape sequences of the cursor and editing keys become those keys'
// scan codes, read whole so that no part of one is ever taken for typed text,
// and on a UTF-8 terminal each character becomes its one CP437 byte.
#include <utility>

#include "platform/host.h"

namespace host {

namespace {

constexpr int NUL = 0x00, BS = 0x08, LF = 0x0A, CR = 0x0D, ESC = 0x1B, DEL = 0x7F;
// Parameter and intermediate bytes that one sequence may carry; a longer
// run is no key sequence, and what follows it is taken as typed.
constexpr int SEQUENCE_MAX = 32;
// An X10 mouse report, ESC [ M, carries three bytes of its own.
constexpr int MOUSE_REPORT_BYTES = 3;

bool parameter(int b)
{
    return b >= 0x30 && b <= 0x3F;
}
bool intermediate(int b)
{
    return b >= 0x20 && b <= 0x2F;
}
bool final_byte(int b)
{
    return b >= 0x40 && b <= 0x7E;
}
bool private_marker(int b)
{
    return b >= 0x3C && b <= 0x3F;
}  // < = > ?

// Cursor keys, Home and End by their final byte ("ESC [ 1 ; 5 C" is the
// right arrow with Ctrl: the modifiers do not matter here).
int letter_key(int final)
{
    switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    default: return 0;
    }
}

// The editing keys of "ESC [ n ~" by their first parameter.
int tilde_key(int number)
{
    switch (number) {
    case 1:
    case 7: return SCAN_HOME;
    case 2: return SCAN_INSERT;
    case 3: return SCAN_DELETE;
    case 4:
    case 8: return SCAN_END;
    default: return 0;
    }
}

}  // namespace

// The next byte the caller sent: one read but not taken first.
int PosixHost::next_byte()
{
    if (unread_.empty()) return key_poll();
    int b = unread_.front();
    unread_.pop_front();
    return b;
}

// The next byte of a sequence, waiting a little for it: -1 when none comes.
int PosixHost::sequence_byte()
{
    int b = next_byte();
    if (b >= 0 || !key_wait(KEY_SEQUENCE_WAIT_MS)) return b;
    return key_poll();
}

// The rest of a sequence after "ESC [" (csi) or "ESC O": its scan code, or 0
// when it stands for no PC key or broke off.  A byte that cannot be part of
// a sequence (a control key, a byte above 0x7E) ends it and is the next key.
int PosixHost::sequence_key(bool csi)
{
    int number = 0;
    bool numbering = true, marked = false, intermediates = false;
    for (int n = 0; n <= SEQUENCE_MAX; ++n) {
        int b = sequence_byte();
        if (b < 0) return 0;
        if (csi && n == 0 && b == '[') {  // the Linux console's function keys: ESC [ [ A
            sequence_byte();
            return 0;
        }
        if (csi && n == 0 && b == 'M') {
            for (int i = 0; i < MOUSE_REPORT_BYTES; ++i) sequence_byte();
            return 0;
        }
        if (parameter(b)) {
            if (n == 0 && private_marker(b)) marked = true;
            if (b >= '0' && b <= '9') {
                if (numbering && number < 1000) number = number * 10 + (b - '0');
            } else {
                numbering = false;  // the first parameter ends at ";"
            }
        } else if (intermediate(b)) {
            intermediates = true;
        } else if (final_byte(b)) {
            if (marked || intermediates) return 0;
            if (b == '~') return csi ? tilde_key(number) : 0;
            return letter_key(b);
        } else {
            unread_.push_front(static_cast<unsigned char>(b));
            return 0;
        }
    }
    return 0;
}

// The character a UTF-8 sequence begun by `lead` stands for, as its CP437
// byte; 0 when the sequence is malformed or cut off.  A byte that breaks it
// off is the next key.
int PosixHost::utf8_key(int lead)
{
    const int len = utf8_sequence_length(static_cast<unsigned char>(lead));
    if (len < 2) return 0;
    unsigned char seq[4] = {static_cast<unsigned char>(lead)};
    for (int i = 1; i < len; ++i) {
        int b = sequence_byte();
        if (b < 0) return 0;
        if (!utf8_continuation(static_cast<unsigned char>(b))) {
            unread_.push_front(static_cast<unsigned char>(b));
            return 0;
        }
        seq[i] = static_cast<unsigned char>(b);
    }
    char32_t c = 0;
    if (!utf8_decode(seq, len, &c)) return 0;
    const unsigned char byte = cp437_byte(c);
    return byte ? byte : static_cast<unsigned char>(CP437_MISSING);
}

int PosixHost::key_take(bool sequences)
{
    for (;;) {
        int b = next_byte();
        if (b < 0) return -1;
        bool after_cr = std::exchange(after_cr_, b == CR);
        if (after_cr && (b == LF || b == NUL)) continue;
        if (b == ESC && sequences) {
            int next = sequence_byte();
            if (next < 0) return ESC;
            if (next != '[' && next != 'O') {
                unread_.push_front(static_cast<unsigned char>(next));  // Escape and then a key of its own
                return ESC;
            }
            if (int scan = sequence_key(next == '[')) return KEY_SCAN | scan;
            continue;
        }
        if (charset_ != Charset::Utf8 || b < DEL) return b;
        if (b == DEL) return BS;
        if (int key = utf8_key(b)) return key;
    }
}

}  // namespace host
