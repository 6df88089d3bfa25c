// Murmurex, the teleconference door: the program-wide variables and the
// routines that the chat's source files share.  One source file per concern:
//   main.cpp      start-up and main loop         config.cpp    MURMUREX.CFG
//   layout.cpp    names below the shared dir     presence.cpp  ON and GONE files, the caller's place
//   queue.cpp     queue files and broadcasts     channels.cpp  channel table and moves
//   text.cpp      line breaks, blanks, CR LF     topics.cpp    TOPIC.TXT
//   strings.cpp   the string table               actions.cpp   ACTIONS.LST
//   sysop.cpp     whisper copies for sysops      games.cpp     GAMES.DAT, play_games
//   leave.cpp     cleanup, the leave procedure   commands.cpp  send_me and commands
//   vars.cpp      the variables, their reset     rooms.cpp     ROOMS.LST
//   fmtcheck.cpp  format checking
//
// The files call downwards, from the main loop and the commands to the
// channels, the topics, the queues, the presence files and the layout of
// the shared directory.  A fatal failure, wherever it happens, ends the
// session through the kit (fail_session, end_session), which runs the
// leave procedure that the chat handed it at the start.  A channel's
// closing marker met in a queue is only reported; whoever delivered the
// queue moves the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/shared_dir.h"
#include "sdk/ascii.h"
#include "sdk/quaykit.h"

// ---- sizes ---------------------------------------------------------------------------
constexpr int PATH_CAP = 256;
constexpr int MAX_CHANNELS = 99;
constexpr int MAX_GAMES = 25;
constexpr int MAX_ACTIONS = 165;
constexpr int NUM_STRINGS = 80;
constexpr int STRING_CAP = 256;
constexpr int ROOMS_NAME_CAP = 30;
// A queue file holds at most QUEUE_CAP bytes: a text that would take it
// beyond is refused (the sender is told on standard output), so no sender
// can make a receiver's queue, memory or disk grow without bound.  One
// delivery takes at most DELIVERY_CAP bytes; a longer queue (left by
// something else) is shown over several passes.
constexpr unsigned long QUEUE_CAP = 65536;
constexpr long DELIVERY_CAP = 65536;

// The channel-closing marker, queued as a text of its own (queue.cpp).
extern const char close_marker[7];

// ---- program-wide variables (vars.cpp) -----------------------------------------------------
// Beside them: mrx_root, the shared directory (layout.cpp); mrx_dir,
// cur_room_num and onfile, the caller's place (presence.cpp); the string
// table l (strings.cpp); dots_again in the kit (quaykitvars.h), which sets
// it too.
extern std::int8_t done;
extern std::int16_t num_of_rooms;
extern char mrx_root[PATH_CAP];
extern char old_dir[PATH_CAP];

struct channel_s {
    char dir[PATH_CAP];
    char name[PATH_CAP];
};
extern channel_s* channel[MAX_CHANNELS];

struct games_s {
    char exec[PATH_CAP];
    char display[PATH_CAP];
};
extern games_s games[MAX_GAMES];

struct actions {
    char action_word[12];
    char response[128];
    char all[128];
    char others[128];
    char reciever[128];
    // A text whose conversions do not fit its slot is shown literally.
    bool all_literal, others_literal, reciever_literal;
};
extern actions* action[MAX_ACTIONS];
extern std::int16_t num_of_actions;
extern std::int16_t actions_on;

void free_channels();
void free_actions();
// Resets the chat's whole state: these variables and those beside them
// (tests).
void murmurex_reset();

