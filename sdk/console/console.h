// The console form of the kit, for the programs the sysop runs at the BBS
// machine's own screen and keyboard (the installer, MCONFIG): no door
// session, output to the PC console in its text attribute, key waits
// without limits.  The kit's other routines are shared with the door form.
#pragma once

#include <cstdarg>

#include "platform/host.h"
#include "sdk/quaykit.h"

// Set by Ctrl-C; while it is set bputs writes nothing, attr does nothing and
// every poll of inkey returns Ctrl-C.  getkey clears it when it starts.
extern char aborted;

// The question Ctrl-D asks at any key wait ("Abort the installation"); the
// answer Yes ends the program with status 1.  nullptr: Ctrl-D is a key.
extern const char* abort_question;

// The attribute the console screen starts with.
constexpr unsigned char CONSOLE_NORMAL_ATTR = 7;

// The console's current text attribute (PC layout).
extern unsigned char console_attr_now;

// The console's own text routines: bytes as they are, no Ctrl-A codes, no
// line counting, in the current attribute.
void console_puts(const char* text);
void console_putn(const char* text, int n);
int console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Foreground colour 0-15 (plus 128 for blink); the background stays.
void console_color(int colour);
// The whole attribute.
void console_setattr(unsigned char a);
void console_crlf();
// A text on the standard error stream; on a terminal in raw mode each bare
// LF is written as CR LF, so that the next line starts at column 1.
void console_error(const char* text);
// The "Error: <text>" report of the standard perror, the same way.
void console_perror(host::Err e);
void console_clear();

// The console terminal's byte set, CP437 or UTF-8, chosen as a caller's is
// (DOSCHARSET, else the probe when standard input is a terminal, else the
// locale); the first thing a console program does.
void choose_console_charset();

// Resets the console state (tests; a fresh program starts with these).
void console_reset();
