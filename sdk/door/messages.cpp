// Short messages between nodes: the BBS's per-user files MSGS\nnnn.MSG and
// per-node files MSGS\Nnnn.MSG in the data directory, announced by a flag in
// the receiver's NODE.DAB record.  Senders append and then raise the flag;
// readers show the whole file and empty it while they hold it open.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

constexpr int MSG_PATH_CAP = 256;
constexpr int NODE_MSG_LEN = 70;  // the line typed in the dialogue
constexpr int NODE_MSG_TEXT_CAP = 256;  // the composed message

void user_msg_path(char* path, int usernumber)
{
    std::snprintf(path, MSG_PATH_CAP, "%s", user_msg_file(usernumber).c_str());
}

void node_msg_path(char* path, int number)
{
    std::snprintf(path, MSG_PATH_CAP, "%s", node_msg_file(number).c_str());
}

enum class Take { Done, Empty, OpenFailed, AllocFailed, ReadFailed, TruncateFailed };

// What this node has shown of its message files while one is longer than a
// part.
DrainMark user_mark, node_mark;

// Takes the next part of a message file and empties what of it is shown,
// holding the file open (exclusively) from the read to the emptying, so that
// a message appended meanwhile by another node waits for the next call
// instead of being lost.  A part is at most MESSAGE_FILE_CAP bytes, whatever
// the file's length (one written by something else than these senders): a
// longer file is shown over several calls, each reading only its part.  A
// part that cannot be emptied is not shown (it would be shown again on every
// poll); it stays as it is for the next call.
Take take_messages(FilePart& part)
{
    switch (part.status()) {
    case FilePart::Taken: break;
    case FilePart::Empty: return Take::Empty;
    case FilePart::OpenFailed: return Take::OpenFailed;
    case FilePart::AllocFailed: return Take::AllocFailed;
    case FilePart::ReadFailed: return Take::ReadFailed;
    }
    const long shown = part.whole();
    if (!part.consume(shown)) return Take::TruncateFailed;
    part.close();
    part.text()[shown] = 0;
    return Take::Done;
}

// Why a text did not reach a message file, as its sender reads it.
const char* not_sent_reason(const Appended& a)
{
    if (a.status == Appended::Full) return "too much is waiting for it";
    if (a.err == host::E_NOSPC) return "the disk is full";
    return "its message file cannot be written";
}

// Raises a flag in a node's record: the unlocked read decides whether a
// change is needed, the locked read and write-back make it.
void raise_flag(std::uint8_t number, std::uint16_t flag)
{
    node_t node;
    if (!getnodedat(number, &node, 1)) return;
    node.misc |= flag;
    putnodedat(number, node);
}

// The waiting messages that could not be taken since they last could: the
// idle pass looks on every pass and reports a file it cannot read once.
FailureEpisode user_messages, node_messages;

// False for a failure already reported in its episode.
bool reported(FailureEpisode& episode, Take taken)
{
    if (taken == Take::Done || taken == Take::Empty) {
        episode.succeeded();
        return true;
    }
    return episode.first_failure();
}

bool in_use(const node_t& node)
{
    return node.status == NS_INUSE || node.status == NS_QUIET;
}

// The sysop's line beside the text of a message file that cannot be
// opened: a message for it is lost, or waits unseen.
void message_file_failed(const char* thing, const char* path, int err)
{
    SysopLine l{thing, path, "", "", ""};
    explain_open_failure(&l, err,
                         "let the BBS keep MSGS in its data directory, where every door may create and write "
                         "files (SYSOP.DOC 10.4, 10.5)");
    sysop_say(l);
}

}  // namespace

std::string user_msg_file(int usernumber)
{
    char name[32];
    std::snprintf(name, sizeof name, "MSGS\\%4.4u.MSG", static_cast<unsigned>(usernumber));
    return data_dir + std::string(name);
}

std::string node_msg_file(int node)
{
    char name[32];
    std::snprintf(name, sizeof name, "MSGS\\N%3.3u.MSG", static_cast<unsigned>(node));
    return data_dir + std::string(name);
}

