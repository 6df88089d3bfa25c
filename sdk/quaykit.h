// quaykit: the door kit.  Session start-up, terminal output with Ctrl-A
// attribute codes, keyboard input, the line editor, the node status file,
// node and user messages, file and user-record utilities.
//
// The kit knows nothing of the program that uses it: the program hands it
// its hooks at the start (door_kit, or console_kit of sdk/console/console.h),
// among them `cleanup`, its leaving routine, which the kit calls before it
// ends the session (time used up, carrier lost, inactivity, a stop request,
// a fatal failure).
//
// The kit comes in two forms with this one header: the door form
// (sdk/door/, for a caller on a node) and the console form (sdk/console/,
// for the sysop's programs at the BBS machine, with sdk/console/console.h).
// What both forms share is in sdk/common/; the kit's own declarations, which
// programs do not use, are in sdk/common/internal.h.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/host.h"
#include "sdk/quaykitvars.h"

// ---- what the program hands the kit ------------------------------------------------
// The program's side of the kit, handed over once, first thing, before any
// other call of the kit: the kit calls nothing of the program by name.
struct KitHooks {
    // The program's leaving routine (`cleanup`), run before the kit ends the
    // session; nullptr when the program has nothing to undo.
    void (*cleanup)() = nullptr;
    // The program's name at the start of each sysop line ("murmurex").
    const char* log_name = "";
};
// Chooses the door form of the kit (sdk/door/, a caller on a node) and
// takes the program's hooks.
void door_kit(const KitHooks& hooks);

// ---- the door's command line ------------------------------------------------------
// The door's arguments, in any order: the drop file the BBS wrote for the
// caller (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or XTRN.DAT, named without
// regard to case; none: XTRN.DAT in the directory KBBSNODE names, which the
// program puts into node_dir) and the settings
//   --sysop-level N  the lowest security level that counts as a sysop (90)
//   --nodes N        the BBS's number of nodes under a standard drop file (255)
//   --node-data DIR  where the door keeps its node data under a standard drop
//                    file (the directory the program gives keep_node_data)
// ("--name=value" as well).  Returns -1 when the door goes on; otherwise,
// after a line for the sysop about each argument it cannot take, the exit
// code.
int door_command_line(int argc, char** argv);
// A drop file was named on the command line (KBBSNODE is not needed).
bool drop_file_named();
// Where the BBS keeps no node data (a standard drop file), the door keeps
// NODE.DAB, USER\NAME.DAT and MSGS\ of its own, in the directory of
// --node-data, else `default_dir`: it adds the records of nodes beyond the
// file's end, finds or writes the caller's user number in the name file,
// resets the records of nodes whose door has gone without resetting its own
// (calling `clear_node` for each, while no new door can start there), and
// sets this node's record: in use by the caller, in multinode chat.  The
// record is reset when the program ends, however it ends.  Under XTRN.DAT it
// does nothing: the BBS keeps them.  Ends the program after a line for the
// sysop when a file cannot be made.
void keep_node_data(const char* default_dir, void (*clear_node)(int node));
// The argument a door started from this one gets: the full host path of the
// standard drop file; empty under XTRN.DAT (such a door finds KBBSNODE).
std::string drop_file_argument();

// ---- session start-up ---------------------------------------------------------
void initdata();
// What a door cannot work with although initdata took it, each told to the
// sysop: a node number that is not one of the BBS's nodes and a NODE.DAB
// without this node's record end the program with exit code 1; a caller
// missing from NAME.DAT is reported and the session goes on.
void check_door_setup();
void checktimeleft();
void get_term();
int cbreakh();
// The caller is a sysop: user_level sysop_level or above.
bool user_is_sysop();
// The caller's time is not limited: a sysop, or exemption T.
bool time_unlimited();

