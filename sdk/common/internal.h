// The kit's own header, for its two forms (sdk/door/, sdk/console/) and what
// they share (sdk/common/): the bookkeeping that both forms' output runs on,
// the routines one form calls in the shared files, and the kit's state that
// programs neither read nor set.  Programs include sdk/quaykit.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host.h"
#include "sdk/quaykit.h"

// ---- the form's primitives -------------------------------------------------------
// What each form of the kit does its own way, in one table that the form
// hands the shared code when the program chooses it (door_kit,
// console_kit): sdk/common/ reaches the form linked in only through it, and
// defines the kit's public routines below once, on top of it.
struct KitForm {
    // Output: one byte, a text with Ctrl-A codes, a centred text, the
    // attribute, the screen cleared, the pause prompt.
    void (*outchar)(char ch);
    void (*bputs)(const char* str);
    void (*center)(const char* str);
    void (*attr)(int atr);
    void (*cls)();
    void (*pause)();
    // The form's part of the Ctrl-A codes: the cursor moved right, the line
    // cleared to its end, and "S" (nullptr: nothing to do).
    void (*cursor_right)(unsigned n);
    void (*clear_to_eol)();
    void (*sync)();
    // Keys: one poll or wait (inkey), the key wait (getkey with its kind),
    // a yes/no question whose Enter answers `dflt` (1 for the default), the
    // line editor.
    char (*inkey)(int mode);
    int (*getkey_whole)(int mode);
    char (*ask)(const char* question, char dflt);
    int (*getstr)(char* str, int maxlen, int mode);
    // The form's part of quaykit_reset: the state its own files keep.
    void (*reset)();
};
// Takes the form's table and the program's hooks (door_kit, console_kit).
void kit_start(const KitForm& form, const KitHooks& hooks);
// The form chosen; ends the program with a report when none was.
const KitForm& kit_form();
// The program's hooks.
const KitHooks& kit_hooks();

// ---- the bytes of outchar -------------------------------------------------------
// Bytes for the caller collected while an OutHold lives (sdk/common/outbuf.cpp).
constexpr std::size_t OUTBUF_CAP = 4096;
extern char outbuf_held[OUTBUF_CAP];
extern std::size_t outbuf_len;
extern int outbuf_depth;

// outchar's write: at once, or collected while held.
inline void outbuf_put(char ch)
{
    if (outbuf_depth == 0) {
        host::sys().caller_write(&ch, 1);
        return;
    }
    if (outbuf_len == OUTBUF_CAP) outbuf_flush();
    outbuf_held[outbuf_len++] = ch;
}

// Column of the caller's cursor (from 1), as the bytes written move it; it
// stops counting at CURSOR_COL_LIMIT.
extern int cursor_col;
constexpr int CURSOR_COL_LIMIT = 1000;

// The cursor column after a written byte.
inline void track_column(unsigned char c)
{
    if (c == '\r' || c == '\n' || c == '\f')
        cursor_col = 1;
    else if (c == '\b') {
        if (cursor_col > 1) --cursor_col;
    } else if (c >= 0x20 && c != 0x7F && cursor_col < CURSOR_COL_LIMIT)
        ++cursor_col;
}

// The line counter, the current line (lbuf), the top-of-screen flag and the
// automatic pause after a written byte; it calls back into the form's
// outchar and pause only for a form feed and a full screen.
void count_line(char ch);

// ---- attributes ------------------------------------------------------------------
// The Ctrl-A codes that change the attribute (colours, high intensity,
// blink, normal), for both forms of the kit: performs an upper-cased code
// with attr and returns true, or returns false for any other code.
bool ctrl_a_colour(unsigned char code);
// The monochrome mapping of attr: colours become white on black, anything
// with a background black on white.
std::uint8_t attr_monochrome(std::uint8_t a);

// ---- keys and waits --------------------------------------------------------------
// The key that an extended key of the PC keyboard gives, by its scan code:
// KEY_EXTENDED plus its code (cursor down is Enter, Delete 0x7F, ...); 0 for
// one that gives none.
int extended_key(int scan);
// The next pushed-back key (ungetkey's ring) with its kind, or -1 when the
// ring is empty.
int pushed_key();
// getkey's key with its kind: the line editors and the number prompts tell
// the Delete key (KEY_DELETE) from a typed DEL, and take no cursor key for
// text.
int getkey_whole(int mode);
// A key that a key wait in `mode` (KM_DIGITS, KM_LETTERS) passes over, as
// it does a lone LF.
bool ignored_key(char ch, int mode);
// mswait that ends early when a key comes in (or a hang-up), and, with
// `changes`, when a watched file gains content.  Says what ended it.
host::Wake mswait_wake(unsigned ms, bool changes);

