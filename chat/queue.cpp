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

std::string_view marker() { return {close_marker, sizeof close_marker - 1}; }

void set_message_bit(int num, bool on)
{
    node_t node;
    if (!getnodedat(static_cast<std::uint8_t>(num), &node, 1)) return;
    if (on) node.misc |= NM_NMSG;
    else node.misc &= static_cast<std::uint16_t>(~NM_NMSG);
    putnodedat(static_cast<std::uint8_t>(num), node);
}

// Removes the queue if it is still empty, holding it open meanwhile.
void remove_if_empty(const std::string& path)
{
    int h = nopen(path.c_str(), host::RDWR);
    if (h == -1) return;
    if (host::sys().filelength(h) == 0) host::sys().remove_open(h, path);
    nclose(h);
}

// Reads len bytes in pieces of at most QUEUE_CHUNK; false on a short read.
bool read_all(int h, char* buf, long len)
{
    long got = 0;
    while (got < len) {
        long want = len - got < QUEUE_CHUNK ? len - got : QUEUE_CHUNK;
        long n = host::sys().read(h, buf + got, static_cast<std::size_t>(want));
        if (n != want) return false;
        got += n;
    }
    return true;
}

}  // namespace

std::string queue_path(int node)
{
    char name[16];
    std::snprintf(name, sizeof name, "N%3.3u.MRX", static_cast<unsigned>(node));
    return std::string(mrx_dir) + name;
}

void drop_stale_queue(const std::string& dir)
{
    std::string path = dir + queue_path(node_num).substr(std::strlen(mrx_dir));
    if (flength(path.c_str()) < 0) return;
    int h = nopen(path.c_str(), host::RDWR);
    if (h == -1) return;
    host::sys().remove_open(h, path);
    nclose(h);
}

void scputnmsg(int num, const char* strin)
{
    if (!in_telecon(num)) return;
    std::string path = queue_path(num);
    int h = nopen(path.c_str(), host::WR | host::CREAT | host::APPEND);
    if (h == -1) {
        sprint("Couldn't open %s for append\r\n", path.c_str());
        return;
    }
    std::size_t len = std::strlen(strin);
    long written = host::sys().write(h, strin, len);
    nclose(h);
    if (written != static_cast<long>(len)) {
        sprint("Error writing %u bytes to %s\r\n", static_cast<unsigned>(len), path.c_str());
        return;
    }
    set_message_bit(num, true);
}

void get_me()
{
    set_message_bit(node_num, false);
    std::string path = queue_path(node_num);
    long length = flength(path.c_str());
    if (length < 1) {
        if (length == 0) remove_if_empty(path);
        return;
    }
    int h = nopen(path.c_str(), host::RDWR);
    if (h == -1) {
        sprint("Couldn't open %s for read/write\r\n", path.c_str());
        return;
    }
    length = host::sys().filelength(h);
    if (length <= 0) {
        if (length == 0) host::sys().remove_open(h, path);
        nclose(h);
        return;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (!text) {
        nclose(h);
        sprint("Couldn't allocate %lu bytes for %s\r\n", static_cast<unsigned long>(length + 1),
               path.c_str());
        return;
    }
    if (!read_all(h, text.get(), length)) {
        nclose(h);
        sprint("Couldn't read %lu bytes from %s\r\n", static_cast<unsigned long>(length),
               path.c_str());
        return;
    }
    text[length] = '\0';
    bool closing = std::string_view(text.get(), length).find(marker()) != std::string_view::npos;
    host::sys().chsize(h, 0);
    if (closing) host::sys().remove_open(h, path);
    nclose(h);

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
    for (int i = 1; i <= sys_nodes; ++i)
        if (i != node_num && in_telecon(i)) scputnmsg(i, buf);
}

void print_to_all_nodes_except(const char* buf, int i)
{
    for (int j = 1; j <= sys_nodes; ++j)
        if (j != node_num && j != i && in_telecon(j)) scputnmsg(j, buf);
}