// Ends the session as the kit does on time-out, carrier loss, inactivity and
// a stop request: the program's `cleanup` (once per run), then the exit code.  A second
// end while `cleanup` runs ends the program at once without running it again.
[[noreturn]] void end_session(int code);
// end_session after a last text for the caller (the inactivity notice).
[[noreturn]] void end_session_with(const char* text, int code);
// A fatal failure of the program: the "Error" report of the standard perror
// on the standard error stream (after a line for the sysop naming what
// failed and the path, when `what` is given), the program's `cleanup` (once
// per run, as end_session), exit code 1.
[[noreturn]] void fail_session(host::Err err);
[[noreturn]] void fail_session(host::Err err, const char* what, const std::string& path);
// Exits without cleanup (fatal start-up errors).
[[noreturn]] void kit_exit(int code);
// True while `cleanup` runs on behalf of end_session or the program.
bool session_ending();
// Lets the program mark the start of its own call of cleanup, so that an end
// of the session inside it does not run cleanup a second time.  Returns false
// when cleanup has already run or is running.
bool begin_cleanup();

// ---- terminal output ------------------------------------------------------------
void outchar(char ch);
void bputs(const char* str);
void rputs(const char* str);
int bprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int rprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// bprintf for a format that comes from a data file: the caller has already
// checked its conversions against the values it passes.
int vbprintf(const char* fmt, va_list ap);
int bstrlen(const char* str);
void center(const char* str);
void attr(int atr);
void ctrl_a(char code);
void cls();
// The pause prompt, which waits for a key.  The C library declares a pause()
// of its own in the global namespace (<unistd.h>); the kit's lives in a
// namespace of its own that the using-directive brings in, so that both can
// be declared in one file.  Where both are, the kit's is quaykit::pause().
namespace quaykit {
void pause();
}
using namespace quaykit;
void mnemonics(const char* str);
// Plain formatted text on standard output (fatal texts, queue failures).
int sprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- lines for the sysop ------------------------------------------------------------
// Every line for the sysop on standard output has one form:
//
//   murmurex: THING PATH (HOST PATH), WHERE: REASON; FIX
//
// THING says what failed or what the line is about, PATH is shown as the
// host spells it unless it was named in DOS form (then its host path
// follows in parentheses), WHERE says where the path or value was named,
// REASON why it failed, FIX what the sysop does about it.  Every part but
// THING may be empty and is then left out with its mark:
//   murmurex: the shared directory /srv/bbs/chat/, named on line 4 of
//     MURMUREX.CFG: does not exist; create it, owned by the door's account,
//     mode 2770 (SYSOP.DOC 10.5)
//   murmurex: cannot create C:\CHAT\ON.3 (/srv/bbs/chat/ON.3): Permission denied
//   murmurex: the drop file /srv/bbs/node1/DOOR32.SYS, line 8: ...
struct SysopLine {
    std::string thing;
    std::string path;  // in the program's form; "" for none
    std::string where;
    std::string reason;
    std::string fix;
};
void sysop_say(const SysopLine& line);
// A path as the sysop reads it: as the host spells it, or, when it was
// named in DOS form, that form and its host path in parentheses
// ("C:\CHAT\ON.3 (/srv/bbs/chat/ON.3)").
std::string sysop_path(const std::string& path);
// The line in its short form, beside a failure shown to the caller:
// "murmurex: cannot create C:\CHAT\ON.3 (/srv/bbs/chat/ON.3): Permission
// denied".  err is a host error code; 0 leaves the reason out.
void sysop_note(const char* what, const std::string& path, int err);
// Why a file or directory cannot be opened, as a sysop line's reason, with
// the fix that goes with it: a drive without its DOSDRIVE_X, a directory on
// the way that does not exist, no permission for this account.  For a path
// that does not exist the fix is `fix_missing`.
void explain_open_failure(SysopLine* line, int err, const std::string& fix_missing);

