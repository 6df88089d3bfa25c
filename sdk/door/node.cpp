// NODE.DAB: the BBS's node status file, one 15-byte record per node, shared
// by the BBS and every door on every node.  A record is changed only between
// a locked read and its write-back.
#include <cstdint>
#include <cstring>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

// Three single bytes, four 16-bit fields and one 32-bit field make the 15: 3 + 8 + 4. decode and
// encode both rely on these offsets.
constexpr int NODE_RECORD_SIZE = 15;
// The tries follow one another with no wait between them in getnodedat's loop; the read counts as
// failed only when all of them have missed.
constexpr int NODE_READ_ATTEMPTS = 100;

// Nodes count from 1, so node 1 starts at offset 0 and node 3 at 30. Number 0 would give -15,
// which is why both callers turn it away before they use the offset.
long record_offset(std::uint8_t number)
{
    return (number - 1L) * NODE_RECORD_SIZE;
}

// The record on disk is little-endian whatever the machine's byte order.
void decode(const unsigned char* b, node_t* node)
{
    node->status = b[0];
    node->errors = b[1];
    node->action = b[2];
    node->useron = static_cast<std::uint16_t>(b[3] | b[4] << 8);
    node->connection = static_cast<std::uint16_t>(b[5] | b[6] << 8);
    node->misc = static_cast<std::uint16_t>(b[7] | b[8] << 8);
    node->aux = static_cast<std::uint16_t>(b[9] | b[10] << 8);
    node->extaux = static_cast<std::uint32_t>(b[11]) | static_cast<std::uint32_t>(b[12]) << 8 |
        static_cast<std::uint32_t>(b[13]) << 16 | static_cast<std::uint32_t>(b[14]) << 24;
}

void put16(unsigned char* b, std::uint16_t v)
{
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}

// Must mirror decode byte for byte: putnodedat compares this result with the raw bytes of the
// locked read, so a field placed differently would make an untouched record look changed and
// damage it on disk.
void encode(const node_t& node, unsigned char* b)
{
    b[0] = node.status;
    b[1] = node.errors;
    b[2] = node.action;
    put16(b + 3, node.useron);
    put16(b + 5, node.connection);
    put16(b + 7, node.misc);
    put16(b + 9, node.aux);
    const std::uint32_t x = node.extaux;
    // Low byte first: 0x01020304 is stored as 04 03 02 01 in bytes 11 to 14.
    for (int i = 0; i < 4; ++i) b[11 + i] = static_cast<unsigned char>(x >> (8 * i));
}

// The bytes of the record last read under its lock, until its write-back: a
// write-back of the same bytes changes nothing on disk and is left out (the
// lock is released all the same), which spares an idle pass two writes.
struct LockedRead {
    std::uint8_t number = 0;  // 0: none
    unsigned char bytes[NODE_RECORD_SIZE] = {};
};
// There is one slot, not one per node. A second locked read before the first write-back replaces
// the bytes, and the first record is then simply written in full.
LockedRead locked_read;

// One attempt: true when the whole record was read.  A locked attempt that
// cannot read gives its lock back, so a failed read never holds a record.
bool read_attempt(long off, unsigned char* buf, bool lockit)
{
    host::Host& h = host::sys();
    if (!lockit) return h.read_at_shared(nodefile, off, buf, NODE_RECORD_SIZE).value_or(0) == NODE_RECORD_SIZE;
    if (h.lock(nodefile, off, NODE_RECORD_SIZE) != host::OK) return false;
    // The read under one's own record lock takes no further lock.
    if (h.read_at_shared(nodefile, off, buf, NODE_RECORD_SIZE).value_or(0) == NODE_RECORD_SIZE) return true;
    (void)h.unlock(nodefile, off, NODE_RECORD_SIZE);  // our own lock: it goes with the handle at the latest
    return false;
}

// The records whose read has failed since it last succeeded: an idle pass
// reads this node's record on every pass, and a NODE.DAB too short for it
// must not fill the caller's screen with the same failure.
FailureEpisode record_unreadable[256];

}  // namespace

// Forgets the remembered bytes, so the next write-back really writes. It releases no lock and
// leaves the failure episodes as they are.
void node_reset()
{
    locked_read = LockedRead{};
}

