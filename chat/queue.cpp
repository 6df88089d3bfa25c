// The queue files: senders append to a node's queue in the channel's
// directory, the node's own copy empties it on every idle pass.
//
// Both sides hold the queue under an exclusive open (nopen denies all
// sharing for anything not read-only), so an append and an emptying never
// overlap.  An empty queue is removed only while the receiver holds it open
// and has seen its length 0 through that open; the host's open re-checks
// after it gets its lock that the name still refers to the file it opened,
// so a sender that was waiting for the lock creates a fresh queue instead of
// appending to the removed one.  No text is lost in between.
//
// A node keeps its queue in the channel its caller is in: made when the
// caller arrives, emptied by every delivery and left in place, so that a
// sender finds every receiver's queue under its name in the one listing of
// the channel it takes for a line, and the channel's directory changes only
// when somebody arrives or leaves, not with every line.  It goes when the
// caller leaves the channel or the chat, and when the channel closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chat/murmurex.h"
#include "platform/host.h"

const char close_marker[7] = "\x9F\x9B\x91\xAC\x87\x02";

namespace {

std::string_view marker()
{
    return {close_marker, sizeof close_marker - 1};
}

void set_message_bit(int num, bool on)
{
    node_t node;
    if (!getnodedat(static_cast<std::uint8_t>(num), &node, 1)) return;
    if (on)
        node.misc |= NM_NMSG;
    else
        node.misc &= static_cast<std::uint16_t>(~NM_NMSG);
    putnodedat(static_cast<std::uint8_t>(num), node);
}

// The queue this node keeps (made on arrival, or emptied by a delivery) in
// the channel its caller is in; empty when none.  A queue that stays in
// place also keeps its watch (a new file would have to be noticed in the
// directory, among the other nodes' queues).
std::string kept_queue;

// An empty queue this node does not keep (one left in a channel the caller
// came back to), found empty on the last pass.  Such a queue goes only when
// a pass finds it empty a second time: one seen empty for the first time
// may just have been created by a sender that has not written yet, and
// taking it away under the sender would cost the sender a retry.
std::string seen_empty;

// What this node has shown of its queue while the queue is longer than one
// delivery.
DrainMark queue_mark;

// How much of a part that does not end the queue is shown now: up to its
// last line end, and never into the first bytes of a marker that the next
// part completes.
long shown_of(FilePart& part)
{
    long shown = part.whole();
    if (part.last()) return shown;
    const std::string_view m = marker();
    for (std::size_t k = m.size() - 1; k > 0; --k) {
        if (static_cast<std::size_t>(shown) > k &&
            std::string_view(part.text() + shown - static_cast<long>(k), k) == m.substr(0, k))
            return shown - static_cast<long>(k);
    }
    return shown;
}

// This node's queue could not be read since it last could: every idle pass
// tries again, and the failure is reported once.
FailureEpisode delivery_failing;

// Removes the queue if it is still empty, holding it open meanwhile.
void remove_empty_queue(const std::string& path)
{
    int h = nopen(path.c_str(), host::RDWR);
    if (h == -1) return;
    const host::Result<long> length = host::sys().filelength(h);
    if (length && *length == 0) (void)host::sys().remove_open(h, path);  // an empty queue that stays is harmless
    nclose(h);
    if (seen_empty == path) seen_empty.clear();
    if (kept_queue == path) kept_queue.clear();
}

}  // namespace

std::string queue_path_in(const std::string& dir, int node)
{
    return dir + queue_name(node);
}

std::string queue_path(int node)
{
    return queue_path_in(mrx_dir, node);
}

void drop_empty_queue(const std::string& dir)
{
    std::string path = queue_path_in(dir, node_num);
    if (flength(path.c_str()) == 0) remove_empty_queue(path);
    if (kept_queue == path) kept_queue.clear();  // text that waits there stays for the caller's return
}

