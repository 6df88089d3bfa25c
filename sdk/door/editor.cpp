// The line editor: one line of input with cursor movement, insert mode,
// word deletion, centring, typed Ctrl-A codes and word wrap that carries the
// last word of a full line over to the next call through `wordwrap`.
#include <cstdio>
#include <cstring>

#include "sdk/ascii.h"
#include "sdk/common/internal.h"

namespace {

constexpr int LINE_CAP = 256;  // the editor's private line
constexpr int MAXLEN_CAP = 81;  // longest line a caller may ask for
constexpr int SCREEN_COLS = 80;
constexpr int TAB_STOP = 4;
constexpr int FIELD_ATTR = 0x1F;  // high white on blue
constexpr int DEFAULT_ATTR = 0x71;  // blue on white
constexpr int INDICATOR_BLINK = 0x88;
constexpr char INDICATOR = '\xB0';  // light shade block

enum Key : unsigned char {
    K_CTRL_A = 0x01,
    K_HOME = 0x02,
    K_CTRL_D = 0x04,
    K_END = 0x05,
    K_RIGHT = 0x06,
    K_BELL = 0x07,
    K_BS = 0x08,
    K_TAB = 0x09,
    K_ENTER = 0x0D,
    K_WORD_RIGHT = 0x0E,
    K_REDRAW = 0x12,
    K_CENTER = 0x16,
    K_CTRL_W = 0x17,
    K_CTRL_X = 0x18,
    K_CTRL_Y = 0x19,
    K_ESC = 0x1B,
    K_WORD_LEFT = 0x1C,
    K_LEFT = 0x1D,
    K_INSERT = 0x1F,
    K_DEL = 0x7F,
};

struct Editor {
    char s[LINE_CAP];
    int i = 0;  // cursor
    int l = 0;  // length
    int maxlen = 0;
    int mode = 0;
    bool ins = false;
};

bool ansi()
{
    return user_misc & UM_ANSI;
}

// "\e[0D" and "\e[0C" would move one column, so a zero move sends nothing.
void left(int n)
{
    if (n > 0) bprintf("\x1b[%dD", n);
}

void right(int n)
{
    if (n > 0) bprintf("\x1b[%dC", n);
}

void repeat(const char* text, int n)
{
    for (; n > 0; --n) rputs(text);
}

void show(const char* p, int n)
{
    for (int k = 0; k < n; ++k) outchar(p[k]);
}

void redraw(Editor& e)
{
    e.s[e.l] = 0;
    redrwstr(e.s, e.i, e.l, 0);
}

// Insert mode: opens a slot at the cursor; in a full line the last
// character is pushed out.
void make_room(Editor& e)
{
    int old = e.l;
    if (e.l < e.maxlen) ++e.l;
    for (int k = e.l - 1; k > e.i; --k) e.s[k] = e.s[k - 1];
    if (e.i >= old) e.s[e.i] = ' ';  // a slot past the old end holds nothing yet
}

// Insert mode stops when the cursor reaches the last place of the line.
void room_at_cursor(Editor& e)
{
    make_room(e);
    if (e.i == e.maxlen - 1) e.ins = false;
}

// ---- cursor movement (ANSI callers only) --------------------------------------

void cursor_right(Editor& e)
{
    if (e.i < e.l && ansi()) {
        rputs("\x1b[C");
        ++e.i;
    }
}

void cursor_left(Editor& e)
{
    if (e.i > 0 && ansi()) {
        rputs("\x1b[D");
        --e.i;
    }
}

void home(Editor& e)
{
    if (!ansi() || e.i == 0) return;
    left(e.i);
    e.i = 0;
}

void end(Editor& e)
{
    if (!ansi() || e.i >= e.l) return;
    right(e.l - e.i);
    e.i = e.l;
}

void word_right(Editor& e)
{
    if (!ansi() || e.i >= e.l) return;
    int j = e.i;
    while (j < e.l && e.s[j] != ' ') ++j;
    while (j < e.l && e.s[j] == ' ') ++j;
    right(j - e.i);
    e.i = j;
}

void word_left(Editor& e)
{
    if (!ansi() || e.i == 0) return;
    int j = e.i;
    while (j > 0 && e.s[j - 1] == ' ') --j;
    while (j > 0 && e.s[j - 1] != ' ') --j;
    left(e.i - j);
    e.i = j;
}

// After Escape: cursor right and left are served, any other sequence
// (digits and ";" up to a final letter) is read and dropped.
// (The host layer reads a terminal's sequences whole, so this sees an
// Escape key and what the caller typed after it.)
void escape_sequence(Editor& e)
{
    int k = getkey_whole(0);
    if (k != '[') {
        ungetkey_whole(k);
        return;
    }
    k = getkey_whole(0);
    if (k == 'C') return cursor_right(e);
    if (k == 'D') return cursor_left(e);
    while ((k >= '0' && k <= '9') || k == ';') k = getkey_whole(0);
    if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z')) k = getkey_whole(0);
    ungetkey_whole(k);
}

void toggle_insert(Editor& e)
{
    if (!ansi()) return;
    if (e.ins) {
        e.ins = false;
        redraw(e);  // its "\e[K" also removes the indicator
        return;
    }
    if (e.i >= e.l) return;
    e.ins = true;
    std::uint8_t saved = curatr;
    bprintf("\x1b[s\x1b[%dC", SCREEN_COLS - e.i);
    attr(saved | INDICATOR_BLINK);
    outchar(INDICATOR);
    attr(saved);
    rputs("\x1b[u");
}

// ---- deletion -------------------------------------------------------------------

// Moves the characters from `from` on left to `to`, showing each, then
// blanks the freed end and brings the cursor back to `to`.
void close_gap(Editor& e, int to, int from)
{
    for (int k = from; k < e.l; ++k) {
        e.s[k - (from - to)] = e.s[k];
        outchar(e.s[k]);
    }
    repeat(" ", from - to);
    left(e.l - to);
    e.l -= from - to;
}

void backspace(Editor& e)
{
    if (e.i == 0) return;
    --e.i;
    if (e.i + 1 == e.l) {  // at the end of the line
        --e.l;
        rputs("\b \b");
        return;
    }
    outchar('\b');
    close_gap(e, e.i, e.i + 1);
}

void delete_right(Editor& e)
{
    if (e.i < e.l) close_gap(e, e.i, e.i + 1);
}

void delete_word_right(Editor& e)
{
    if (e.i >= e.l) return;
    int j = e.i;
    while (j < e.l && e.s[j] != ' ') {
        ++j;
        outchar(' ');
    }
    while (j < e.l && e.s[j] == ' ') {
        ++j;
        outchar(' ');
    }
    left(j - e.i);
    close_gap(e, e.i, j);
}

void delete_word_left(Editor& e)
{
    if (e.i < e.l) {
        int j = e.i;
        while (e.i > 0 && e.s[e.i - 1] == ' ') {
            --e.i;
            outchar('\b');
        }
        while (e.i > 0 && e.s[e.i - 1] != ' ') {
            --e.i;
            outchar('\b');
        }
        close_gap(e, e.i, j);
        return;
    }
    while (e.i > 0 && e.s[e.i - 1] == ' ') {
        --e.i;
        --e.l;
        rputs("\b \b");
    }
    while (e.i > 0 && e.s[e.i - 1] != ' ') {
        --e.i;
        --e.l;
        rputs("\b \b");
    }
}

void delete_line(Editor& e)
{
    repeat(" ", e.l - e.i);
    repeat("\b \b", e.l);
    e.i = e.l = 0;
}

void clear_to_end(Editor& e)
{
    if (!ansi()) return;
    rputs("\x1b[s\x1b[K\x1b[u");
    e.l = e.i;
}

// ---- typing ---------------------------------------------------------------------

void put_space(Editor& e)
{
    if (e.ins) room_at_cursor(e);
    e.s[e.i++] = ' ';
    outchar(' ');
}

void tab(Editor& e)
{
    bool was_inserting = e.ins;
    if (e.i % TAB_STOP == 0 && e.i < e.maxlen) put_space(e);
    while (e.i < e.maxlen && e.i % TAB_STOP != 0) put_space(e);
    if (e.i > e.l) e.l = e.i;
    if (was_inserting) redraw(e);
}

// A code needs its own place and one for the code byte that follows.
void code_lead(Editor& e)
{
    if (!(e.mode & KM_CODES) || e.i > e.maxlen - 3) return;
    if (e.ins) {
        make_room(e);
        show(e.s + e.i, e.l - e.i);
        left(e.l - e.i);
        if (e.i == e.maxlen - 1) e.ins = false;
    }
    e.s[e.i++] = K_CTRL_A;
    outchar(K_CTRL_A);
}

void bell(Editor& e)
{
    if (!(e.mode & KM_CODES)) return;
    if (e.ins) room_at_cursor(e);
    if (e.i < e.maxlen) {
        e.s[e.i++] = K_BELL;
        outchar(K_BELL);
    }
}

bool starts_word(char before)
{
    return before == ' ' || before == '-' || before == '.' || before == '_';
}

void ordinary(Editor& e, char key)
{
    auto k = static_cast<unsigned char>(key);
    if (e.i >= e.maxlen || k < 0x20) return;
    if (e.mode & KM_CAPWORDS) key = (e.i == 0 || starts_word(e.s[e.i - 1])) ? to_upper(key) : to_lower(key);
    if (e.ins) {
        make_room(e);
        show(e.s + e.i, e.l - e.i);
        left(e.l - e.i);
        if (e.i == e.maxlen - 1) {
            rputs("  \b\b");
            e.ins = false;
        }
    }
    e.s[e.i++] = key;
    outchar(key);
}

// ---- ways out ---------------------------------------------------------------------

void copy_out(char* str, const char* line, int n)
{
    std::memcpy(str, line, static_cast<std::size_t>(n));
    str[n] = 0;
}

// The line ends in the caller's buffer, its codes checked; the caller sees the
// codes in effect (and no insert indicator) when either was on screen.
int finish(Editor& e, char* str)
{
    if (e.i > e.l) e.l = e.i;
    copy_out(str, e.s, e.l);
    if (stripattr(str) || e.ins) redrwstr(str, e.i, e.l, KM_CODES);
    if (e.mode & KM_FIELD) attr(7);
    if (!(e.mode & KM_NOCRLF)) rputs("\r\n");
    return e.l;
}

// Ctrl-V.  The codes are checked here too, so that a centred line carries no
// code a caller may not type.  The padding shrinks where codes would push the
// line past maxlen.
int center_line(Editor& e, char* str)
{
    e.s[e.l] = 0;
    e.l = centre_line_into(str, e.s, e.maxlen);
    if (e.mode & KM_CODES) {
        redrwstr(str, e.i, e.l, KM_CODES);
    } else {
        repeat("\b", e.i);
        bputs(str);
        if (e.mode & KM_FIELD) attr(7);
    }
    rputs("\r\n");
    return e.l;
}

void keep_carry(const char* word, int n, char key)
{
    if (n > WORDWRAP_CAP - 2) n = WORDWRAP_CAP - 2;
    std::memcpy(wordwrap, word, static_cast<std::size_t>(n));
    wordwrap[n] = key;
    wordwrap[n + 1] = 0;
}

// A printable key at the end of a full line: the last word moves on to the
// next line, unless it would be longer than half the line.
int wrap(Editor& e, char* str, char key)
{
    int k = e.maxlen - 1;
    while (k > 0 && e.s[k] != ' ') --k;
    if (k < e.maxlen / 2) {
        keep_carry("", 0, key);
        copy_out(str, e.s, e.maxlen);
        if (stripattr(str)) redrwstr(str, e.maxlen, e.maxlen, KM_CODES);
        rputs("\r\n");
        return e.maxlen;
    }
    keep_carry(e.s + k + 1, e.maxlen - 1 - k, key);
    repeat("\b \b", static_cast<int>(std::strlen(wordwrap)));
    copy_out(str, e.s, k);
    if (stripattr(str)) redrwstr(str, k, k, e.mode & KM_CODES);
    rputs("\r\n");
    return k;
}

// ---- start --------------------------------------------------------------------------

void draw_field(int maxlen)
{
    attr(FIELD_ATTR);
    repeat(" ", maxlen);
    left(maxlen);
}

void initial_content(Editor& e, const char* str)
{
    int n = static_cast<int>(strnlen(wordwrap, WORDWRAP_CAP - 1));
    if (n > e.maxlen) n = e.maxlen;
    std::memcpy(e.s, wordwrap, static_cast<std::size_t>(n));
    wordwrap[0] = 0;
    if (e.mode & KM_EDIT) {
        int more = static_cast<int>(strnlen(str, static_cast<std::size_t>(e.maxlen - n)));
        std::memcpy(e.s + n, str, static_cast<std::size_t>(more));
        n += more;
    }
    e.s[n] = 0;
    e.i = e.l = n;
}

// The first key decides what becomes of a default: a printable key or
// Delete (the key, or DEL) replaces it, a space clears it, a Tab keeps it,
// anything else keeps it and acts.
void first_key_of_default(Editor& e, std::uint8_t saved)
{
    int key = getkey_whole(e.mode);
    OutHold hold;
    attr(saved);
    if (is_printable(static_cast<char>(key)) || key == K_DEL || key == KEY_DELETE) {
        repeat("\b \b", e.l);
        e.i = e.l = 0;
    } else {
        repeat("\b", e.l);
        rputs(e.s);
        e.i = e.l;
    }
    if (key != ' ' && key != '\t') ungetkey_whole(key);
}

void start(Editor& e, const char* str)
{
    OutHold hold;
    if ((e.mode & KM_FIELD) && ansi()) draw_field(e.maxlen);
    initial_content(e, str);
    std::uint8_t saved = curatr;
    bool has_default = (e.mode & KM_DEFAULT) && e.l > 0;
    if (has_default) attr(DEFAULT_ATTR);
    rputs(e.s);
    if ((e.mode & KM_EDIT) && !(e.mode & (KM_FIELD | KM_DEFAULT)) && ansi()) rputs("\x1b[K");
    if (has_default) first_key_of_default(e, saved);
}

// One key of the editing loop; true when it ended input (result in *len).
bool edit_key(Editor& e, int whole, char* str, int* len)
{
    if (whole == KEY_DELETE) {  // the Delete key: the character under the cursor
        delete_right(e);
        return false;
    }
    const auto key = static_cast<char>(whole);
    switch (static_cast<unsigned char>(key)) {
    case K_CTRL_A: code_lead(e); break;
    case K_HOME: home(e); break;
    case K_CTRL_D: delete_word_right(e); break;
    case K_END: end(e); break;
    case K_RIGHT: cursor_right(e); break;
    case K_BELL: bell(e); break;
    case K_BS: backspace(e); break;
    case K_TAB: tab(e); break;
    case K_WORD_RIGHT: word_right(e); break;
    case K_REDRAW: redraw(e); break;
    case K_CENTER: *len = center_line(e, str); return true;
    case K_CTRL_W: delete_word_left(e); break;
    case K_CTRL_X: delete_line(e); break;
    case K_CTRL_Y: clear_to_end(e); break;
    case K_ESC:
        if (ansi()) escape_sequence(e);
        break;
    case K_WORD_LEFT: word_left(e); break;
    case K_LEFT: cursor_left(e); break;
    case K_INSERT: toggle_insert(e); break;
    case K_DEL:  // DEL from a CP437 terminal: Backspace at the end of the line, Delete inside it
        if (e.i == e.l)
            backspace(e);
        else
            delete_right(e);
        break;
    default:
        if (whole >= KEY_EXTENDED) break;  // a cursor key is no text
        if ((e.mode & KM_WRAP) && e.i == e.maxlen && static_cast<unsigned char>(key) >= 0x20 && !e.ins) {
            *len = wrap(e, str, key);
            return true;
        }
        ordinary(e, key);
    }
    return false;
}

}  // namespace