// The string table: l[1] .. l[80]; l[0] is unused.  Each refers to a
// buffer of STRING_CAP bytes once get_strings has run, else nullptr.
extern char* l[NUM_STRINGS + 1];
// The slots of the string table by what they hold; each is its line of
// STRINGS.DAT (l[L_PROMPT] is l44).  l63 to l80 have no use of their own.
enum StringSlot : int {
    L_WELCOME = 1,  // welcome line
    L_WELCOME_LINE = 2,  // the line under it
    L_ALONE = 3,  // nobody else in the channel
    L_HELP_HINT = 4,  // the hint to type "?"
    L_FROM = 5,  // a public line as the others see it
    L_FROM_TO = 6,  // a directed line as the bystanders see it
    L_FROM_TO_YOU = 7,  // a directed line as the addressee sees it
    L_WHISPER_TO_YOU = 8,  // a whisper as the addressee sees it
    L_WHISPER_COPY = 9,  // a whisper as the sysops see it
    L_NO_ACTIONS = 10,  // the action list without actions
    L_IN_PUBLIC = 11,  // where the caller is: a public channel
    L_IN_OWN_PRIVATE = 12,  // where the caller is: the caller's private channel
    L_CURRENT_TOPIC = 13,  // the topic command's prefix
    L_NO_TOPIC = 14,  // no topic
    L_TOPIC = 15,  // the topic's prefix on entering a channel
    L_TOPIC_CHANGED = 16,  // the topic's confirmation
    L_ENTER_TOPIC = 17,  // the topic's prompt, first line
    L_TOPIC_PROMPT = 18,  // the topic's prompt
    L_NO_SUCH_CHANNEL = 19,  // no such channel
    L_IN_PRIVATE = 20,  // where the caller is: another's private channel
    L_HERE_NAME = 21,  // before each name of those here
    L_HERE_AND = 22,  // before ", " and "and" in that list
    L_HERE_MANY = 23,  // the end of that list, two names or more
    L_HERE_ONE = 24,  // the end of that list, one name
    L_ENTERED = 25,  // the arrival announcement
    L_ACTION_ALONE_HELP = 26,  // an action's help, done alone
    L_ACTION_AT_HELP = 27,  // an action's help, done to someone
    L_NOT_IN_CHAT = 28,  // (not used)
    L_NO_SUCH_NODE = 29,  // an action aimed beyond the nodes
    L_NODE_NOT_HERE = 30,  // an action aimed at a node not in the channel
    L_LEFT = 31,  // the departure announcement
    L_OWNER_GONE = 32,  // the private channel closed by its owner
    L_CHANGE_TOPIC = 33,  // the topic command's question
    L_TOPIC_ANNOUNCED = 34,  // the topic's announcement
    L_NOT_OWN_PRIVATE = 35,  // the topic's refusal, first line
    L_CANNOT_CHANGE_TOPIC = 36,  // the topic's refusal, second line
    L_LEFT_CHANNEL = 37,  // a move, told to the channel left
    L_ENTERED_CHANNEL = 38,  // a move, told to the channel entered
    L_SENT = 39,  // a public line sent
    L_SENT_TO = 40,  // a directed line sent
    L_SENT_ONLY_TO = 41,  // a whisper sent
    L_ALREADY_OWN_PRIVATE = 42,  // already in one's own private channel
    L_ALREADY_PRIVATE = 43,  // already in that private channel
    L_PROMPT = 44,  // the chat's input prompt
    L_GAMES = 45,  // the games menu's heading
    L_GAME_LINE = 46,  // a line of the games menu
    L_GAME_PROMPT = 47,  // the games menu's prompt
    L_AWAY_NAME = 48,  // before each name of those off playing
    L_AWAY_AND = 49,  // before ", " and "and" in that list
    L_AWAY_MANY = 50,  // the end of that list, two names or more
    L_AWAY_ONE = 51,  // the end of that list, one name
    L_OFF_TO_PLAY = 52,  // off to a game
    L_BACK_FROM_PLAY = 53,  // back from a game
    L_NO_GAMES = 54,  // no games
    L_NOT_PRESENT = 55,  // nobody present by that name
    L_YESNO = 56,  // the kit's yes/no prompt, yes the default
    L_NOYES = 57,  // the kit's yes/no prompt, no the default
    L_MINUTES_LEFT = 58,  // the time warning, plural
    L_MINUTE_LEFT = 59,  // the time warning, singular
    L_CHANNELS = 60,  // the channel list's heading
    L_CHANNEL_LINE = 61,  // a line of the channel list
    L_CHANNEL_PROMPT = 62,  // the channel list's prompt
};

// ---- start-up and main loop (main.cpp) ------------------------------------------------------
int murmurex_main();
void read_config();  // MURMUREX.CFG -> mrx_dir, mrx_root (config.cpp)

