// Channels: the table of public channels from CHANNELS.DAT, the moves
// between channels (this node's ON file renamed into the new channel's
// directory) and the sentences about who is here.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

const char CHANNELS_DAT[] = "CHANNELS.DAT";

std::string with_backslash(const char* dir)
{
    std::string s = dir;
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

void show_header()
{
    lprintf(l[L_IN_PUBLIC], channel[0] ? channel[0]->name : "");
    print_topic(l[L_TOPIC]);
    whosin_cur_room();
}

// ---- the channel table ------------------------------------------------------------

// Without the main channel the chat cannot go on: the text on the standard
// error stream, the leave procedure, exit code 2.
[[noreturn]] void no_memory_for_main()
{
    static const char text[] = "Error: Out Of Memory";
    outbuf_flush();
    host::sys().caller_write(text, sizeof text - 1);
    sysop_note("out of memory for the main channel", "", 0);
    end_session(2);
}

void add_main_only(bool create_file)
{
    channel_s* c = new (std::nothrow) channel_s{};
    if (!c) no_memory_for_main();
    std::snprintf(c->dir, sizeof c->dir, "%s", mrx_root);
    std::snprintf(c->name, sizeof c->name, "Main");
    channel[0] = c;
    num_of_rooms = 1;
    if (!create_file) return;
    int h = nopen(CHANNELS_DAT, host::WR | host::CREAT);
    if (h >= 0) {
        (void)host::sys().write(h, "Main\n", 5);  // the built-in channel serves whatever the file got
        nclose(h);
    }
}

// A public channel whose directory is missing or cannot be written is
// refused to the callers who choose it ("No such channel."); the sysop is
// told at the start of each visit.
void check_channel_dir(const channel_s& c, int line, host::Err made)
{
    host::Host& h = host::sys();
    auto fi = h.stat(c.dir);
    std::string reason;
    const std::string me = "the door's account (uid " + std::to_string(h.user_id()) + ")";
    if (!fi)
        reason = std::string("cannot be created: ") + host::strerr(made != host::OK ? made : fi.err);
    else if (!fi->is_dir)
        reason = "something else than a directory has its name";
    else if (h.may_write_in(c.dir) != host::OK)
        reason = me + " may not create files in it";
    else
        return;
    sysop_say({"the channel directory", c.dir,
               "of the channel " + std::string(c.name) + " on line " + std::to_string(line + 1) + " of CHANNELS.DAT",
               reason,
               "callers who choose the channel are told \"No such channel.\"; let " + me +
                   " create and write it below the shared directory (SYSOP.DOC 10.5)"});
}

}  // namespace

void load_channels()
{
    if (!fexist(CHANNELS_DAT)) {
        add_main_only(true);
        return;
    }
    int h = nopen(CHANNELS_DAT, host::RD);
    if (h < 0) {  // there but unreadable: the main channel alone, the file kept
        add_main_only(false);
        return;
    }
    Stream in(h);
    int i = 0;
    host::Err made = host::OK;
    do {
        if (i == MAX_CHANNELS) break;  // lines beyond the table are ignored
        channel_s* c = new (std::nothrow) channel_s{};
        if (!c) break;
        channel[i] = c;
        in.gets(c->name, sizeof c->name);
        if (i == 0) {
            std::snprintf(c->dir, sizeof c->dir, "%s", mrx_dir);
        } else {
            std::snprintf(c->dir, sizeof c->dir, "%s", public_dir(i).c_str());
            made = host::sys().mkdir(c->dir);  // normally there already
        }
        truncsp(c->name);
        truncsp(c->dir);
        if (i > 0) check_channel_dir(*c, i, made);
        ++i;
    } while (!in.eof());
    in.close();
    num_of_rooms = static_cast<std::int16_t>(i);
    if (num_of_rooms == 0)  // not even the main channel
        no_memory_for_main();
}

// ---- the private-channel rule -------------------------------------------------------

bool in_private_channel()
{
    return is_private_dir(mrx_dir);
}

unsigned private_owner()
{
    return private_dir_owner(mrx_dir);
}

// ---- moves ----------------------------------------------------------------------------

Channel public_channel(int i)
{
    return {with_backslash(channel[i]->dir), static_cast<std::int16_t>(i)};
}

void list_channels()
{
    bputs(l[L_CHANNELS]);
    crlf();
    int n = 0;
    while (n < num_of_rooms && channel[n] && channel[n]->name[0] && channel[n]->dir[0]) {
        lprintf(l[L_CHANNEL_LINE], n + 1, channel[n]->name);
        ++n;
    }
    crlf();
    bputs(l[L_CHANNEL_PROMPT]);
    int k = getnum(n);
    if (k >= 1 && k <= n) goto_public(k);
}