// ---- failures met on every pass ------------------------------------------------------
// A failure that the program's polling meets again and again (NODE.DAB too
// short for a record, a message or queue file that cannot be read) is
// reported once: again only after the operation has succeeded in between.
// quaykit_reset starts every episode afresh.
extern unsigned failure_generation;
class FailureEpisode {
public:
    // True for the first failure of an episode: the one to report.
    bool first_failure()
    {
        if (generation_ != failure_generation) failing_ = false;
        generation_ = failure_generation;
        bool first = !failing_;
        failing_ = true;
        return first;
    }
    void succeeded() { failing_ = false; }

private:
    bool failing_ = false;
    unsigned generation_ = 0;
};

// Bytes for the caller written inside one call of bputs, rputs, bprintf or
// rprintf are collected and handed over in one write when the outermost call
// ends; anything that waits or reads a key flushes them first.
void outbuf_flush();
struct OutHold {  // holds the caller's bytes for its lifetime
    OutHold();
    ~OutHold();
    OutHold(const OutHold&) = delete;
    OutHold& operator=(const OutHold&) = delete;
};

// ---- keyboard input ---------------------------------------------------------------
char inkey(int mode);
// inkey without its idle wait, for a loop that waits in idle_wait itself.
char inkey_poll(int mode);
char getkey(int mode);
// A key with its kind, for a program that hands a key on (pushes it back for
// the line editor): a byte as typed, or KEY_EXTENDED plus the code inkey
// gives a cursor or editing key (cursor up 0x1E, Delete 0x7F, ...).  Pushed
// back whole, such a key stays a cursor key: no hot key, no typed text.
constexpr int KEY_EXTENDED = 0x100;
constexpr int KEY_DELETE = KEY_EXTENDED | 0x7F;
int inkey_whole(int mode);
int inkey_whole_poll(int mode);
void ungetkey_whole(int key);
void checkline();
int getkeys(char* keys, int max);
int getnum(int max);
char yesno(const char* str);
char noyes(const char* str);
void ungetkey(char ch);
void mswait(unsigned ms);
// The wait of the program's idle pass: ends at once when a watched file
// gained content since the last idle wait; otherwise as mswait_wake(ms,
// true), or, with `sleep` and where the host reports every change of the
// watched files, it sleeps on until the wall clock reads `due` (0: nothing
// due), at most IDLE_SLEEP_CAP_MS.
constexpr unsigned IDLE_SLEEP_CAP_MS = 30000;
host::Wake idle_wait(unsigned ms, bool sleep, host::seconds_t due);
// A pass showed a part of a file and more of it waits (FilePart::consume):
// the next idle wait ends at once, so that a long file is shown as fast as
// the caller's line takes it.
extern bool more_waiting;
// The program's yes/no prompt texts (its string table); the kit's built-in
// texts when the program has none loaded.
extern const char* yesno_prompt;  // l56
extern const char* noyes_prompt;  // l57

// ---- line editor --------------------------------------------------------------------
int getstr(char* str, int maxlen, int mode);
void redrwstr(char* strin, int i, int l, int mode);
std::uint8_t stripattr(char* strin);
// Removes the Ctrl-A codes that act on the receiver's screen rather than on
// the text (P, the pause, and L, the clear screen; either case) from a text
// a caller sends to others, in place.  Colours and attributes stay.
void strip_screen_codes(char* text);

// ---- a sender's pace ---------------------------------------------------------------
// A burst of `burst` sends, then one every `interval_ms` milliseconds: a
// token bucket on the PC timer ticks.  `reported` is set while an episode
// of sends beyond the pace lasts (cleared when the bucket is full again), so
// that the sysop is told once per episode.
struct Pace {
    unsigned burst;
    unsigned interval_ms;
    double tokens = -1;  // below 0: not started (a full bucket)
    std::uint32_t last_tick = 0;
    bool reported = false;
};
// Milliseconds until the next send may go (0: now).  Takes no token.
unsigned pace_wait(Pace& p);
// Counts one send (after any wait).
void pace_take(Pace& p);