// ---- the shared directory's layout (layout.cpp) ----------------------------------------------
// Everything the copies share lies below the shared directory mrx_root:
//   mrx_root            the main channel's directory
//   mrx_root<i>CHAN\    public channel i >= 1 (line i + 1 of CHANNELS.DAT)
//   mrx_root<u>\        the private channel of user u
// and in each channel directory, for node n:
//   ON.<n>              node n's caller is in the channel (presence.cpp)
//   GONE.<n>            node n's caller is away in a game from it
//   N<nnn>.MRX          node n's queue there, three digits at least (queue.cpp)
//   TOPIC.TXT           the channel's topic (topics.cpp)
std::string on_name(int node);
std::string gone_name(int node);
std::string queue_name(int node);
extern const char TOPIC_TXT[];
// The wildcards of a channel's ON, GONE and queue files.
extern const char ON_FILES[];
extern const char GONE_FILES[];
extern const char QUEUE_FILES[];
// A name of a channel directory read back: the node whose ON, GONE or queue
// file it is, in any case, for nodes 1 to sys_nodes.  Only the name as the
// chat writes it counts: ON.03 or N7.MRX is no node's file.
struct NodeFile {
    enum Kind { None, On, Gone, Queue };
    Kind kind = None;
    int node = 0;
};
NodeFile node_file(const std::string& name);
// The directories of public channel i and of user u's private channel
// (without a trailing backslash).
std::string public_dir(int i);
std::string private_dir(unsigned user);
// "12" (a private channel) or "3CHAN" (a public one), in any case.
bool is_channel_dir_name(const std::string& name);
// The main channel's directory and every channel directory below it
// (public "<n>CHAN" and private "<n>", not links), each with a trailing
// backslash, the main channel first.
std::vector<std::string> channel_dirs();
// The private-channel rule (chat/shared_dir.h) on a channel directory with
// its trailing backslash, and the owner's user number it names (0: none).
bool is_private_dir(const std::string& dir);
unsigned private_dir_owner(const std::string& dir);
// A directory stands at the name (below the shared directory a link to one
// does not count).
bool is_directory(const std::string& dir);
// The shared directory is the door's own: no link below it is followed.
void hold_shared_dir();

// ---- queues (queue.cpp) ---------------------------------------------------------------------
void scputnmsg(int num, const char* strin);
// Delivers this node's queue in the current channel.  ChannelClosed: the
// queue held the closing marker of this private channel (its owner left);
// what came before the marker is shown, the queue is gone, and the caller,
// still in the channel, is for the one who called to move (deliver_queue).
enum class Delivered { Done, ChannelClosed };
Delivered get_me();
void printall(const char* buf);
// A string-table text whose one conversion takes the user's name (checked
// when the table was loaded), formatted with it.
std::string with_user_name(const char* fmt);
// The same, queued for the others in the current channel.
void announce(const char* fmt);
void print_to_all_nodes_except(const char* buf, int i);
// The queue file of a node in the current channel: mrx_dir + its name.
std::string queue_path(int node);
// Removes this node's queue file in a channel directory if it is empty:
// a caller who moves out leaves nothing behind there.
void drop_empty_queue(const std::string& dir);
// Makes this node's queue in the current channel, empty, where there is
// none yet, and keeps it there while the caller stays: senders find it
// under its name, and its emptying leaves it in place.  The empty queue
// kept in the channel the caller was in before goes.
void keep_own_queue();
// A node's queue file in a channel directory (with its trailing backslash).
std::string queue_path_in(const std::string& dir, int node);
// The channel-closing marker for everybody in the channel of directory
// `dir` (the owner's, who is no longer in it), those away in a game from it
// included: they meet it when they come back.
void print_closing_marker(const std::string& dir);
// Removes the queues in channel directory `dir` of the nodes that are
// neither present nor away in a game there (and any under a name of no
// node): a channel that closes keeps nothing for them.
void drop_queues_of_absent(const std::string& dir);