void goto_public(int k)
{
    if (k < 1 || k > num_of_rooms || !channel[k - 1]) return;
    if (k - 1 == cur_room_num) {
        lprintf(l[L_IN_PUBLIC], channel[k - 1]->name);
        print_topic(l[L_TOPIC]);
        whosin_cur_room();
        return;
    }
    if (k > 1) {  // a channel directory removed by hand is made again; a link is not entered
        std::string dir = channel[k - 1]->dir;
        if (!is_directory(dir)) (void)host::sys().mkdir(dir);  // looked at just below
        if (!is_directory(dir)) {
            lprintf(l[L_NO_SUCH_CHANNEL]);
            return;
        }
    }
    announce(l[L_LEFT_CHANNEL]);
    goto_main();
    if (k > 1) {
        const Moved moved = move_to(public_channel(k - 1), true);
        if (moved == Moved::NoChannel) lprintf(l[L_NO_SUCH_CHANNEL]);
        if (moved != Moved::Yes) return;  // still in the main channel
    }
    lprintf(l[L_IN_PUBLIC], channel[cur_room_num]->name);
    print_topic(l[L_TOPIC]);
    whosin_cur_room();
    announce(l[L_ENTERED_CHANNEL]);
}

void goto_private(char* pattern)
{
    std::optional<std::string> owner = full_name2(pattern);
    unsigned number = owner ? usernumber(owner->c_str()) : 0;
    if (number == 0) {  // nobody, or a name the BBS does not know
        lprintf(l[L_NO_SUCH_CHANNEL]);
        return;
    }
    if (in_private_channel() && private_owner() == number) {
        if (number == user_number)
            lprintf(l[L_ALREADY_OWN_PRIVATE]);
        else
            lprintf(l[L_ALREADY_PRIVATE], username(static_cast<int>(number)));
        return;
    }
    // An owner listed in ROOMS.LST whose directory is gone (a crashed
    // door, a shared directory emptied by a reboot) has no channel to join.
    if (!is_directory(private_dir(number))) {
        lprintf(l[L_NO_SUCH_CHANNEL]);
        return;
    }
    announce(l[L_LEFT_CHANNEL]);
    goto_main();
    const Moved moved = move_to(private_channel(number), true);
    if (moved == Moved::NoChannel) lprintf(l[L_NO_SUCH_CHANNEL]);
    if (moved != Moved::Yes) return;
    if (eq_nocase(owner->c_str(), user_name))
        lprintf(l[L_IN_OWN_PRIVATE]);
    else
        lprintf(l[L_IN_PRIVATE], owner->c_str());
    print_topic(l[L_TOPIC]);
    whosin_cur_room();
    announce(l[L_ENTERED_CHANNEL]);
}

bool goto_main_checked(MainMove how)
{
    if (alone() == 1) delete_topic();
    if (cur_room_num >= 0) {
        if (cur_room_num == 0) return true;
        const std::string left = mrx_dir;
        if (move_to(main_channel()) != Moved::Yes) return false;
        drop_empty_queue(left);
        if (how.print_header) show_header();
        return true;
    }
    if (in_private_channel()) {
        const unsigned owner = private_owner();
        const std::string left = mrx_dir;
        if (move_to(main_channel()) != Moved::Yes) return false;
        drop_empty_queue(left);
        if (how.del_priv_dir) (void)host::sys().rmdir(private_dir(owner));  // fails while others are in it
        if (how.print_boot_msg) lprintf(l[L_OWNER_GONE], username(static_cast<int>(owner)));
        if (how.print_header) show_header();
    }
    return true;
}

void goto_main(MainMove how)
{
    goto_main_checked(how);
}

void deliver_queue()
{
    OutHold hold;
    if (get_me() == Delivered::ChannelClosed) goto_main(OWNER_LEFT);
}

// ---- who is here ----------------------------------------------------------------------

namespace {

// "A", "A and B", "A, B and C": each name after `lead`, the joining words
// after `sep`.
std::string name_list(const std::vector<std::string>& names, const char* lead, const char* sep)
{
    std::string s = std::string(lead) + names[0];
    for (std::size_t i = 1; i + 1 < names.size(); ++i) s += std::string(sep) + ", " + lead + names[i];
    s += std::string(" ") + sep + "and " + lead + names.back();
    return s;
}

void sentence(const std::vector<std::string>& names, const char* lead, const char* sep, const char* many,
              const char* one)
{
    std::string s;
    try {
        s = names.size() == 1 ? lead + names[0] + one : name_list(names, lead, sep) + many;
    } catch (const std::bad_alloc&) {
        out_of_memory("Error: Out Of Memory [buf1 = whosin_cur_room]");
    }
    bputs(s.c_str());
    crlf();
}

}  // namespace

void whosin_cur_room()
{
    std::vector<std::string> here, playing;
    try {
        PresenceListing listed;
        for (int node = 1; node <= sys_nodes; ++node) {
            if (node == node_num) continue;
            bool present = in_telecon(node) == 1;
            bool away = away_in_game(node);
            if (!present && !away) continue;
            std::optional<std::string> name = who_is_on_node(node);
            if (!name) continue;  // moved away meanwhile
            if (present) here.push_back(*name);
            if (away) playing.push_back(*name);
        }
    } catch (const std::bad_alloc&) {
        out_of_memory("Error: Out Of Memory [s = whosin_cur_room]");
    }
    if (here.empty())
        bputs(l[L_ALONE]);
    else
        sentence(here, l[L_HERE_NAME], l[L_HERE_AND], l[L_HERE_MANY], l[L_HERE_ONE]);
    if (!playing.empty()) sentence(playing, l[L_AWAY_NAME], l[L_AWAY_AND], l[L_AWAY_MANY], l[L_AWAY_ONE]);
}