// The hot keys' interruption of the line being written: saves the line,
// runs the action on lines of its own, then writes the line again in its
// colour.
void interrupt_line(void (*action)());
// The kit's built-in yes/no prompt texts, in place until the program sets
// its own (yesno_prompt, noyes_prompt).
extern const char* const KIT_YESNO_PROMPT;
extern const char* const KIT_NOYES_PROMPT;

// ---- line editors ----------------------------------------------------------------
// A mode of the door's getstr for the kit's own dialogues: an Enter before
// anything is typed belongs to the number asked just before (a prompt that
// completed the number by itself) and is passed over.
constexpr int KM_AFTER_NUMBER = 0x4000;
// Ctrl-V of both line editors: strips the codes a caller may not type from
// line, then writes it into str (maxlen + 1 bytes) after (maxlen - its
// width) / 2 blanks, fewer where its codes would push it past maxlen.
// Returns the length of str.
int centre_line_into(char* str, char* line, int maxlen);

// ---- the end of a session ----------------------------------------------------------
// The leaving routine has started (it runs at most once per run).
extern char cleanup_started;
// True from the moment the kit starts to end the session until the exit:
// the caller is gone or timed out, so no pause waits for a key any more.
bool kit_ending();

// ---- messages to all nodes ---------------------------------------------------------
// A burst of PAGE_ALL_BURST, then one every PAGE_ALL_INTERVAL_MS; one beyond
// is refused before the caller types it.
constexpr unsigned PAGE_ALL_BURST = 2;
constexpr unsigned PAGE_ALL_INTERVAL_MS = 30000;
extern Pace page_all_pace;
// Messages to single nodes: a burst of PAGE_ONE_BURST, then one every
// PAGE_ONE_INTERVAL_MS, as a caller's lines; faster senders are slowed.
constexpr unsigned PAGE_ONE_BURST = 5;
constexpr unsigned PAGE_ONE_INTERVAL_MS = 1000;
extern Pace page_one_pace;

// ---- the drop files ------------------------------------------------------------------
// What the door's command line gave (door_command_line), and the socket of
// a DOOR32.SYS caller.
struct DoorSettings {
    std::string drop_file;  // empty: XTRN.DAT in the directory KBBSNODE names
    std::string drop_host_path;  // a standard drop file's full host path
    int sysop_level = -1;  // --sysop-level; -1: the default
    int nodes = 255;  // --nodes: the BBS's nodes under a standard drop file
    std::string node_data;  // --node-data: where the door keeps its node data
    int socket = -1;  // the caller's telnet socket (DOOR32.SYS), -1 for none
};
extern DoorSettings door_settings;
enum class DropKind { Unknown, Xtrn, Door32, DoorSys, Dorinfo };
// The kind of a drop file, by its name without regard to case.
DropKind drop_kind(const std::string& path);
// The drop file given is DOOR32.SYS, DOOR.SYS or DORINFO*.DEF: the door
// keeps the node data itself.
bool standard_drop_file();
// Reads the drop file of the command line into the session data (a
// standard one), or sets node_dir to the directory of the XTRN.DAT given;
// ends the program after the sysop's line when the file is not right.
void read_drop_file();
// A line's text into a buffer of `cap` bytes, trimmed (nullptr: empty).
void text_line(char* dest, std::size_t cap, const char* line);
// Resets this node's record of the door's own NODE.DAB, as the end of the
// program does.
void end_node_data();

// ---- starting afresh ---------------------------------------------------------------
// Sets sec_warn, sec_timeout, sysop_level, mnehigh and mnelow to the values
// every session starts with.
void set_session_defaults();
// The door form's files' own state, for its part of quaykit_reset.
void ending_reset();  // the end of a session under way
void hotkeys_reset();  // a hot key's action under way
// The node-message dialogue is under way (the hot key or the program's own
// command started it): its hot key starts no second one inside it.
bool nodemsg_running();
void node_reset();  // the record read under lock
void dropfile_reset();  // the command line's settings
void nodedata_reset();  // the node data's record