// ---- where the caller is (presence.cpp) -------------------------------------------------------
// A channel: its directory, with its trailing backslash, and which one it
// is: the index of a public channel in the channel table (0: the main
// channel), or PRIVATE_ROOM for a private one.
constexpr std::int16_t PRIVATE_ROOM = -1;
struct Channel {
    std::string dir;
    std::int16_t room = 0;
};
Channel main_channel();
Channel private_channel(unsigned user);
// The caller's place: the channel the caller is in, and this node's ON file
// there (empty before it is first written).  mrx_dir, cur_room_num and
// onfile show it; only the writes and moves of the ON file below change it.
extern const char (&mrx_dir)[PATH_CAP];
extern const std::int16_t& cur_room_num;
extern const char (&onfile)[ONFILE_CAP];
Channel here();
// The caller in channel c before an ON file is written there (the start-up
// in the main channel; a test's set-up anywhere).
void start_in(const Channel& c);
// Moves this node's ON file into channel `to`, and the caller with it; an
// ON file of this node already there is a leftover of an earlier visit and
// is replaced, and one that has vanished from here (removed by a clean-up
// of leftovers) is written fresh there.  NoChannel: a channel being
// `entering`ed has no directory (it is gone, or a link stands at its name),
// and the caller stays.  Any other failure ends the visit; while the visit
// is already ending it is reported instead (Failed), and the caller stays.
enum class Moved { Yes, NoChannel, Failed };
Moved move_to(const Channel& to, bool entering = false);

// ---- presence files (presence.cpp) --------------------------------------------------------------
// Writes this node's ON file in the current channel and notes it in onfile.
void create_onfile();
void create_gonefile();
// The caller away in a game from the current channel: the GONE file written
// (its error, when it cannot be written whole: the caller stays, nothing of
// it left), then the ON file removed.
host::Err away_for_game();
// Back from the game: the ON file written again, then the GONE file
// removed (on a disk too full for both, the GONE file makes room first).
void back_from_game();
void delete_onfile();
void delete_gonefile();
// The delete-if-present rule: wait (bounded, half a second) while the file
// is read-only, then delete it; failures are not reported, but for a file
// that stays read-only: the sysop hears of it once, and it is not waited
// for again.
void delete_if_present(const char* path);
// Removes a file that other nodes append to (a queue), holding it
// exclusively meanwhile: a sender waiting for it makes a fresh one instead
// of appending to the removed file.
void drop_queue_file(const std::string& path);
void forget_readonly_files();  // (tests)
// The ON file of the node in the current channel, or in channel directory
// `dir`: its caller is in that channel.
int in_telecon(int node);
int in_telecon(std::string_view dir, int node);
// A GONE file of the node there: away in a game from that channel.
bool away_in_game(int node);
bool away_in_game(std::string_view dir, int node);
// While one lives, in_telecon, away_in_game and alone answer for mrx_dir
// from one listing of the directory taken when it was made, instead of a
// look-up of each node's file: a scan over all nodes (a text said to the
// channel, the list of who is here) costs one reading of the directory.
class PresenceListing {
public:
    PresenceListing();
    ~PresenceListing();
    PresenceListing(const PresenceListing&) = delete;
    PresenceListing& operator=(const PresenceListing&) = delete;

private:
    bool owner_ = false;
};
std::optional<std::string> who_is_on_node(int node);
std::optional<std::string> who_is_on_node(std::string_view dir, int node);
// The first user in the channel whose name holds the piece (lowered here,
// in place).
std::optional<std::string> full_name(char* pattern);
int user_in_telecon(const char* name, int mode);
int alone();
// A node's ON and GONE files in the current channel: mrx_dir + the name.
std::string on_path(int node);
std::string gone_path(int node);
// Lines 1 and 2 of a node's ON file in the current channel, trimmed: the
// user's name and level; none when it cannot be opened.
struct Presence {
    std::string name;
    std::string level;
};
std::optional<Presence> read_presence(int node);
// This node's queue, ON and GONE files in every channel directory; with
// `presence` false only the queue files.
void drop_own_files(bool presence);
// The same for another node, whose door has gone without its leave
// procedure (the kit found its record stale).
void drop_node_files(int node, bool presence);
// The caller's private-channel directory `dir` (with its trailing
// backslash) as an earlier visit left it: the presence and queue files of
// nodes that are not in the chat now are removed; a guest who is still
// inside (the owner left and came back before the guest saw the channel
// close) keeps its files and goes on.
void clear_private_leftovers(const std::string& dir);