void getsmsg(int usernumber)
{
    if (!data_dir[0]) return;
    char path[MSG_PATH_CAP];
    user_msg_path(path, usernumber);
    if (flength(path) < 1) {
        user_messages.succeeded();
        return;
    }
    FilePart part(path, user_mark, static_cast<long>(MESSAGE_FILE_CAP));
    const Take taken = take_messages(part);
    if (!reported(user_messages, taken)) return;
    switch (taken) {
    case Take::Done: break;
    case Take::Empty: return;
    case Take::OpenFailed:
        bprintf("\aError opening %s for read/write access\r\n", path);
        message_file_failed("the user's message file", path, part.error());
        return;
    case Take::AllocFailed:
        bprintf("\aError allocating %u bytes of memory for %s\r\n", static_cast<unsigned>(part.size() + 1), path);
        return;
    case Take::ReadFailed:
        bprintf("\aError reading %u bytes from %s\r\n", static_cast<unsigned>(part.size()), path);
        return;
    case Take::TruncateFailed: bprintf("\aError truncating %s\r\n", path); return;
    }
    node_t node;
    if (getnodedat(node_num, &node, 0)) {
        if (node.action == 0 || node.action == 10) bputs("\r\n");
        if (node.misc & NM_UMSG) {
            if (getnodedat(node_num, &node, 1)) {
                node.misc &= ~NM_UMSG;
                putnodedat(node_num, node);
            }
        }
    }
    bputs("\r\n");
    bputs(part.text());
    dots_again = 1;
}

namespace {

// The sysop's line for a message file that a text could not reach (once per
// episode): `thing` says whose file it is, `whom` whose messages go.
void note_not_sent(const Appended& a, const char* thing, const std::string& whom, const char* path)
{
    if (a.status == Appended::Full)
        sysop_say(
            {thing, path, "",
             "full (" + std::to_string(a.length) + " bytes), messages for " + whom + " are not sent until it is read",
             ""});
    else if (a.err == host::E_NOSPC)
        sysop_say({thing, path, "", std::string(host::strerr(a.err)) + ", messages for " + whom + " are not sent",
                   "make room on the data directory's file system"});
    else if (a.status == Appended::OpenFailed)
        message_file_failed(thing, path, a.err);
    else
        sysop_say({thing, path, "", host::strerr(a.err), ""});
}

}  // namespace

void putsmsg(int usernumber, const char* strin)
{
    if (!data_dir[0]) return;
    char path[MSG_PATH_CAP];
    user_msg_path(path, usernumber);
    const Appended a = append_capped(path, strin, std::strlen(strin), MESSAGE_FILE_CAP);
    if (a.status != Appended::Done) {
        if (!a.news) return;
        if (a.status == Appended::OpenFailed)
            bprintf("\aError opening/creating %s for creat/append access\r\n", path);
        else if (a.status == Appended::WriteFailed)
            bprintf("\aError writing %u bytes to %s\r\n", static_cast<unsigned>(std::strlen(strin)), path);
        note_not_sent(a, "the user's message file", "user " + std::to_string(usernumber), path);
        return;
    }
    for (int i = 1; i <= sys_nodes; ++i) {
        const auto n = static_cast<std::uint8_t>(i);
        node_t node;
        if (!getnodedat(n, &node, 0)) continue;
        if (node.useron == usernumber && in_use(node) && !(node.misc & NM_UMSG)) raise_flag(n, NM_UMSG);
    }
}

void getnmsg()
{
    if (!data_dir[0]) return;
    node_t node;
    if (getnodedat(node_num, &node, 1)) {
        node.misc &= ~NM_NMSG;
        putnodedat(node_num, node);
    }
    getnmsg_flag_cleared();
}

// A message that arrives after the flag was cleared is in the file looked
// at now; its flag, raised again, is cleared on the next pass.
void getnmsg_flag_cleared()
{
    if (!data_dir[0]) return;
    char path[MSG_PATH_CAP];
    node_msg_path(path, node_num);
    if (flength(path) < 1) {
        node_messages.succeeded();
        return;
    }
    FilePart part(path, node_mark, static_cast<long>(MESSAGE_FILE_CAP));
    const Take taken = take_messages(part);
    if (!reported(node_messages, taken)) return;
    switch (taken) {
    case Take::Done: break;
    case Take::Empty: return;
    case Take::OpenFailed:
        sprint("Couldn't open %s for read/write\r\n", path);
        message_file_failed("the node's message file", path, part.error());
        return;
    case Take::AllocFailed: sprint("Couldn't allocate %lu bytes for %s\r\n", part.size() + 1ul, path); return;
    case Take::ReadFailed:
        sprint("Couldn't read %lu bytes from %s\r\n", static_cast<unsigned long>(part.size()), path);
        return;
    case Take::TruncateFailed: sprint("Couldn't truncate %s\r\n", path); return;
    }
    bputs("\r\n");
    bputs(part.text());
    dots_again = 1;
}