void keep_own_queue()
{
    const std::string path = queue_path(node_num);
    if (kept_queue == path) return;
    // The queue kept in the channel the caller left goes as well, whichever
    // way the caller left it, when nothing waits there.
    if (!kept_queue.empty() && flength(kept_queue.c_str()) == 0) remove_empty_queue(kept_queue);
    // Made without a word when it can be: where it cannot, the first
    // sender makes it, and says so when that fails too.
    nclose(nopen(path.c_str(), host::WR | host::CREAT));
    if (flength(path.c_str()) >= 0) kept_queue = path;
}

namespace {

// The sender's line for a text that did not reach a node, and the sysop's
// line, once per episode (the spec's texts on standard output with it).
void not_queued(std::string_view dir, int num, const std::string& path, const Appended& a, std::size_t len)
{
    const char* why = a.status == Appended::Full ? "too much is waiting for them"
        : a.err == host::E_NOSPC                 ? "the disk is full"
                                                 : "their queue cannot be written";
    const std::optional<std::string> name = who_is_on_node(dir, num);
    const std::string whom = name && !name->empty() ? *name : "node " + std::to_string(num);
    bprintf("\1n\1rNot delivered to %s: %s.\r\n", whom.c_str(), why);
    if (!a.news) return;
    SysopLine line{"the queue of node " + std::to_string(num), path, "", "", ""};
    const std::string whose = "texts for node " + std::to_string(num);
    if (a.status == Appended::Full) {
        line.reason = "full (" + std::to_string(a.length) + " bytes), " + whose + " are not queued until it is read";
        sysop_say(line);
        return;
    }
    if (a.status == Appended::OpenFailed)
        sprint("Couldn't open %s for append\r\n", path.c_str());
    else
        sprint("Error writing %u bytes to %s\r\n", static_cast<unsigned>(len), path.c_str());
    if (a.err == host::E_NOSPC) {
        line.reason = std::string(host::strerr(a.err)) + ", " + whose + " are not queued";
        line.fix = "make room on the shared directory's file system";
    } else if (a.status == Appended::OpenFailed) {
        explain_open_failure(&line, a.err, "");
    } else {
        line.reason = host::strerr(a.err);
    }
    sysop_say(line);
}

// The channel directory of the append under way, for the kit's look at the
// receiver once the text is written (a function of the node alone).
std::string appending_in;

// Whether a node is still in that channel once its text is written (its
// file looked up afresh): a node that left the channel (or the chat)
// meanwhile, after the sender saw it, gets nothing, and no queue is left
// for it.  Away in a game counts for the closing marker, which such a node
// meets when it comes back.
bool present_here(int num)
{
    return fexist((appending_in + on_name(num)).c_str()) != 0;
}
bool present_or_away(int num)
{
    return present_here(num) || fexist((appending_in + gone_name(num)).c_str());
}

// The same, and for a node that is still there its message bit set while
// the queue is still held: the close of the queue wakes the receiver, whose
// pass then finds the bit set and clears it, with no second pass for a bit
// set after it looked.
bool told_here(int num)
{
    if (!present_here(num)) return false;
    set_message_bit(num, true);
    return true;
}
bool told_here_or_away(int num)
{
    if (!present_or_away(num)) return false;
    set_message_bit(num, true);
    return true;
}

// Appends a text to node num's queue in channel directory `dir`, whether or
// not the node is present there.  The closing marker is never refused by
// the cap: a member whose queue is full still learns that the channel
// closed.
void append_queue(const std::string& dir, int num, const char* strin)
{
    std::string path = queue_path_in(dir, num);
    const bool closing = std::strcmp(strin, close_marker) == 0;
    const std::size_t len = std::strlen(strin);
    appending_in = dir;
    const Appended a =
        append_capped(path.c_str(), strin, len, closing ? 0 : QUEUE_CAP, closing ? told_here_or_away : told_here, num);
    if (a.status == Appended::Gone) return;  // dropped without a word, as for a node not here
    if (a.status != Appended::Done) not_queued(dir, num, path, a, len);
}

}  // namespace

void scputnmsg(int num, const char* strin)
{
    if (!in_telecon(num)) return;
    append_queue(mrx_dir, num, strin);
}

