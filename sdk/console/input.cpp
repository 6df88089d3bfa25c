// Console keys: pushed-back keys first, then the keyboard; no hot keys; a
// Ctrl-C that marks the output as aborted; key waits without limits; the
// console's yes/no questions.
//
// A terminal sends its cursor and editing keys as escape sequences and its
// Backspace key as DEL; they are turned into the codes the PC keyboard's
// extended keys give (cursor down is Enter, cursor left 0x1D, ...).
#include "platform/host.h"
#include "sdk/console/console.h"

char aborted;
const char* abort_question = nullptr;

namespace {

constexpr char CTRL_C = 0x03;
constexpr char CTRL_D = 0x04;
constexpr char REDRAW = 0x12;  // the line editor writes its line again
constexpr char KEY_ESC = 0x1B;
constexpr int TERMINAL_BACKSPACE = 0x7F;
constexpr int SEQUENCE_WAITS = 2;  // clock ticks to wait for the rest of a sequence
constexpr unsigned LINE_EDIT_KEY_WAIT_MS = 10;  // the line editor's fast poll: a key ends it at once
constexpr unsigned char QUESTION_COLOUR = 4;
constexpr unsigned char ANSWER_COLOUR = 11;

// The codes of the PC keyboard's extended keys.
enum : char {
    X_HOME = 0x02, X_UP = 0x1E, X_LEFT = 0x1D, X_RIGHT = 0x06, X_END = 0x05,
    X_DOWN = 0x0D, X_INSERT = 0x1F, X_DELETE = 0x7F, X_NONE = 0,
};

int pushed_key()
{
    if (keybufbot == keybuftop) return -1;
    auto key = static_cast<unsigned char>(keybuf[keybufbot]);
    keybufbot = (keybufbot + 1) % KEYBUF_SIZE;
    return key;
}

// The next byte of a sequence that the terminal sends in one go; -1 when
// none follows within a tick or two.
int sequence_byte()
{
    host::Host& h = host::sys();
    for (int waits = 0;; ++waits) {
        int b = h.key_poll();
        if (b >= 0 || waits == SEQUENCE_WAITS) return b;
        mswait(0);
    }
}

char final_key(int final, int number)
{
    switch (final) {
    case 'A': return X_UP;
    case 'B': return X_DOWN;
    case 'C': return X_RIGHT;
    case 'D': return X_LEFT;
    case 'H': return X_HOME;
    case 'F': return X_END;
    case '~':
        switch (number) {
        case 1: case 7: return X_HOME;
        case 2: return X_INSERT;
        case 3: return X_DELETE;
        case 4: case 8: return X_END;
        default: return X_NONE;
        }
    default: return X_NONE;
    }
}

// After an Escape: a cursor or editing key's sequence becomes that key's
// code; any other sequence gives no key; an Escape alone stays an Escape.
char escape_key()
{
    int b = sequence_byte();
    if (b < 0) return KEY_ESC;
    if (b != '[' && b != 'O') {
        ungetkey(static_cast<char>(b));
        return KEY_ESC;
    }
    int number = 0;
    for (;;) {
        b = sequence_byte();
        if (b >= '0' && b <= '9') {
            if (number < 1000) number = number * 10 + (b - '0');
        } else if (b != ';') {
            break;
        }
    }
    if (b < 0) return X_NONE;
    return final_key(b, number);
}

// The next key typed, its sequence translated; -1 when none is waiting.
int keyboard_key()
{
    for (;;) {
        int b = host::sys().key_poll();
        if (b == TERMINAL_BACKSPACE) return '\b';
        if (b != KEY_ESC) return b;
        char k = escape_key();
        if (k != X_NONE) return static_cast<unsigned char>(k);
    }
}

bool printable(char ch)
{
    return ch >= 0x20 && ch <= 0x7E;
}

bool ignored(char ch, int mode)
{
    if (ch == '\n') return true;
    if ((mode & KM_DIGITS) && printable(ch) && !(ch >= '0' && ch <= '9')) return true;
    bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    return (mode & KM_LETTERS) && printable(ch) && !letter;
}

// The keyboard is gone for good (standard input closed) or the program was
// asked to stop: no key can come any more.
void keyboard_gone()
{
    host::Host& h = host::sys();
    if (h.hangup()) h.exit(1);
    if (!h.input_closed()) return;
    static const char text[] = "\r\nNo more keys can be typed: standard input is closed.\r\n";
    h.caller_write(text, sizeof text - 1);
    h.exit(1);
}

void answer(const char* text)
{
    console_color(ANSWER_COLOUR);
    console_puts(text);
}

// A question whose default (Enter) is `dflt`; Ctrl-C answers No.
char ask(const char* fmt, const char* question, char dflt)
{
    console_color(QUESTION_COLOUR);
    console_printf(fmt, question);
    for (;;) {
        char ch = getkey(KM_TOUPPER);
        if (ch == '\r') ch = dflt;
        if (ch == CTRL_C) ch = 'N';
        if (ch == 'Y' || ch == 'N') {
            answer(ch == 'Y' ? "Yes\r\n" : "No\r\n");
            return ch == dflt;
        }
    }
}

// Ctrl-D: the program's abort question, asked on a line of its own; Yes
// ends the program with status 1, No goes back to where the sysop was.
void ask_abort()
{
    const char* question = abort_question;
    abort_question = nullptr;  // a Ctrl-D at the question itself is just a key
    unsigned char was = console_attr_now;
    console_crlf();
    if (!noyes(question)) host::sys().exit(1);
    abort_question = question;
    console_setattr(was);
}

}  // namespace

char inkey(int mode)
{
    if (aborted) return CTRL_C;
    int key = pushed_key();
    if (key < 0) key = keyboard_key();
    if (key < 0) {
        if (!(mode & KM_LINEEDIT) || (mode & KM_YIELD))
            mswait(0);
        else
            host::sys().key_wait(LINE_EDIT_KEY_WAIT_MS);
        return 0;
    }
    auto ch = static_cast<char>(key);
    if (ch == CTRL_C) aborted = 1;
    return ch;
}

char getkey(int mode)
{
    lncntr = 0;
    aborted = 0;
    for (;;) {
        char ch = inkey(mode);
        if (!ch) {
            keyboard_gone();
            continue;
        }
        if (ch == CTRL_D && abort_question) {
            ask_abort();
            if (mode & KM_LINEEDIT) return REDRAW;
            continue;
        }
        if (ignored(ch, mode)) continue;
        return (mode & KM_TOUPPER) && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
}

char yesno(const char* str)
{
    return ask("%s? [Yes] : ", str, 'Y');
}

char noyes(const char* str)
{
    return ask("%s? [No] : ", str, 'N');
}

void console_reset()
{
    aborted = 0;
    abort_question = nullptr;
    console_attr_now = CONSOLE_NORMAL_ATTR;
}