// This node's flags in NODE.DAB: its user's and its node's messages shown,
// and a stop request obeyed.
void nodesync()
{
    if (!ctrl_dir[0]) return;
    node_t node;
    if (!getnodedat(node_num, &node, 0)) return;
    if (node.misc & NM_UMSG) getsmsg(user_number);
    if (node.misc & NM_NMSG) getnmsg();
    if (node.misc & NM_INTR) end_session(0);
}

namespace {

// putnmsg, telling how it went.
Appended send_node_message(int num, const char* strin)
{
    char path[MSG_PATH_CAP];
    node_msg_path(path, num);
    const Appended a = append_capped(path, strin, std::strlen(strin), MESSAGE_FILE_CAP);
    if (a.status != Appended::Done) {
        if (!a.news) return a;
        if (a.status == Appended::OpenFailed)
            sprint("Couldn't open %s for append\r\n", path);
        else if (a.status == Appended::WriteFailed)
            sprint("Error writing %u bytes to %s\r\n", static_cast<unsigned>(std::strlen(strin)), path);
        note_not_sent(a, "the node's message file", "node " + std::to_string(num), path);
        return a;
    }
    // Node numbers fit in 8 bits; any other number has no record to flag.
    if (num < 1 || num > 255) return a;
    const auto n = static_cast<std::uint8_t>(num);
    node_t node;
    if (getnodedat(n, &node, 0) && in_use(node) && !(node.misc & NM_NMSG)) raise_flag(n, NM_NMSG);
    return a;
}

// The sender's line for a message that did not reach a node.
void tell_not_sent(int num, const Appended& a)
{
    if (a.status != Appended::Done) bprintf("\r\n\1n\1rNot delivered to node %d: %s.\r\n", num, not_sent_reason(a));
}

}  // namespace

void putnmsg(int num, const char* strin)
{
    if (!data_dir[0]) return;
    send_node_message(num, strin);
}

// Only a record read and seen not in use forgets the node: a record that
// cannot be read for the moment (NODE.DAB held by another node, a short
// file) says nothing about the node, and the caller who presses Enter at
// the prompt must not reach another node than the one remembered.
void forget_idle_lastnodemsg()
{
    if (!lastnodemsg) return;
    node_t node;
    if (getnodedat(lastnodemsg, &node, 0) && node.status != NS_INUSE) lastnodemsg = 0;
}