// ---- node status file -------------------------------------------------------------
#pragma pack(push, 1)
struct node_t {
    std::uint8_t status;
    std::uint8_t errors;
    std::uint8_t action;
    std::uint16_t useron;
    std::uint16_t connection;
    std::uint16_t misc;
    std::uint16_t aux;
    std::uint32_t extaux;
};
#pragma pack(pop)
static_assert(sizeof(node_t) == 15, "NODE.DAB records are 15 bytes");

enum : std::uint8_t {
    NS_WAITCALL = 0,
    NS_LOGON = 1,
    NS_NEWUSER = 2,
    NS_INUSE = 3,
    NS_QUIET = 4,
    NS_OFFLINE = 5,
    NS_NETWORK = 6,
    NS_EVENTWAIT = 7,
    NS_EVENTRUN = 8,
    NS_NODEWAIT = 9,
};

enum : std::uint16_t {
    NM_ANON = 0x0001,
    NM_LOCK = 0x0002,
    NM_INTR = 0x0004,
    NM_UMSG = 0x0008,
    NM_NOPAGE = 0x0010,
    NM_NMSG = 0x0800,
};

// Reads node n's record; with lock, locks it first.  Returns false (and
// leaves *node untouched) when the read failed: a caller that meant to write
// the record back must not.
bool getnodedat(std::uint8_t number, node_t* node, char lockit);
// Writes node n's record back and releases its lock; a record whose bytes
// are those of its locked read is not written (nothing would change).
void putnodedat(std::uint8_t number, node_t node);
void printnodedat(std::uint8_t number, node_t node);
// Forgets the node last messaged (lastnodemsg) once its record shows it no
// longer in use; an unreadable record keeps it.
void forget_idle_lastnodemsg();
int whos_online(char listself);

// ---- node and user messages ---------------------------------------------------------
// Acts on this node's NODE.DAB flags: shows waiting user and node messages,
// ends the session on a stop request.
void nodesync();
// The BBS's message files in the data directory: a user's MSGS\nnnn.MSG and
// a node's MSGS\Nnnn.MSG (data_dir + the name).
std::string user_msg_file(int usernumber);
std::string node_msg_file(int node);
void getsmsg(int usernumber);
void putsmsg(int usernumber, const char* strin);
void getnmsg();
// getnmsg for a pass that has just cleared the node's message flag under
// its record's lock (the chat's queue delivery does): the message file
// alone, so that the pass reads the node's record once.
void getnmsg_flag_cleared();
void putnmsg(int num, const char* strin);
void nodemsg();

// ---- file and user-record utilities ----------------------------------------------------
// nopen access: host open flags (host::RD, WR, RDWR, CREAT, TRUNC, APPEND)
// plus O_DENYNONE.
enum : int { O_DENYNONE = 0x4000 };
int nopen(const char* str, int access);
// nopen that tells why a file could not be opened (the same retries and texts).
host::Result<int> nopen_result(const char* str, int access);
void nclose(int h);
// Reads up to n bytes at the file's offset, in pieces of at most 32767,
// going on after a short read until the end of the file or a failed read;
// returns the bytes read (fewer than n: the file ended or a read failed).
long read_full(int h, char* buf, long n);

// ---- files that other nodes append to and one node empties -------------------------
// A node's chat queue and its message files.  Senders append a text under an
// exclusive open, whole or not at all, and only while the file stays within
// its cap; the node that empties the file takes it in parts of at most a
// cap's length, each under an exclusive open of its own.
constexpr unsigned long MESSAGE_FILE_CAP = 65536;  // a node's or user's message file

