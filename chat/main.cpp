// Start-up and main loop of the chat: the node directory from KBBSNODE,
// the BBS's drop files, the shared directory, the tables, the caller's ON
// file and greeting, then the loop that hands each typed line to send_me and
// polls the queues and the clock between lines.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

#define MSG_SHARED_OPEN "The shared directory %s may be written by other accounts; the chat cannot start.\r\n"

constexpr int WARN_FROM = 360;  // remaining seconds below which warnings are due
constexpr unsigned FIRST_TICK_MS = 1;  // the first idle pass follows the greeting this soon
constexpr std::uint32_t RECHECK_TICKS = 18;  // the shared directory's mode: about once a second
// Where no change is reported (a network file system), every tick looks at
// the queue, every MESSAGE_LOOK_TICKS-th at the message files too, and the
// full pass follows a change, a key, or FULL_PASS_TICKS (about 10 s)
// without one: what a look cannot see (a name made in another case, a
// directory put in the place of another) waits that long at most.
constexpr std::uint32_t MESSAGE_LOOK_TICKS = 8;
constexpr std::uint32_t FULL_PASS_TICKS = 182;

// KBBSNODE into node_dir, with a trailing backslash.  Returns -1 when done,
// else the exit code: 0 when it is not set, 1 when it does not fit.
int set_node_dir()
{
    const char* env = std::getenv("KBBSNODE");
    if (!env) {
        sprint("\nKBBSNODE environment variable must be set\n");
        return 0;
    }
    std::size_t n = std::strlen(env);
    // A host path may end in its own separator: nothing is added to it.
    bool needs_bs = n == 0 || (env[n - 1] != '\\' && env[n - 1] != '/');
    if (n + (needs_bs ? 1 : 0) >= sizeof node_dir) {
        sprint("\nKBBSNODE environment variable is too long\n");
        return 1;
    }
    std::snprintf(node_dir, sizeof node_dir, "%s%s", env, needs_bs ? "\\" : "");
    return -1;
}

// The caller's private-channel directory, cleared of what an earlier
// visit's channel left there when it is there already.
void open_private_dir()
{
    const std::string dir = private_dir(user_number);
    if (host::sys().mkdir(dir) == host::OK) return;
    clear_private_leftovers(dir + "\\");
}