namespace {

// The sender as the receiver sees them; nullptr when this node's own record
// cannot be read (an anonymous user must not be named by mistake).
const char* sender_name()
{
    node_t self;
    if (!getnodedat(node_num, &self, 0)) return nullptr;
    return (self.misc & NM_ANON) ? UNKNOWN_USER : user_name;
}

const char PAGE_CANCELLED[] = "\1n\1gMessage not sent.\r\n";

// The line to send; false when the caller typed nothing (the page is
// cancelled, and the caller told so).  `after_number`: the node number
// before it was complete without an Enter, so an Enter typed for it is not
// taken for the empty message.
bool read_message_line(char* line, bool after_number)
{
    bputs("\1_\1y\1hMessage: ");
    if (getstr(line, NODE_MSG_LEN, KM_FIELD | (after_number ? KM_AFTER_NUMBER : 0)) <= 0 || !line[0]) {
        bputs(PAGE_CANCELLED);
        return false;
    }
    strip_screen_codes(line);  // the receivers' screens are theirs
    return true;
}

// A burst of PAGE_ONE_BURST messages to single nodes, then one a second:
// a caller who pastes the page dialogue is slowed like one who pastes lines,
// nothing is refused, and the sysop hears of it once per episode.
void keep_page_pace()
{
    if (unsigned wait = pace_wait(page_one_pace)) {
        if (!page_one_pace.reported) {
            char what[112];
            std::snprintf(what, sizeof what,
                          "%s on node %d sends more than %u messages to single nodes at once, slowed to one a second",
                          user_name, static_cast<int>(node_num), PAGE_ONE_BURST);
            sysop_note(what, "", 0);
        }
        page_one_pace.reported = true;
        mswait(wait);
    }
    pace_take(page_one_pace);
}

void message_one_node(unsigned target, const char* sender, bool after_number)
{
    if (target == 0 || target > sys_nodes) {
        bputs(PAGE_CANCELLED);
        return;
    }
    node_t node;
    if (!getnodedat(static_cast<std::uint8_t>(target), &node, 0)) return;
    if (node.status != NS_INUSE && !user_is_sysop()) {
        bprintf("\r\n\1_\1w\1hNode %d is not in use.\r\n", static_cast<int>(target));
        return;
    }
    if (target == node_num) {
        bputs("\r\nThere's no need to send a message to yourself.\r\n");
        return;
    }
    if ((node.misc & NM_NOPAGE) && !user_is_sysop()) {
        bprintf("\r\n\1r\1h\1iDon't bug %s.\1n\r\n", (node.misc & NM_ANON) ? UNKNOWN_USER : username(node.useron));
        return;
    }
    char line[NODE_MSG_LEN + 1];
    if (!read_message_line(line, after_number)) return;
    char text[NODE_MSG_TEXT_CAP];
    std::snprintf(text, sizeof text,
                  "\a\1_\1w\1hNode %2d: \1g%s\1n\1g sent you a message:\r\n\1w\1h\1"
                  "4%s\1n\r\n",
                  node_num, sender, line);
    keep_page_pace();
    if (data_dir[0]) tell_not_sent(static_cast<int>(target), send_node_message(static_cast<int>(target), text));
}

void message_all_nodes(const char* sender)
{
    char line[NODE_MSG_LEN + 1];
    if (!read_message_line(line, false)) return;
    char text[NODE_MSG_TEXT_CAP];
    std::snprintf(text, sizeof text,
                  "\a\1_\1w\1hNode %2d: \1g%s\1n\1g sent all nodes a message:\r\n\1w\1h\1"
                  "4%s\1n\r\n",
                  node_num, sender, line);
    const bool sysop = user_is_sysop();
    for (int i = 1; i <= sys_nodes; ++i) {
        if (i == node_num) continue;
        node_t node;
        if (!getnodedat(static_cast<std::uint8_t>(i), &node, 0)) continue;
        const bool listed = node.status == NS_INUSE || (sysop && node.status == NS_QUIET);
        if (listed && (sysop || !(node.misc & NM_NOPAGE)) && data_dir[0]) tell_not_sent(i, send_node_message(i, text));
    }
}

bool in_nodemsg = false;

// What the caller typed ahead for a page that cannot go (no other node to
// send it to) goes with the page: none of it reaches the program's line.
void drop_typeahead()
{
    outbuf_flush();
    while (pushed_key() >= 0) {}
    while (host::sys().key_take(true) >= 0) {}
}

void nodemsg_dialogue();

}  // namespace

bool nodemsg_running()
{
    return in_nodemsg;
}

void hotkeys_reset()
{
    in_nodemsg = false;
}

void nodemsg()
{
    if (in_nodemsg) return;
    struct Running {
        Running() { in_nodemsg = true; }
        ~Running() { in_nodemsg = false; }
    } running;
    nodemsg_dialogue();
}

namespace {

void nodemsg_dialogue()
{
    if (!ctrl_dir[0]) return;
    if (std::strchr(user_rest, 'C')) {
        bputs("You cannot send messages.\r\n");
        return;
    }
    const char* sender = sender_name();
    wordwrap[0] = 0;
    if (!sender) return;
    forget_idle_lastnodemsg();
    if (!whos_online(0)) {
        drop_typeahead();
        return;
    }
    bprintf("\r\n\1n\1gNumber of node to send message to, \1w\1hA\1n\1gll, or \1w\1hQ\1n\1guit [%u]: \1w\1h",
            lastnodemsg);
    char keys[] = "QA";
    const int answer = getkeys(keys, sys_nodes);
    if (answer == 'Q') {
        bputs(PAGE_CANCELLED);
        return;
    }
    if (answer == 'A') {
        // Refused before the caller types a message that could not go.
        if (unsigned wait = pace_wait(page_all_pace)) {
            if (!page_all_pace.reported) {
                char what[112];
                std::snprintf(what, sizeof what,
                              "%s on node %d sends more than %u messages to all nodes at once, refused", user_name,
                              static_cast<int>(node_num), PAGE_ALL_BURST);
                sysop_note(what, "", 0);
            }
            page_all_pace.reported = true;
            bprintf("\r\n\1n\1gYou can send a message to all nodes again in \1h%u\1n\1g seconds.\r\n",
                    (wait + 999) / 1000);
            return;
        }
        pace_take(page_all_pace);
        message_all_nodes(sender);
        return;
    }
    unsigned target = lastnodemsg;
    bool completed = false;  // the number was complete without an Enter
    if (answer & 0x8000) {
        target = static_cast<unsigned>(answer & 0x7fff);
        lastnodemsg = static_cast<std::uint8_t>(target);
        completed = target * 10 > sys_nodes;
    }
    message_one_node(target, sender, completed);
}

}  // namespace