// With lockit set, success leaves the record locked, and the caller must follow with putnodedat
// for the same number, which is what unlocks it. On failure no lock is held and *node is
// untouched, so it must not be used.
bool getnodedat(std::uint8_t number, node_t* node, char lockit)
{
    if (nodefile < 0) return false;
    unsigned char buf[NODE_RECORD_SIZE];
    // Number 0 has no record: it skips the loop and ends in the same failure report, with entry 0
    // of the episodes to itself.
    if (number != 0) {
        const long off = record_offset(number);
        for (int attempt = 0; attempt < NODE_READ_ATTEMPTS; ++attempt) {
            if (read_attempt(off, buf, lockit != 0)) {
                if (lockit) {
                    locked_read.number = number;
                    std::memcpy(locked_read.bytes, buf, sizeof buf);
                }
                decode(buf, node);
                record_unreadable[number].succeeded();
                return true;
            }
        }
    }
    if (record_unreadable[number].first_failure()) bprintf("\aError unlocking and reading NODE.DAB\r\n");
    return false;
}

void putnodedat(std::uint8_t number, node_t node)
{
    if (nodefile < 0 || number == 0) return;
    host::Host& h = host::sys();
    const long off = record_offset(number);
    unsigned char buf[NODE_RECORD_SIZE];
    encode(node, buf);
    const bool same = locked_read.number == number && std::memcmp(locked_read.bytes, buf, sizeof buf) == 0;
    locked_read.number = 0;
    const long written = same ? NODE_RECORD_SIZE : h.write_at(nodefile, off, buf, NODE_RECORD_SIZE).value_or(0);
    (void)h.unlock(nodefile, off, NODE_RECORD_SIZE);  // our own lock: it goes with the handle at the latest
    if (written != NODE_RECORD_SIZE) bprintf("\aError writing NODE.DAB for node %u\r\n", number);
}

namespace {

// Indexed by node.action, so the order is fixed. A nullptr keeps the place of an action that
// show_action words itself.
const char* const action_text[] = {
    "at main menu",
    "reading messages",
    "reading mail",
    "sending mail",
    "reading text files",
    "reading sent mail",
    "posting message",
    "posting auto-message",
    nullptr,  // 8: external programs
    "changing defaults",
    "at transfer menu",
    "downloading",
    "uploading",
    "transferring bidirectional",
    "listing files",
    "logging on",
    nullptr,  // 16 .. 18 take a value
    nullptr,
    nullptr,
    "in chat section",
    "performing sysop activities",
    "transferring QWK packet",
    // 22 .. 24 take a value
};
constexpr int ACTION_TEXTS = sizeof action_text / sizeof action_text[0];

// The actions whose aux field carries a value. NODE_DLNG also has its text in the table; its aux
// is shown separately, as a time.
enum : std::uint8_t {
    NODE_XTRN = 8,
    NODE_DLNG = 11,
    NODE_LCHT = 16,
    NODE_MCHT = 17,
    NODE_GCHT = 18,
    NODE_PCHT = 22,
    NODE_PAGE = 23,
    NODE_RFSD = 24,
};

const char* xtrn_name(std::uint16_t aux)
{
    // aux counts programs from 1. A zero would wrap to the largest unsigned value and fail the
    // range check, so it ends in the general text like an unknown program.
    const unsigned i = aux - 1u;
    if (i < total_xtrns && xtrn && xtrn[i] && xtrn[i][0]) return xtrn[i];
    return "external program";
}

void show_action(const node_t& node)
{
    switch (node.action) {
    case NODE_XTRN:
        if (node.aux)
            bprintf("running %s", xtrn_name(node.aux));
        else
            bputs("at external program menu");
        return;
    case NODE_LCHT: bprintf("in local chat with %s", sys_op); return;
    case NODE_MCHT:
        if (!node.aux) {
            bputs("in multinode global chat channel");
            return;
        }
        // The low byte is the channel and bits 8 to 12 add a star: an aux of 0x0103 prints
        // "channel 3*".
        bprintf("in multinode chat channel %d", node.aux & 0xff);
        if (node.aux & 0x1f00) outchar('*');
        return;
    case NODE_GCHT: bprintf("chatting with %s", sys_guru); return;
    case NODE_PCHT: bprintf("in private chat with node %u", node.aux); return;
    case NODE_PAGE: bprintf("paging node %u for private chat", node.aux); return;
    case NODE_RFSD: bprintf("retrieving from device #%d", node.aux); return;
    default: break;
    }
    // An action past the table, or one without a text, is shown as its bare number.
    if (node.action < ACTION_TEXTS && action_text[node.action])
        bputs(action_text[node.action]);
    else
        bprintf("%d", node.action);
}

void show_eta(std::uint16_t aux)
{
    // aux is taken as minutes after midnight: 810 gives hour 13, printed as "01:30 pm", and 5
    // gives hour 0, printed as "12:05 am".
    int hour = aux / 60;
    const char* half = "am";
    if (hour > 12) {
        hour -= 12;
        half = "pm";
    } else if (hour == 0) {
        hour = 12;
    }
    bprintf(" ETA %02d:%02d %s", hour, aux % 60, half);
}

void show_user_line(const node_t& node)
{
    attr(10);
    // A sysop sees the real name even of an anonymous user; show_sysop_flags then adds the A that
    // tells them the user is hidden from others.
    if ((node.misc & NM_ANON) && !user_is_sysop())
        bputs(UNKNOWN_USER);
    else
        bputs(username(node.useron));
    attr(2);
    outchar(' ');
    show_action(node);
    if (node.connection)
        bprintf(" at %ubps", node.connection);
    else
        bputs(" locally");
    if (node.action == NODE_DLNG) show_eta(node.aux);
}

void show_status(const node_t& node)
{
    switch (node.status) {
    case NS_WAITCALL: bputs("Waiting for call"); break;
    case NS_LOGON: bputs("At logon prompt"); break;
    case NS_NEWUSER:
        attr(10);
        bputs("New user");
        attr(2);
        bputs(" applying for access ");
        if (node.connection)
            bprintf("at %ubps", node.connection);
        else
            bputs("Locally");
        break;
    case NS_QUIET:
        // To other callers a quiet node must look like an idle one. A sysop falls through to the
        // full user line.
        if (!user_is_sysop()) {
            bputs("Waiting for call");
            break;
        }
        [[fallthrough]];
    case NS_INUSE: show_user_line(node); break;
    case NS_OFFLINE: bputs("Offline"); break;
    case NS_NETWORK: bputs("Networking"); break;
    case NS_EVENTWAIT: bputs("Waiting for all nodes to become inactive"); break;
    case NS_EVENTRUN: bputs("Running external event"); break;
    case NS_NODEWAIT: bprintf("Waiting for node %d to finish external event", node.aux); break;
    default: break;
    }
}

void show_flags(const node_t& node)
{
    // For a node not in use, a caller who is no sysop keeps bit 0x0002 alone, so the other flags
    // cannot betray a quiet node. If no bit is left, not even the parentheses appear.
    const std::uint16_t mask = (node.status == NS_INUSE || user_is_sysop()) ? 0x083a : 0x0002;
    const std::uint16_t seen = node.misc & mask;
    if (!seen) return;
    bputs(" (");
    if (seen & 0x0020) outchar('A');
    if (node.misc & NM_LOCK) outchar('L');
    if (seen & (NM_UMSG | NM_NMSG)) outchar('M');
    if (seen & NM_NOPAGE) outchar('P');
    outchar(')');
}

void show_sysop_flags(const node_t& node)
{
    // Quiet is a status and not a misc bit, so it is tested separately: a quiet node with none of
    // the masked bits still shows "[Q]".
    if (!user_is_sysop() || !((node.misc & 0x03c5) || node.status == NS_QUIET)) return;
    bputs(" [");
    if (node.misc & NM_ANON) outchar('A');
    if (node.misc & NM_INTR) outchar('I');
    if (node.misc & 0x0080) outchar('R');
    if (node.misc & 0x0040) outchar('U');
    if (node.status == NS_QUIET) outchar('Q');
    if (node.misc & 0x0100) outchar('E');
    if (node.misc & 0x0200) outchar('D');
    outchar(']');
}

}  // namespace