struct Appended {
    // Gone: the text was written, but the receiver was found gone while the
    // file was still held, and the text was taken out again.
    enum Status { Done, Full, OpenFailed, WriteFailed, Gone };
    Status status = Done;
    host::Err err = host::OK;  // why it could not be opened or written
    long length = 0;  // what the file held before the text
    // The first failure of its episode, the one to report: for a file, until
    // a text reaches it again; for a full disk, until a text reaches any.
    bool news = false;
};
// Appends len bytes of text to path (created when missing).  With cap not 0
// a text that would take the file beyond cap bytes is refused (Full) and the
// file is left as it was; a text that cannot be written whole is taken out
// again, so that no fragment stays for the next text to be glued to.  With
// `still_there`, asked once the text is written and before the file is let
// go: false takes the text out again, and a file the append created goes
// with it (Gone), so that nothing waits for a receiver who has left.
Appended append_capped(const char* path, const char* text, std::size_t len, unsigned long cap,
                       bool (*still_there)(int) = nullptr, int receiver = 0);

// What the emptying node has shown of such a file while the file is longer
// than one part: which file it is and how many bytes at its front were shown.
// Those bytes stay in the file until the last part is shown and the file is
// emptied, so that every part costs one read of its own length: a file of
// any length drains in linear time, and other nodes reach it between parts.
struct DrainMark {
    unsigned long long dev = 0, ino = 0;
    long shown = 0;
};

// The next part of such a file, read under an exclusive open (nopen, read
// and write) that lasts as long as the object: at most `cap` bytes, from
// where the mark says the shown bytes end.
class FilePart {
public:
    enum Status { Taken, Empty, OpenFailed, AllocFailed, ReadFailed };
    FilePart(const char* path, DrainMark& mark, long cap);
    ~FilePart();
    FilePart(const FilePart&) = delete;
    FilePart& operator=(const FilePart&) = delete;

    Status status() const { return status_; }
    host::Err error() const { return err_; }  // why it could not be opened (OpenFailed)
    char* text() { return text_; }  // size() bytes and a NUL (Taken)
    long size() const { return size_; }
    long length() const { return length_; }  // the file's length
    bool last() const { return start_ + size_ == length_; }  // the part ends the file
    int handle() const { return h_; }
    // Ends the exclusive open (the part's text stays): the caller may be
    // held at a screen pause while it is shown.
    void close();
    // How much of the part to show now: all of the last part, else up to its
    // last line end, so that lines and Ctrl-A pairs stay whole.
    long whole() const;
    // The first `used` bytes were shown.  When they end the file, or with
    // `rest_too` (the rest is for nobody), the file is emptied; false when
    // that fails, and then nothing counts as shown.
    bool consume(long used, bool rest_too = false);

private:
    DrainMark& mark_;
    Status status_ = OpenFailed;
    host::Err err_ = host::OK;
    int h_ = -1;
    char* text_ = nullptr;
    long size_ = 0, length_ = 0, start_ = 0;
};

char fexist(const char* str);
long flength(const char* str);
void printfile(char* str);
// The name shown for an anonymous caller and for a user number that has no
// record in NAME.DAT.
inline constexpr char UNKNOWN_USER[] = "UNKNOWN USER";
char* username(int usernumber);
unsigned int usernumber(const char* username);
void truncsp(char* str);
void backslash(char* str);
char* ultoac(std::uint32_t l, char* str);
std::uint32_t ahtoul(const char* str);

// Reading a text file line by line, as the C library's streams do: a read
// that meets the end of the file sets the end-of-file indicator.
class Stream {
public:
    // Takes over an open handle (closed by close() or the destructor).
    // text: CR LF is read as LF.
    explicit Stream(int handle, bool text = false);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // fgets: at most n - 1 bytes, through the first LF.  Returns false (and
    // leaves buf untouched) when nothing could be read.
    bool gets(char* buf, int n);
    bool eof() const { return eof_; }
    void close();
    int handle() const { return h_; }

private:
    int fill();
    int h_;
    bool text_;
    bool eof_ = false;
    char buf_[512];
    int pos_ = 0, len_ = 0;
};
