// The command interpreter: reads the caller's line (with up to two
// continuation lines) and carries it out, in a fixed order: an action, a
// directed line or whisper, a one-letter command, else talk to the channel.
// Text typed or pasted on past the third line goes out as the lines that
// follow, the same way.  Text typed by the caller is only ever an argument
// of a format, never one.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "chat/murmurex.h"

namespace {

constexpr int LINE_CAP = 256;
constexpr int COMPOSE_CAP = 512;
constexpr int FIRST_LINE_MAX = 78;
constexpr int LAST_LINE_MAX = 79;
constexpr int FULL_NAME_CAP = 50;
constexpr int SHORTEST_PATTERN = 3;
constexpr int SHORTEST_TARGET_NAME = 4;
constexpr unsigned PACED_PASS_MS = 100;  // a slowed caller is shown the others' lines this often

const char RESTRICTED[] = "You cannot send messages.\r\n";

// The buffers of one line, cleared at every call.
struct Input {
    char line[LINE_CAP];
    char second_l[LINE_CAP];
    char third_l[LINE_CAP];
    char buf[COMPOSE_CAP];
    char buf2[COMPOSE_CAP];
    char to_user[MAX_NAME + 1];
    char fn[FULL_NAME_CAP];
    char line2[LINE_CAP];
    const char* sender;
    bool continued;  // the third line was full and the caller typed on
};

// Formats a string-table text into a composed buffer (COMPOSE_CAP bytes).
void compose(char* dst, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(dst, COMPOSE_CAP, fmt, ap);
    va_end(ap);
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool blank_or_control(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7F;
}

// ---- the sender's pace ---------------------------------------------------------------------

// A burst of TALK_BURST lines, then one a second: nobody types faster, and a
// caller pasting text cannot fill the others' queues.  The caller is slowed,
// nothing is refused; the sysop hears of it once per episode.  While the
// caller waits, what the others say is shown as on the idle passes.  False
// when the caller was moved out of the channel meanwhile (its owner left):
// the line was meant for a channel that is closed, and it goes nowhere.
bool keep_pace(const char* line)
{
    if (eq_nocase(line, "x")) return true;  // leaving is never slowed
    if (pace_wait(talk_pace)) {
        if (!talk_pace.reported) {
            char what[96];
            std::snprintf(what, sizeof what, "%s on node %d sends more than %u lines at once, slowed to one a second",
                          user_name, static_cast<int>(node_num), TALK_BURST);
            sysop_note(what, "", 0);
        }
        talk_pace.reported = true;
        const std::string here = mrx_dir;
        for (unsigned wait; (wait = pace_wait(talk_pace)) != 0;) {
            mswait(std::min(wait, PACED_PASS_MS));  // (the keys of a paste end no wait)
            deliver_queue();
            getnmsg();
            getsmsg(user_number);
        }
        if (here != mrx_dir) return false;
    }
    pace_take(talk_pace);
    return true;
}

// ---- reading --------------------------------------------------------------------------

bool anonymous()
{
    node_t node{};
    return getnodedat(node_num, &node, 0) && (node.misc & NM_ANON);
}

void append_line(char* line, const char* more)
{
    if (!more[0]) return;
    std::size_t n = std::strlen(line);
    std::snprintf(line + n, LINE_CAP - n, " %s", more);
}

// The first line, and the two it wraps into.  The third wraps too, so that
// nothing the caller types or pastes past it is lost: its carry-over begins
// the next input (continued).
void read_input(Input& in)
{
    const int mode = KM_YIELD | KM_CODES | KM_WRAP;
    getstr(in.line, FIRST_LINE_MAX, mode);
    if (!in.line[0] || !wordwrap[0]) return;
    getstr(in.second_l, FIRST_LINE_MAX, mode);
    append_line(in.line, in.second_l);
    if (!wordwrap[0]) return;
    getstr(in.third_l, LAST_LINE_MAX, mode);
    append_line(in.line, in.third_l);
    in.continued = wordwrap[0] != '\0';
}

// ---- where am I -----------------------------------------------------------------------

void where_am_i()
{
    if (in_private_channel()) {
        unsigned owner = private_owner();
        if (owner == user_number)
            lprintf(l[L_IN_OWN_PRIVATE]);
        else
            lprintf(l[L_IN_PRIVATE], username(static_cast<int>(owner)));
    } else {
        bool known = cur_room_num >= 0 && cur_room_num < num_of_rooms && channel[cur_room_num];
        lprintf(l[L_IN_PUBLIC], known ? channel[cur_room_num]->name : "");
    }
    print_topic(l[L_TOPIC]);
    whosin_cur_room();
}

// ---- directed lines and whispers ---------------------------------------------------------

void not_present(Input& in, const char* pattern)
{
    compose(in.buf, l[L_NOT_PRESENT], pattern);
    rollover(in.buf, sizeof in.buf);
    bputs(in.buf);
}

void directed(Input& in, int tonode)
{
    compose(in.buf, l[L_FROM_TO], in.sender, in.fn, in.line2);
    rollover(in.buf, sizeof in.buf);
    print_to_all_nodes_except(in.buf, tonode);
    compose(in.buf, l[L_FROM_TO_YOU], in.sender, in.line2);
    rollover(in.buf, sizeof in.buf);
    lprintf(l[L_SENT_TO], in.fn);
    if (tonode == node_num)
        bputs(in.buf);
    else
        scputnmsg(tonode, in.buf);
}

void whisper(Input& in, int tonode)
{
    compose(in.buf2, l[L_WHISPER_COPY], in.sender, in.fn, in.line2);
    compose(in.buf, l[L_WHISPER_TO_YOU], in.sender, in.line2);
    rollover(in.buf2, sizeof in.buf2);
    if (tonode == node_num) {
        lprintf(l[L_SENT_ONLY_TO], in.fn);
        rollover(in.buf, sizeof in.buf);
        bputs(in.buf);
        print_to_ops(in.buf2, in.fn);
    } else {
        print_to_ops(in.buf2, in.fn);
        lprintf(l[L_SENT_ONLY_TO], in.fn);
        rollover(in.buf, sizeof in.buf);
        scputnmsg(tonode, in.buf);
    }
}

// The message part (its blank included) to the user the pattern in
// in.to_user finds: a directed line (">") or a whisper ("/").
void deliver_addressed(Input& in, char kind, const char* message)
{
    std::optional<std::string> found = full_name(in.to_user);
    if (!found) {
        not_present(in, in.to_user);
        return;
    }
    std::snprintf(in.fn, sizeof in.fn, "%s", found->c_str());
    std::snprintf(in.line2, sizeof in.line2, "%s", message);
    int tonode = user_in_telecon(in.fn, 2);
    if (kind == '>')
        directed(in, tonode);
    else
        whisper(in, tonode);
}

// A line that begins with ">" or "/": the pattern up to the first blank
// names the addressee, the rest (its blank included) is the message.  False
// when the line addresses nobody (nothing happens).
bool address(Input& in)
{
    if (!is_letter(in.line[1])) return false;
    const char* blank = std::strchr(in.line, ' ');
    if (!blank) return false;
    auto len = static_cast<std::size_t>(blank - (in.line + 1));
    if (len < SHORTEST_PATTERN) return false;
    if (len > MAX_NAME) len = MAX_NAME;
    std::memcpy(in.to_user, in.line + 1, len);
    in.to_user[len] = '\0';
    deliver_addressed(in, in.line[0], blank);
    return true;
}

// ---- actions ------------------------------------------------------------------------------

// The first "~s~" of a text becomes the performer's pronoun.
void gender(char* text, const char* pronoun)
{
    char* at = std::strstr(text, "~s~");
    if (at) std::memcpy(at, pronoun, 3);
}

void gender_words(actions& a)
{
    const char* pronoun = nullptr;
    if (user_sex == 'm' || user_sex == 'M')
        pronoun = "him";
    else if (user_sex == 'f' || user_sex == 'F')
        pronoun = "her";
    if (!pronoun) return;
    gender(a.all, pronoun);
    gender(a.others, pronoun);
    gender(a.reciever, pronoun);
}

// An action text with its names, or as it stands when its conversions do
// not fit its slot.
std::string action_text(const char* fmt, bool literal, const char* first, const char* second = "")
{
    if (literal) return fmt;
    char out[COMPOSE_CAP];
    std::snprintf(out, sizeof out, fmt, first, second);
    return out;
}

void show_response(const actions& a)
{
    bprintf("%s\r\n", a.response);
}

// The target's texts: `others` to the channel but the target, `reciever`
// to the target (or shown here when the target is this caller).
void act_on(const actions& a, int node, const char* target)
{
    // Each text and its line end go into a queue in one append, so that no
    // other node's text falls between them.
    std::string others = action_text(a.others, a.others_literal, user_name, target) + "\r\n";
    print_to_all_nodes_except(others.c_str(), node);
    std::string recv = action_text(a.reciever, a.reciever_literal, user_name);
    if (node == node_num) {
        show_response(a);
        bprintf("%s\r\n", recv.c_str());
        return;
    }
    recv += "\r\n";
    scputnmsg(node, recv.c_str());
    show_response(a);
}

void act_alone(const actions& a)
{
    std::string all = action_text(a.all, a.all_literal, user_name) + "\r\n";
    printall(all.c_str());
    show_response(a);
}

bool all_digits(const char* s)
{
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

int node_number(const char* digits)
{
    long long n = 0;
    for (; *digits; ++digits) {
        n = n * 10 + (*digits - '0');
        if (n > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(n);
}

void act_on_node(const actions& a, const char* digits)
{
    int n = node_number(digits);
    if (n > sys_nodes) {
        lprintf(l[L_NO_SUCH_NODE], n);
        return;
    }
    std::optional<std::string> target = who_is_on_node(n);
    if (!target) {
        lprintf(l[L_NODE_NOT_HERE], n);
        return;
    }
    act_on(a, n, target->c_str());
}

void preview(const actions& a)
{
    lprintf(l[L_ACTION_ALONE_HELP], a.action_word);
    bputs("\1h\1w");
    bputs(action_text(a.all, a.all_literal, user_name).c_str());
    crlf();
    lprintf(l[L_ACTION_AT_HELP], a.action_word);
    bputs("\1h\1w");
    bputs(action_text(a.others, a.others_literal, user_name, "SysOp").c_str());
    bputs("\r\n");
}

void act_on_name(Input& in, const actions& a, char* arg)
{
    std::optional<std::string> found = full_name(arg);
    if (!found) {
        not_present(in, arg);
        return;
    }
    if (found->size() < SHORTEST_TARGET_NAME) return;
    int number = user_in_telecon(found->c_str(), 1);
    int node = user_in_telecon(found->c_str(), 2);
    if (number == 0) {
        show_response(a);
        return;
    }
    std::string target = username(number);
    act_on(a, node, target.c_str());
}

// The action whose word begins the line, if any.
actions* find_action(const char* line, std::size_t* word_len)
{
    if (blank_or_control(line[0])) return nullptr;
    std::size_t n = std::strcspn(line, " ");
    for (int i = 0; i < num_of_actions; ++i) {
        actions* a = action[i];
        if (a && std::strlen(a->action_word) == n && eq_nocase_n(a->action_word, line, n)) {
            *word_len = n;
            return a;
        }
    }
    return nullptr;
}

bool try_action(Input& in)
{
    std::size_t n = 0;
    actions* a = find_action(in.line, &n);
    if (!a) return false;
    gender_words(*a);
    char* rest = in.line + n;
    if (!*rest) {
        act_alone(*a);
        return true;
    }
    char* arg = rest + 1;
    if (static_cast<unsigned char>(*arg) <= 0x21) return true;
    if (all_digits(arg))
        act_on_node(*a, arg);
    else if (eq_nocase(arg, "HELP"))
        preview(*a);
    else
        act_on_name(in, *a, arg);
    return true;
}

// ---- the commands ---------------------------------------------------------------------------

const char HELP_ASC[] = "HELP.ASC";
const char HELP_ANS[] = "HELP.ANS";
const char ACT_HELP_ASC[] = "ACTHELP.ASC";
const char ACT_HELP_ANS[] = "ACTHELP.ANS";
constexpr int ACTION_COLUMN = 12;
constexpr int ACTIONS_PER_LINE = 6;

const char* const HELP_COMMANDS[] = {
    "\1h\1w[\1yW\1w]\1w Who's Online\r\n",
    "\1h\1w[\1yP\1w]\1w Page Someone\r\n",
    "\1h\1w[\1yA\1w]\1w Actions - List And Help\r\n",
    "\1h\1w[\1yG\1w]\1w Games!\r\n",
    "\1h\1w[\1yJ\1w]\1w Join A Public Channel.\r\n",
    "\1w\1h    Type 'J <username>' to join someone's PRIVATE channel.\r\n",
    "\1w\1h    Note: The user must be in Murmurex to join their channel!\r\n",
    "\1h\1w[\1yT\1w]\1w Topic - Change Channel Topic.\r\n",
    "\1h\1w[\1yX\1w]\1w Exit\r\n",
};

const char* const HELP_OTHER[] = {
    "\1nTo direct a message to someone use the \"\1h\1c>\1n\" character.\r\n",
    "For example, to direct a message to Oriander, type:\r\n",
    "\1h\1m>ori What's Up?\r\n",
    "\1nTo whisper (send private message) to someone use the \"\1h\1c/\1n\" character.\r\n",
    "For example, to whisper to Oriander, type:\r\n",
    "\1h\1m/ori What's Up?\r\n",
    "\r\n",
    "\1n\1rREMEMBER!\1n You ONLY need to use \1h\1wFIRST THREE\1n letters of someone's handle\r\n",
    "when used with commands like \"J\", \">\", etc...  This makes things a lot easier!\r\n",
    "Try it!\r\n",
};

const char* const ACTION_HELP[] = {
    "\1nTo do an action, just type it's name.  To direct an action to someone, type\r\n",
    "the action's name, then the user's name.  For example, to give a high five to\r\n",
    "your friend Ravenel, type \"HF RAVENEL\" or \"HF RAV\".  Instead of the user name,\r\n",
    "you can also type the node number the user is on.  To see what an action looks\r\n",
    "like to other users, type the action's name, then \"HELP\" (Ex: \"HF HELP\")\r\n",
};

std::string rule(int n)
{
    return std::string(static_cast<std::size_t>(n), '\xC4');
}

// Shows a sysop's help screen: the ANSI form to ANSI callers when there is
// one.  False when neither form applies.
bool help_file(const char* asc, const char* ans)
{
    bool ansi = user_misc & UM_ANSI;
    char path[PATH_CAP];
    if (fexist(asc))
        std::snprintf(path, sizeof path, "%s", ansi && fexist(ans) ? ans : asc);
    else if (ansi && fexist(ans))
        std::snprintf(path, sizeof path, "%s", ans);
    else
        return false;
    printfile(path);
    return true;
}

void builtin_help()
{
    bprintf("\1h\1cMurmurex Commands\r\n");
    bprintf("\1b%s\r\n", rule(17).c_str());
    crlf();
    for (const char* text : HELP_COMMANDS) bprintf("%s", text);
    crlf();
    pause();
    bprintf("\1h\1cOther cool things you can do with Murmurex\r\n");
    bprintf("\1b%s\r\n", rule(42).c_str());
    crlf();
    for (const char* text : HELP_OTHER) bprintf("%s", text);
}

void help()
{
    if (!help_file(HELP_ASC, HELP_ANS)) builtin_help();
}

void action_list()
{
    bputs("\1h\1c");
    center("List Of Actions");
    bputs("\r\n\1h\1b");
    center(rule(15).c_str());
    bputs("\r\n\r\n\1h\1w");
    for (int i = 0; i < num_of_actions; ++i) {
        const char* word = action[i] ? action[i]->action_word : "";
        bputs(word);
        space(ACTION_COLUMN - static_cast<int>(std::strlen(word)));
        bputs(" ");
        if ((i + 1) % ACTIONS_PER_LINE == 0) bputs("\r\n");
    }
    bputs("\r\n\r\n\1h\1c");
    center("Help On Actions");
    bputs("\r\n\1h\1b");
    center(rule(15).c_str());
    bputs("\r\n\r\n");
    for (const char* text : ACTION_HELP) bputs(text);
}

void actions_help()
{
    if (num_of_actions == 0) {
        lprintf(l[L_NO_ACTIONS]);
        return;
    }
    if (!help_file(ACT_HELP_ASC, ACT_HELP_ANS)) action_list();
}

void games_menu()
{
    if (fexist("GAMES.DAT"))
        play_games();
    else
        bputs(l[L_NO_GAMES]);
}

// "j" alone lists the public channels; "j" and a piece of a name joins that
// user's private channel.
void join(const char* line)
{
    if (line[1] == '\0' || blank_or_control(line[2])) {
        list_channels();
        return;
    }
    char pattern[MAX_NAME + 1];
    std::size_t n = 0;
    for (const char* p = line + 2; *p && !std::iscntrl(static_cast<unsigned char>(*p)) && n < MAX_NAME; ++p)
        pattern[n++] = *p;
    pattern[n] = '\0';
    char before_last = n >= 2 ? pattern[n - 2] : line[1];
    if (n < SHORTEST_PATTERN || blank_or_control(before_last)) return;
    goto_private(pattern);
}

void topic()
{
    print_topic(l[L_CURRENT_TOPIC]);
    crlf();
    if (!in_private_channel()) {
        if (!noyes(l[L_CHANGE_TOPIC])) change_topic();
        return;
    }
    if (private_owner() != user_number) {
        lprintf(l[L_NOT_OWN_PRIVATE]);
        lprintf(l[L_CANNOT_CHANGE_TOPIC]);
        crlf();
        return;
    }
    if (!noyes(l[L_CHANGE_TOPIC])) change_topic();
    crlf();
}

bool is_join(const char* line)
{
    return line[0] == 'j' && (line[1] == ' ' || line[1] == '\0');
}

// The one-letter commands, tested on the whole line.  The line is turned to
// lower case on the way (talk was composed before).
bool run_command(char* line)
{
    for (char* p = line; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (std::strcmp(line, "x") == 0)
        done = 1;
    else if (std::strcmp(line, "w") == 0)
        whos_online(1);
    else if (std::strcmp(line, "p") == 0)
        nodemsg();
    else if (std::strcmp(line, "?") == 0)
        help();
    else if (std::strcmp(line, "a") == 0)
        actions_help();
    else if (std::strcmp(line, "g") == 0)
        games_menu();
    else if (is_join(line))
        join(line);
    else if (std::strcmp(line, "t") == 0)
        topic();
    else
        return false;
    return true;
}

// ---- talk ------------------------------------------------------------------------------------

void talk(Input& in)
{
    PresenceListing present;  // one reading of the channel for the line: who is here, and whom it reaches
    if (alone()) {
        bputs(l[L_ALONE]);
        return;
    }
    bputs(l[L_SENT]);
    rollover(in.buf, sizeof in.buf);
    printall(in.buf);
}

// A caller who may not send messages can still leave with the exit command.
void restricted()
{
    char line[LINE_CAP] = {};
    wordwrap[0] = '\0';
    getstr(line, FIRST_LINE_MAX, KM_YIELD);
    if (eq_nocase(line, "x"))
        done = 1;
    else
        bputs(RESTRICTED);
}

// How the text that continues an input goes out: as the input went.
struct Continuation {
    char kind = 0;  // '>' or '/' to the user of `pattern`; 0: talk; 'n': nowhere
    char pattern[MAX_NAME + 1] = "";
};

// Carries the input out; says how a continuation of it goes.
Continuation carry_out(Input& in)
{
    Continuation next;
    if (actions_on && try_action(in)) return next;
    if (in.line[0] == '>' || in.line[0] == '/') {
        // What addressed nobody does not reach the channel by going on.
        next.kind = address(in) ? in.line[0] : 'n';
        std::snprintf(next.pattern, sizeof next.pattern, "%s", in.to_user);
        return next;
    }
    compose(in.buf, l[L_FROM], in.sender, in.line);
    if (run_command(in.line)) return next;
    talk(in);
    return next;
}

// The lines that follow a full third line: read at once, starting with the
// word it carried over, and sent as that input went (a whisper goes on as a
// whisper to the same user).
void go_on(Continuation how, bool continued, const char* sender)
{
    while (continued) {
        Input in{};
        in.sender = sender;
        bputs(l[L_PROMPT]);
        read_input(in);
        continued = in.continued;
        if (!in.line[0]) return;
        strip_screen_codes(in.line);
        if (!keep_pace(in.line)) return;
        if (how.kind == 'n') continue;
        if (how.kind) {
            std::snprintf(in.to_user, sizeof in.to_user, "%s", how.pattern);
            char message[LINE_CAP];
            std::snprintf(message, sizeof message, " %s", in.line);
            deliver_addressed(in, how.kind, message);
            continue;
        }
        compose(in.buf, l[L_FROM], in.sender, in.line);
        talk(in);
    }
}

}  // namespace

void send_me()
{
    Input in{};
    old_dir[0] = '\0';
    if (std::strchr(user_rest, 'C')) {
        restricted();
        return;
    }
    in.sender = anonymous() ? UNKNOWN_USER : user_name;
    wordwrap[0] = '\0';
    forget_idle_lastnodemsg();
    read_input(in);
    if (!in.line[0]) {
        where_am_i();
        return;
    }
    // Others' screens are theirs: no pause, no clearing from this caller.
    strip_screen_codes(in.line);
    if (!keep_pace(in.line)) return;
    go_on(carry_out(in), in.continued, in.sender);
}
