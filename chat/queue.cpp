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
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "chat/murmurex.h"
#include "platform/host.h"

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

// The queue this node found empty on its last pass.  An empty queue goes
// only when a pass finds it empty a second time: one seen empty for the
// first time may just have been created by a sender that has not written
// yet, and taking it away under the sender would cost the sender a retry.
// A queue that stays in place also keeps its watch (a new file would have
// to be noticed in the directory, among the other nodes' queues).
std::string seen_empty;

// Whether the marker stands anywhere in the bytes of the open queue from
// `from` on (the part beyond what one delivery takes), read in small pieces
// that overlap by the marker's length less one.
// Moves the handle's offset to `at`.
bool seek_to(int h, long at)
{
    const host::Result<long> r = host::sys().seek(h, at, 0);
    return r && *r == at;
}

bool marker_beyond(int h, long from, long length)
{
    constexpr long PIECE = 4096;
    const long overlap = static_cast<long>(marker().size()) - 1;
    char piece[PIECE];
    for (long at = from > overlap ? from - overlap : 0; at < length; at += PIECE - overlap) {
        long want = length - at < PIECE ? length - at : PIECE;
        if (!seek_to(h, at)) return false;
        const host::Result<long> n = host::sys().read(h, piece, static_cast<std::size_t>(want));
        if (!n || *n == 0) return false;
        if (std::string_view(piece, static_cast<std::size_t>(*n)).find(marker()) != std::string_view::npos) return true;
        if (at + *n >= length) break;
    }
    return false;
}

// How much of a queue longer than one delivery is shown now: up to the last
// line end in the part read, so that lines and Ctrl-A pairs stay whole.
long whole_part(const char* text, long got)
{
    for (long i = got; i > 0; --i)
        if (text[i - 1] == '\n') return i;
    return text[got - 1] == '\1' && got > 1 ? got - 1 : got;
}

// Moves the bytes after the delivered part to the front and cuts the file
// behind them: what was not shown waits for the next pass.
bool keep_rest(int h, long taken, long length)
{
    char piece[4096];
    for (long at = taken; at < length;) {
        if (!seek_to(h, at)) return false;
        const host::Result<long> n = host::sys().read(h, piece, sizeof piece);
        if (!n || *n == 0) return false;
        const host::Result<long> moved = host::sys().write_at(h, at - taken, piece, static_cast<std::size_t>(*n));
        if (!moved || *moved != *n) return false;
        at += *n;
    }
    return host::sys().chsize(h, length - taken) == host::OK;
}

// The nodes whose queue is at its cap: the sysop hears of it once, when the
// first text is refused, and again only after an append has succeeded.
bool full_reported[256];

bool& full_flag(int num)
{
    return full_reported[static_cast<unsigned>(num) & 0xFF];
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
    if (length && *length == 0) host::sys().remove_open(h, path);
    nclose(h);
    if (seen_empty == path) seen_empty.clear();
}

}  // namespace

void reset_queue_reports()
{
    for (bool& f : full_reported) f = false;
}

std::string queue_path_in(const std::string& dir, int node)
{
    char name[16];
    std::snprintf(name, sizeof name, "N%3.3u.MRX", static_cast<unsigned>(node));
    return dir + name;
}

std::string queue_path(int node)
{
    return queue_path_in(mrx_dir, node);
}

void drop_queue_file(const std::string& path)
{
    if (flength(path.c_str()) < 0) return;
    int h = nopen(path.c_str(), host::RDWR);
    if (h == -1) return;
    host::sys().remove_open(h, path);
    nclose(h);
}

void drop_empty_queue(const std::string& dir)
{
    std::string path = queue_path_in(dir, node_num);
    if (flength(path.c_str()) == 0) remove_empty_queue(path);
}