// ---- channels (channels.cpp) --------------------------------------------------------------------
void load_channels();  // CHANNELS.DAT into the channel table, at start-up
void list_channels();  // "j" alone
void goto_public(int k);
void goto_private(char* pattern);
// What goto_main does beside the move back to the main channel.
struct MainMove {
    bool print_boot_msg = false;  // l32: the private channel's owner left
    bool print_header = false;  // where the caller is now: l11, the topic, who is here
    bool del_priv_dir = false;  // the private channel's directory removed, once nobody is in it
};
// The move of a member whose private channel its owner closed.
constexpr MainMove OWNER_LEFT{true, true, true};
void goto_main(MainMove how = {});
// goto_main that tells whether the ON file reached the main channel.  A
// failed move ends the visit (fail_session); only while the session is
// already ending is it reported instead, with false returned and the
// caller's place left as it was.
bool goto_main_checked(MainMove how = {});
// This node's queue delivered (get_me), and a channel that its owner closed
// left for the main channel (OWNER_LEFT), which the caller is shown in the
// same write as what was queued before the marker.
void deliver_queue();
void whosin_cur_room();
// Public channel i of the table, as the caller is in it.
Channel public_channel(int i);
bool in_private_channel();  // the private-channel rule on mrx_dir
unsigned private_owner();  // owner's user number (private channel only)

// ---- topics (topics.cpp) ----------------------------------------------------------------------------
void print_topic(const char* prefix);
void change_topic();
void delete_topic();

// ---- ROOMS.LST (rooms.cpp) ---------------------------------------------------------------------------
void add_to_rooms_lst();  // the caller into ROOMS.LST, at start-up
// ROOMS.LST's full path, noted when the start-up adds the caller, so that a
// leave procedure started from a game's directory still finds the file in
// the home directory; empty: the bare name in the current directory.
extern char rooms_lst[PATH_CAP];
// ROOMS.LST by the full path noted at start-up (by its bare name before).
const char* rooms_file();
void removefrom_rooms_lst();
// This caller's line is in ROOMS.LST (set by the start-up, cleared by the
// leave procedure once it has taken the line out again).
extern bool rooms_listed;
// The first user in ROOMS.LST whose lowered name holds the piece.
std::optional<std::string> full_name2(const char* pattern);

// ---- text (text.cpp) -----------------------------------------------------------------------------------
// Breaks a line into screen lines at blanks, in place; `cap` is the
// buffer's size (at least strlen + 5).
char* rollover(char* str, std::size_t cap);
void space(int n);
// Sends CR LF to the caller.
void crlf();
// The text with its ASCII letters lowered, for a search by a piece of a
// name; names are compared with the kit's eq_nocase and eq_nocase_n
// (sdk/ascii.h).
std::string lowered(const std::string& s);

// ---- actions (actions.cpp) ------------------------------------------------------------------------------
void get_actions();

// ---- strings (strings.cpp) -------------------------------------------------------------------------------
void get_strings();
void free_strings();
// Shows a string-table text used as a format (its conversions were checked
// when the table was loaded) with its arguments.
int lprintf(const char* fmt, ...);
// The built-in text of slot n (nullptr for l63 .. l80).
const char* builtin_string(int n);
// The argument signature of slot n for the format checker ("s", "ss",
// "i", "is", "" for no arguments), or nullptr when the slot is plain text.
const char* string_signature(int n);

// ---- games (games.cpp) -----------------------------------------------------------------------------------
void load_games();
int play_games();

// ---- sysop copies (sysop.cpp) ------------------------------------------------------------------------------
void print_to_ops(const char* text, const char* name);

// ---- command interpreter (commands.cpp) -----------------------------------------------------------------------
void send_me();
// The pace of the lines a caller sends: a burst of TALK_BURST, then one
// every TALK_INTERVAL_MS; faster senders are slowed.
constexpr unsigned TALK_BURST = 5;
constexpr unsigned TALK_INTERVAL_MS = 1000;
extern Pace talk_pace;

// ---- format checking (fmtcheck.cpp) -------------------------------------------------------------------------
// True when the printf conversions of fmt take the arguments of sig, in
// order, or the first of them: 's' a text, 'i' an int.  "%%" is an
// ordinary percent sign.
bool format_fits(const char* fmt, const char* sig);

// ---- leaving (leave.cpp) ------------------------------------------------------------------------------------
// The leave procedure, which the chat hands the kit as its leaving routine
// (door_kit): the kit runs it before it ends the session, and so does
// every fatal failure (the kit's fail_session, out_of_memory below).
void cleanup();
// Out of memory in the middle of a listing: the text to the caller, the
// sysop's line, the end of the session with exit code 2.
[[noreturn]] inline void out_of_memory(const char* text)
{
    bputs(text);
    sysop_note("out of memory listing the channel", "", 0);
    end_session(2);
}
