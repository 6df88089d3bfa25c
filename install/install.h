// The installer and MCONFIG: the sysop's set-up programs on the console form
// of the kit, and the files they write for the chat.
#pragma once

#include <string>
#include <vector>

#include "chat/shared_dir.h"  // the longest shared directory the chat starts with
#include "platform/host.h"

// ---- the programs ------------------------------------------------------------
// The installer's whole run; its exit status (the fatal failures end the
// process with status 1 themselves).
int install_main();
// MCONFIG: shows MURMUREX.CFG of the current directory and lets the sysop
// change the BBS name, the sysop name and the temporary directory.
int mconfig_main();

// ---- limits of the answers ---------------------------------------------------------
constexpr int INSTALL_DIR_MAX = 70;
constexpr int NAME_MAX = 50;
constexpr int TEMP_DIR_MAX = 256;  // what the editor takes
constexpr int CFG_LINE_MAX = 255;  // what the chat reads of a MURMUREX.CFG line
constexpr int GAME_DIR_MAX = 70;

// ---- the console's colours --------------------------------------------------------
enum Colour : int {
    GREEN = 2,
    RED = 4,
    GREY = 7,
    BLUE = 9,
    CYAN = 11,
    YELLOW = 14,
    WHITE = 15,
    BLINK_WHITE = 143,
};
// The text in that colour, written straight to the console.
void say(int colour, const char* text);

// ---- answers -------------------------------------------------------------------------
// A question on a line of its own in yellow, then ":" in green and the
// colours of the answer: high-intensity white.
void prompt(const char* text);
// Asks for a name (case kept) until one is given.  buf holds NAME_MAX + 1
// bytes.
void ask_name(const char* text, char* buf);
// Asks for the temporary directory (upper-cased) until one is given that
// the chat takes (temp_dir_refusal), with its final backslash appended; a
// relative answer is taken below base (full_dir).
// The question shows `example` as its example answer ("(Ex: E:\\TMP)").
std::string ask_temp_dir(const std::string& base, const char* example);
// True when a directory answer, with the backslash it gets, is longer than
// the chat takes (SHARED_DIR_MAX).
bool temp_dir_too_long(const char* dir);
// Why the chat would refuse a directory as its shared directory (too long,
// or its last name ends in a digit, the mark of a private channel); nullptr
// when it takes it.
const char* temp_dir_refusal(const char* dir);

// ---- files ---------------------------------------------------------------------------
// MURMUREX.CFG: the sysop name, the BBS name, the reserved line, and the
// directory of the shared temporary files.
struct CfgFile {
    std::string sysop;
    std::string bbs;
    std::string reserved = "0";
    std::string tempdir;
};
// Its bytes: four lines ending in CR LF, except the last.
std::string cfg_bytes(const CfgFile& cfg);
// Reads the four lines (each trimmed); false when the file cannot be opened.
bool read_cfg(const std::string& path, CfgFile* cfg);

// GAMES.DAT with the two games the installer sets up.
std::string games_bytes(const std::string& kbj_exe, const std::string& rpoker_exe);

enum class WriteResult { Ok, CannotOpen, CannotWrite };
// Writes the file whole or not at all: an earlier file stays as it was
// when the new one could not be written.  *err tells why it failed.
WriteResult write_file(const std::string& path, const std::string& bytes, host::Err* err);

// ---- directories -------------------------------------------------------------------
struct MadeDirs {
    std::vector<std::string> made;  // the levels created, outermost first
    std::string failed;  // the level that could not be made
    host::Err err = host::OK;
};
// Creates every missing level of a directory.
MadeDirs make_dirs(const std::string& dir);
// Removes the levels made (those still empty).
void remove_dirs(const MadeDirs& dirs);
// The mode of a shared directory that the installer and MCONFIG make:
// rwxrws--- (the nodes' group keeps new files, nobody else may enter).
constexpr unsigned SHARED_DIR_MODE = 02770;
// Makes the chat's shared directory when it is a host path and missing: its
// missing parents, and itself with SHARED_DIR_MODE whatever the umask, owned
// by this account.  Tells the sysop what was made, or what keeps the door
// from using it and the command that helps.
void make_shared_dir(const std::string& dir);
// A path that the sysop typed as a host path ("/srv/bbs/chat"), not in DOS
// form.
bool is_host_path(const std::string& path);
// A directory answer as the chat needs it: a relative one joined to base
// (a full path ending in a backslash) and expanded; others as given.
std::string full_dir(const std::string& answer, const std::string& base);
// The question Ctrl-D asks in the installer.
extern const char* const ABORT_INSTALL;

// ---- programs along PATH ---------------------------------------------------------------
// The DOS full path of a program in the current directory or in a directory
// of PATH, names matched without regard to case; empty when there is none.
std::string searchpath(const char* name);