namespace {

// Appends a text to node num's queue in mrx_dir, whether or not the node is
// present there.
void append_queue(int num, const char* strin)
{
    std::string path = queue_path(num);
    int h = nopen(path.c_str(), host::WR | host::CREAT | host::APPEND);
    if (h == -1) {
        sprint("Couldn't open %s for append\r\n", path.c_str());
        return;
    }
    std::size_t len = std::strlen(strin);
    const host::Result<long> queued = host::sys().filelength(h);
    if (queued && static_cast<unsigned long>(*queued) + len > QUEUE_CAP) {
        nclose(h);
        if (!full_flag(num)) {
            char what[80];
            std::snprintf(what, sizeof what, "queue of node %d full (%ld bytes), texts for it not queued:", num,
                          *queued);
            sysop_note(what, path, 0);
        }
        full_flag(num) = true;
        return;
    }
    const host::Result<long> written = host::sys().write(h, strin, len);
    nclose(h);
    if (!written || *written != static_cast<long>(len)) {
        sprint("Error writing %u bytes to %s\r\n", static_cast<unsigned>(len), path.c_str());
        return;
    }
    full_flag(num) = false;
    set_message_bit(num, true);
}

}  // namespace

void scputnmsg(int num, const char* strin)
{
    if (!in_telecon(num)) return;
    append_queue(num, strin);
}

void print_closing_marker()
{
    // The GONE file is looked at before the ON file: a node coming back
    // from a game writes its ON file before it removes its GONE file, so it
    // is found in one of the two.
    for (int i = 1; i <= sys_nodes; ++i)
        if (i != node_num && (fexist(gone_path(i).c_str()) || in_telecon(i))) append_queue(i, close_marker);
}

void get_me()
{
    set_message_bit(node_num, false);
    std::string path = queue_path(node_num);
    long length = flength(path.c_str());
    if (length < 1) {
        if (length == 0 && seen_empty == path)
            remove_empty_queue(path);
        else
            seen_empty = length == 0 ? path : std::string();
        delivery_failing.succeeded();
        return;
    }
    seen_empty.clear();
    int h = nopen(path.c_str(), host::RDWR);
    if (h == -1) {
        if (delivery_failing.first_failure()) sprint("Couldn't open %s for read/write\r\n", path.c_str());
        return;
    }
    const host::Result<long> held = host::sys().filelength(h);
    length = held.value;
    if (!held || length == 0) {
        if (held) host::sys().remove_open(h, path);
        nclose(h);
        delivery_failing.succeeded();
        return;
    }
    const long take = length < DELIVERY_CAP ? length : DELIVERY_CAP;
    std::unique_ptr<char[]> text(new (std::nothrow) char[take + 1]);
    if (!text) {
        nclose(h);
        if (delivery_failing.first_failure())
            sprint("Couldn't allocate %lu bytes for %s\r\n", static_cast<unsigned long>(take + 1), path.c_str());
        return;
    }
    if (read_full(h, text.get(), take) != take) {
        nclose(h);
        if (delivery_failing.first_failure())
            sprint("Couldn't read %lu bytes from %s\r\n", static_cast<unsigned long>(length), path.c_str());
        return;
    }
    bool closing =
        std::string_view(text.get(), static_cast<std::size_t>(take)).find(marker()) != std::string_view::npos ||
        (take < length && marker_beyond(h, take, length));
    long shown = closing || take == length ? take : whole_part(text.get(), take);
    text[shown] = '\0';
    if (!closing && shown < length && !keep_rest(h, shown, length)) {
        nclose(h);
        if (delivery_failing.first_failure())
            sprint("Couldn't read %lu bytes from %s\r\n", static_cast<unsigned long>(length), path.c_str());
        return;
    }
    if (closing || shown == length) host::sys().chsize(h, 0);
    if (closing) host::sys().remove_open(h, path);
    nclose(h);
    delivery_failing.succeeded();

    OutHold hold;  // the line break and the text reach the caller in one write
    outchar('\r');
    outchar('\n');
    if (closing) {
        text.reset();
        goto_main(1, 1, 1);
    } else {
        bputs(text.get());
    }
    dots_again = 1;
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