void drop_queues_of_absent(const std::string& dir)
{
    // A queue under a name of no node (N7.MRX) is nobody's as well.
    for (const std::string& name : host::sys().find(dir + QUEUE_FILES).value_or({})) {
        const NodeFile f = node_file(name);
        if (f.kind != NodeFile::Queue || !(in_telecon(dir, f.node) || away_in_game(dir, f.node)))
            drop_queue_file(dir + name);
    }
}

void print_closing_marker(const std::string& dir)
{
    // The GONE file is looked at before the ON file: a node coming back
    // from a game writes its ON file before it removes its GONE file, so it
    // is found in one of the two.
    for (int i = 1; i <= sys_nodes; ++i)
        if (i != node_num && (away_in_game(dir, i) || in_telecon(dir, i))) append_queue(dir, i, close_marker);
}

Delivered get_me()
{
    set_message_bit(node_num, false);
    std::string path = queue_path(node_num);
    long length = flength(path.c_str());
    if (length < 1) {
        const bool unkept_empty = length == 0 && kept_queue != path;
        if (unkept_empty && seen_empty == path)
            remove_empty_queue(path);
        else
            seen_empty = unkept_empty ? path : std::string();
        delivery_failing.succeeded();
        return Delivered::Done;
    }
    seen_empty.clear();
    FilePart part(path.c_str(), queue_mark, DELIVERY_CAP);
    switch (part.status()) {
    case FilePart::Taken: break;
    case FilePart::Empty:
        if (part.handle() >= 0 && kept_queue != path) {
            const host::Result<long> held = host::sys().filelength(part.handle());
            if (held && *held == 0) (void)host::sys().remove_open(part.handle(), path);  // empty: harmless if it stays
        }
        delivery_failing.succeeded();
        return Delivered::Done;
    case FilePart::OpenFailed:
        if (delivery_failing.first_failure()) sprint("Couldn't open %s for read/write\r\n", path.c_str());
        return Delivered::Done;
    case FilePart::AllocFailed:
        if (delivery_failing.first_failure())
            sprint("Couldn't allocate %lu bytes for %s\r\n", static_cast<unsigned long>(part.size() + 1), path.c_str());
        return Delivered::Done;
    case FilePart::ReadFailed:
        if (delivery_failing.first_failure())
            sprint("Couldn't read %lu bytes from %s\r\n", static_cast<unsigned long>(part.size()), path.c_str());
        return Delivered::Done;
    }
    // What was queued before the marker is shown, then the caller leaves the
    // channel; what came after it is for a channel that is closed.
    const std::size_t at = std::string_view(part.text(), static_cast<std::size_t>(part.size())).find(marker());
    const bool closing = at != std::string_view::npos;
    const long shown = closing ? static_cast<long>(at) : shown_of(part);
    if (!part.consume(shown, closing)) {
        if (delivery_failing.first_failure()) sprint("Couldn't truncate %s\r\n", path.c_str());
        return Delivered::Done;
    }
    if (closing) {
        (void)host::sys().remove_open(part.handle(), path);  // emptied just above: harmless if it stays
        kept_queue.clear();
    } else if (part.last()) {
        kept_queue = path;  // emptied: it stays for the next line
    }
    part.close();
    delivery_failing.succeeded();
    part.text()[shown] = '\0';

    OutHold hold;  // the line break and the text reach the caller in one write
    outchar('\r');
    outchar('\n');
    bputs(part.text());
    dots_again = 1;
    return closing ? Delivered::ChannelClosed : Delivered::Done;
}

void printall(const char* buf)
{
    PresenceListing present;
    for (int i = 1; i <= sys_nodes; ++i)
        if (i != node_num && in_telecon(i)) scputnmsg(i, buf);
}

std::string with_user_name(const char* fmt)
{
    char buf[STRING_CAP + USER_NAME_CAP];
    std::snprintf(buf, sizeof buf, fmt, user_name);
    return buf;
}

void announce(const char* fmt)
{
    printall(with_user_name(fmt).c_str());
}

void print_to_all_nodes_except(const char* buf, int i)
{
    PresenceListing present;
    for (int j = 1; j <= sys_nodes; ++j)
        if (j != node_num && j != i && in_telecon(j)) scputnmsg(j, buf);
}