void printnodedat(std::uint8_t number, node_t node)
{
    attr(15);
    bprintf("Node %2d: ", number);
    attr(2);
    show_status(node);
    show_flags(node);
    show_sysop_flags(node);
    if (node.errors && user_is_sysop()) {
        // 0x8c is blinking (0x80), bright (0x08) and colour 4, which attr sends as red.
        attr(0x8c);
        bprintf(" %d error%s", node.errors, node.errors > 1 ? "s" : "");
    }
    bputs("\r\n");
}

// Returns how many other nodes were listed. The caller's own node is printed on request but never
// counted, so nodemsg can take 0 to mean that there is nobody to write to.
int whos_online(char listself)
{
    if (!ctrl_dir[0]) return 0;
    int count = 0;
    for (int i = 1; i <= sys_nodes; ++i) {
        const auto n = static_cast<std::uint8_t>(i);
        node_t node;
        if (!getnodedat(n, &node, 0)) continue;
        if (n == node_num) {
            if (listself) printnodedat(n, node);
            continue;
        }
        if (node.status == NS_INUSE || (node.status == NS_QUIET && user_is_sysop())) {
            printnodedat(n, node);
            // The first node listed becomes the remembered one if there was none; nodemsg offers
            // it in its prompt and uses it when the caller just presses Enter.
            if (!lastnodemsg) lastnodemsg = n;
            ++count;
        }
    }
    if (!count) bputs("\1nNo other active nodes.\r\n");
    return count;
}
