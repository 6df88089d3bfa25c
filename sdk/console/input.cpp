// Console keys: pushed-back keys first, then the keyboard; no hot keys; a
// Ctrl-C that marks the output as aborted; key waits without limits; the
// console's yes/no questions.
//
// The host layer turns the terminal's cursor and editing keys into the PC
// keyboard's extended keys, which become their codes here (cursor down is
// Enter, cursor left 0x1D, ...).
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "sdk/common/internal.h"
#include "sdk/console/console.h"

char aborted;
const char* abort_question = nullptr;

namespace {

constexpr char CTRL_C = 0x03;
constexpr char CTRL_D = 0x04;
constexpr char REDRAW = 0x12;  // the line editor writes its line again
constexpr unsigned LINE_EDIT_KEY_WAIT_MS = 10;  // the line editor's fast poll: a key ends it at once
constexpr unsigned char QUESTION_COLOUR = 4;
constexpr unsigned char ANSWER_COLOUR = 11;
constexpr int PROMPT_CAP = 1024;  // a question as shown, as console_printf takes it

// The yes/no question waiting for its answer, as shown; empty when none.
std::string waiting_question;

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
    char shown[PROMPT_CAP];
    std::snprintf(shown, sizeof shown, fmt, question);
    console_puts(shown);
    waiting_question = shown;
    for (;;) {
        char ch = getkey(KM_TOUPPER);
        if (ch == '\r') ch = dflt;
        if (ch == CTRL_C) ch = 'N';
        if (ch == 'Y' || ch == 'N') {
            waiting_question.clear();
            answer(ch == 'Y' ? "Yes\r\n" : "No\r\n");
            return ch == dflt;
        }
    }
}

// Ctrl-D: the program's abort question, asked on a line of its own; Yes
// ends the program with status 1, No goes back to where the sysop was (a
// yes/no question that was waiting is asked again).
void ask_abort()
{
    const char* question = abort_question;
    abort_question = nullptr;  // a Ctrl-D at the question itself is just a key
    unsigned char was = console_attr_now;
    std::string outer = waiting_question;
    console_crlf();
    if (!noyes(question)) host::sys().exit(1);
    abort_question = question;
    waiting_question = outer;
    if (outer.empty()) {
        console_setattr(was);
        return;
    }
    console_color(QUESTION_COLOUR);
    console_puts(outer.c_str());
}

}  // namespace

namespace {

int take_key(int mode)
{
    if (aborted) return CTRL_C;
    int key = pushed_key();
    if (key < 0) {
        key = host::sys().key_take(true);
        if (key >= host::KEY_SCAN) key = extended_key(key - host::KEY_SCAN);
    }
    if (key >= KEY_EXTENDED) return key;
    if (key < 0) {
        if (!(mode & KM_LINEEDIT) || (mode & KM_YIELD))
            mswait(0);
        else
            host::sys().key_wait(LINE_EDIT_KEY_WAIT_MS);
        return 0;
    }
    if (key == CTRL_C) aborted = 1;
    return key;
}

}  // namespace

char inkey(int mode)
{
    return static_cast<char>(take_key(mode));
}

int getkey_whole(int mode)
{
    lncntr = 0;
    aborted = 0;
    for (;;) {
        const int key = take_key(mode);
        if (key >= KEY_EXTENDED) return key;
        auto ch = static_cast<char>(key);
        if (!ch) {
            keyboard_gone();
            continue;
        }
        if (ch == CTRL_D && abort_question) {
            ask_abort();
            if (mode & KM_LINEEDIT) return REDRAW;
            continue;
        }
        if (ignored_key(ch, mode)) continue;
        return (mode & KM_TOUPPER) && ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : key;
    }
}

char getkey(int mode)
{
    return static_cast<char>(getkey_whole(mode));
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
    waiting_question.clear();
    console_attr_now = CONSOLE_NORMAL_ATTR;
}