// The shared directory must be there for the door to write its files in,
// and every copy trusts what it finds there, so nobody but the door's own
// account (or root) may be able to write there.  Writable by the group
// stays allowed, for a BBS that runs its nodes under several accounts of
// one group.  Each refusal names the directory, why and what to do; the
// caller reads what the first file written there would have told.
// A mode as the sysop's chmod takes it ("2770").
std::string mode_text(unsigned mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

void check_shared_dir()
{
    std::string dir(mrx_root, std::strlen(mrx_root) - 1);
    host::Host& h = host::sys();
    const std::string me = "the door's account (uid " + std::to_string(h.user_id()) + ")";
    SysopLine line{"the shared directory", mrx_root, "named on line 4 of MURMUREX.CFG", "", ""};
    auto fi = h.stat(dir);
    host::Err refused = fi ? host::OK : fi.err;
    if (fi && !fi->is_dir) refused = host::E_NOTDIR;
    if (refused != host::OK) {
        explain_open_failure(&line, refused,
                             "create it, mode 2770, owned by " + me +
                                 " or by root with the nodes' group "
                                 "(SYSOP.DOC 10.5)");
        if (refused == host::E_NOTDIR) line.fix = "choose a directory with MCONFIG.EXE (SYSOP.DOC 3)";
    } else if (fi->owner != h.user_id() && fi->owner != 0) {
        line.reason = "it belongs to the account uid " + std::to_string(fi->owner) + ", neither " + me + " nor root";
        line.fix = "give it to the door's account, or to root with the nodes' group (SYSOP.DOC 10.5, 12.3)";
    } else if (fi->mode & 0002) {
        line.reason = "every account may write to it (mode " + mode_text(fi->mode) + ")";
        line.fix = "take the others' write permission away (chmod o-w), mode 2770 (SYSOP.DOC 12.3)";
    } else if ((refused = h.may_write_in(dir)) != host::OK) {
        line.reason = me + " may not create files in it";
        line.fix = "give it to that account, or to root with the nodes' group, mode 2770 (SYSOP.DOC 10.5)";
    } else {
        // What the door creates there is its own and its group's; the names
        // of the files still tell another account who is in the chat.
        if (fi->mode & 0005) {
            line.reason = "other accounts may read it (mode " + mode_text(fi->mode) +
                ") and see by the names of its files who is in the chat, though not what is said";
            line.fix = "take their permissions away (chmod o-rwx), mode 2770 (SYSOP.DOC 12.3)";
            sysop_say(line);
        }
        return;
    }
    if (refused != host::OK) {
        outbuf_flush();
        h.perror_text("Error", refused);
    } else
        bprintf(MSG_SHARED_OPEN, mrx_root);
    sysop_say(line);
    kit_exit(1);
}

// The shared directory's mode looked at again while the caller is in, at
// most once a second (a status call): a sysop who opens it to other
// accounts after the start hears of it once, until it is closed again.  No
// link swapped in there can redirect the door (every name below it is
// reached through held directories, none following a link), but another
// account could plant texts and presence files.
void recheck_shared_dir(std::uint32_t* next_tick, bool* reported)
{
    const std::uint32_t now = host::sys().ticks();
    if (static_cast<std::int32_t>(now - *next_tick) < 0) return;
    *next_tick = now + RECHECK_TICKS;
    auto fi = host::sys().stat(std::string(mrx_root, std::strlen(mrx_root) - 1));
    const bool open = fi && fi->is_dir && (fi->mode & 0002);
    if (open && !*reported)
        sysop_say({"the shared directory", mrx_root, "named on line 4 of MURMUREX.CFG",
                   "every account may write to it since the start (mode " + mode_text(fi->mode) +
                       ") and could leave texts in the channels",
                   "take the others' write permission away (chmod o-w), mode 2770 (SYSOP.DOC 12.3)"});
    *reported = open;
}

// What the visit of a node whose door has gone left in the channels: its
// queue, ON and GONE files, so that nobody sees that caller any more.
void clear_gone_node(int node)
{
    drop_node_files(node, true);
}

void greet()
{
    crlf();
    lprintf(l[L_WELCOME]);
    lprintf(l[L_WELCOME_LINE]);
    lprintf(l[L_IN_PUBLIC], channel[cur_room_num] ? channel[cur_room_num]->name : "");
    print_topic(l[L_TOPIC]);
    {
        PresenceListing listed;  // one reading of the channel for both
        announce(l[L_ENTERED]);
        whosin_cur_room();
    }
    lprintf(l[L_HELP_HINT]);
}

// Remaining seconds as the BBS counts them: 16-bit arithmetic on the low
// halves of the two times.
std::int16_t seconds_left()
{
    auto now = static_cast<std::uint16_t>(host::sys().now());
    auto start = static_cast<std::uint16_t>(starttime);
    auto used = static_cast<std::uint16_t>(now - start);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(timeleft - used));
}

void warn(const char* fmt, const char* minutes, int* warned)
{
    if (*warned) return;
    crlf();
    lprintf(fmt, minutes);
    bputs(l[L_PROMPT]);
    *warned = 1;
}

// The time-left check of an idle pass: warnings at five to one minutes
// left, each shown once, and the end of the session when time is up.
void time_left_check(int* warned)
{
    if (time_unlimited()) return;
    std::int16_t t = seconds_left();
    if (t >= WARN_FROM) return;
    switch (t) {
    case 300: warn(l[L_MINUTES_LEFT], "5", warned); break;
    case 240: warn(l[L_MINUTES_LEFT], "4", warned); break;
    case 180: warn(l[L_MINUTES_LEFT], "3", warned); break;
    case 120: warn(l[L_MINUTES_LEFT], "2", warned); break;
    case 60: warn(l[L_MINUTE_LEFT], "1", warned); break;
    case -1: checktimeleft(); break;
    default: *warned = 0; break;
    }
}

// The wall-clock second at which the time-left check next shows a warning,
// ends the session or forgets a warning given (so that the next one can
// come); 0 when nothing of it is due any more.
host::seconds_t next_time_duty(int warned)
{
    if (user_level >= sysop_level || std::strchr(user_exempt, 'T')) return 0;
    static const int due_at[] = {300, 240, 180, 120, 60, -1};
    const int t = seconds_left();
    int target = t - 1;  // a warning given is forgotten a second later
    if (!warned || t >= WARN_FROM) {
        target = INT_MIN;
        for (int v : due_at)
            if (v <= t && v > target) target = v;
        if (target == INT_MIN) return 0;
    }
    return host::sys().now() + (t - target);
}