int getstr(char* str, int maxlen, int mode)
{
    Editor e;
    e.maxlen = maxlen < 0 ? 0 : maxlen > MAXLEN_CAP ? MAXLEN_CAP : maxlen;
    e.mode = mode;
    start(e, str);
    for (bool first = true;; first = false) {
        const int key = getkey_whole(mode | KM_LINEEDIT);
        OutHold hold;
        if (key == K_ENTER || key == (KEY_EXTENDED | K_ENTER)) {
            // An Enter typed for the number asked just before belongs to it.
            if (first && (mode & KM_AFTER_NUMBER) && e.l == 0) continue;
            return finish(e, str);
        }
        int len = 0;
        if (edit_key(e, key, str, &len)) return len;
        if (e.i > e.l) e.l = e.i;
        if ((mode & KM_ENDEMPTY) && e.l == 0) return 0;
    }
}

void redrwstr(char* strin, int i, int l, int mode)
{
    char copy[LINE_CAP];
    if (l < 0) l = 0;
    if (l > LINE_CAP - 1) l = LINE_CAP - 1;
    if (i < 0) i = 0;
    if (i > LINE_CAP - 1) i = LINE_CAP - 1;
    std::snprintf(copy, sizeof copy, "%-*.*s", l, l, strin);
    OutHold hold;
    repeat("\b", i);
    if (mode & KM_CODES)
        bputs(copy);
    else
        rputs(copy);
    if (ansi()) {
        rputs("\x1b[K");
        left(l - i);
        return;
    }
    int pad = SCREEN_COLS - 1 - l;
    repeat(" ", pad);
    repeat("\b", pad);
}