// The files whose change the idle pass waits for follow the caller from
// channel to channel: this node's queue in the current channel (kept there
// from the arrival on) and its node and user message files.
void follow_channel(std::string* watched_dir)
{
    if (*watched_dir == mrx_dir) return;
    *watched_dir = mrx_dir;
    keep_own_queue();
    std::vector<std::string> files{queue_path(node_num)};
    if (data_dir[0]) {
        files.push_back(node_msg_file(node_num));
        files.push_back(user_msg_file(user_number));
    }
    host::sys().watch_files(files);
}

void main_loop()
{
    int warned = 0;
    // The pass before was woken by the clock and found nothing, or by a
    // change and showed what others queued in the channel: the next wait may
    // sleep until something changes or falls due (a sender sets the
    // receiver's message bit before its close of the queue wakes it).  After
    // a pass woken by a key, or that showed a message of the BBS, the next
    // one comes at the cadence, so that what the others did just after
    // their change (a node-record bit) is seen as soon as before.
    bool quiet = false;
    std::string watched_dir;
    std::uint32_t recheck_at = host::sys().ticks() + RECHECK_TICKS;
    bool opened_reported = false;
    std::uint32_t looks = 0;
    std::uint32_t full_pass_tick = host::sys().ticks();
    while (!done) {
        follow_channel(&watched_dir);
        // Where every change of the watched files is reported, a pass waits
        // once, for both ticks of the cadence or until something changes:
        // a delivery and its prompt come in one wake-up.  Elsewhere each
        // tick looks at the files at the least cost (a request or two to a
        // file server), and the full pass follows only what the look finds.
        const bool notified = host::sys().notify_reliable();
        // No line is being typed: a cursor or editing key edits nothing and
        // starts nothing (cursor down, an Enter in a line, shows no "where
        // am I" here).  Any other key begins the line.
        int tempkey = inkey_whole_poll(0);
        if (tempkey >= KEY_EXTENDED) continue;
        if (tempkey) {
            ungetkey_whole(tempkey);
            send_me();
            dots_again = 1;
            continue;
        }
        // The caller sits idle at the prompt: the screen pause counts only
        // what one delivery shows, so a quiet listener is not stopped.
        lncntr = 0;
        if (dots_again) bputs(l[L_PROMPT]);
        dots_again = 0;
        host::Wake woke = idle_wait(notified ? 100 : 50, quiet, next_time_duty(warned));
        if (!notified && woke == host::Wake::Timeout) {
            const std::uint32_t now = host::sys().ticks();
            const bool messages_too = ++looks % MESSAGE_LOOK_TICKS == 0;
            if (now - full_pass_tick < FULL_PASS_TICKS && !host::sys().watched_changed(messages_too ? SIZE_MAX : 1)) {
                time_left_check(&warned);
                continue;
            }
        }
        full_pass_tick = host::sys().ticks();
        deliver_queue();  // clears this node's message flag in NODE.DAB
        const bool queue_shown = dots_again != 0;
        dots_again = 0;
        getnmsg_flag_cleared();
        getsmsg(user_number);
        const bool message_shown = dots_again != 0;
        if (queue_shown) dots_again = 1;
        time_left_check(&warned);
        recheck_shared_dir(&recheck_at, &opened_reported);
        quiet =
            !message_shown && (woke == host::Wake::Timeout ? !queue_shown : woke == host::Wake::Change && queue_shown);
    }
    host::sys().watch_files({});
}

}  // namespace

int murmurex_main()
{
    rooms_listed = false;
    if (!drop_file_named()) {
        int code = set_node_dir();
        if (code >= 0) return code;
    }
    initdata();
    check_door_setup();
    cls();
    bprintf("\1h\1gMurmurex v1.4 \1n\1gwritten using Quaykit v%s.\r\n", quaykit_ver);
    // The home directory and the shared one are the door's own: no link
    // planted in them is followed.
    if (const host::Result<std::string> home = host::sys().fullpath(".")) host::sys().guard_directory(*home);
    read_config();
    check_shared_dir();
    hold_shared_dir();
    keep_node_data(mrx_root, clear_gone_node);
    open_private_dir();
    add_to_rooms_lst();
    rooms_listed = true;
    load_games();
    load_channels();
    get_actions();
    // Nothing of an earlier visit on this node that ended without its leave
    // procedure (a crash, a killed process) reaches this caller or stands in
    // its way: this node's queue, ON and GONE files go from every channel.
    drop_own_files(true);
    create_onfile();
    get_strings();
    greet();
    host::sys().first_tick_in(FIRST_TICK_MS);
    main_loop();
    cleanup();
    return 0;
}
