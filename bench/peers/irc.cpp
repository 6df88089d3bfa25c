// mxirc: a caller of an IRC server in one channel, measured beside the door
// through the same driver.  Each copy serves one caller: it joins "#main" on
// the server at 127.0.0.1, port MX_IRC_PORT, under the caller's user name;
// a line typed goes to the channel, and every line of another member is
// shown as the door shows it ("From <name>: <line>").
//
// Started as the door is (KBBSNODE, the chat's home as the working
// directory); the caller's keys on standard input, the caller's screen on
// descriptor 2.  "x" ends it, and so do the end of input, SIGTERM and SIGHUP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

#include "bench/peers/caller.h"

namespace {

const char CHANNEL[] = "#main";

struct Irc {
    peer::Session s;
    int sock = -1;
    std::string in;  // bytes from the server not yet a whole line

    void connect_to(int port)
    {
        sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sock < 0 || connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            peer::fail("Cannot connect to the IRC server at 127.0.0.1:" + std::to_string(port) + ": " +
                       std::strerror(errno));
        int one = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    bool send_line(const std::string& line) { return peer::write_all(sock, line + "\r\n"); }

    // Reads what the server sent; each whole line goes to `line`, which
    // returns false to stop.  False when the server has gone.
    template <class F> bool receive(F line)
    {
        char buf[65536];
        ssize_t r = read(sock, buf, sizeof buf);
        if (r < 0 && errno == EINTR) return true;
        if (r <= 0) return false;
        in.append(buf, static_cast<std::size_t>(r));
        std::size_t from = 0;
        for (std::size_t end; (end = in.find("\r\n", from)) != std::string::npos; from = end + 2)
            if (!line(in.substr(from, end - from))) return false;
        in.erase(0, from);
        return true;
    }

    // The numeric reply of a server line (":server 001 nick ..."), or "".
    static std::string numeric(const std::string& l)
    {
        const std::size_t a = l.find(' ');
        return l[0] == ':' && a != std::string::npos && l.size() >= a + 4 ? l.substr(a + 1, 3) : "";
    }

    bool ping(const std::string& l) { return l.rfind("PING ", 0) != 0 || send_line("PONG " + l.substr(5)); }

    // Registers and joins the channel; the names list's end is the sign that
    // the caller is in it.
    void join()
    {
        send_line("NICK " + s.name);
        send_line("USER u" + std::to_string(s.node) + " 0 * :" + s.name);
        bool joined = false;
        while (!joined)
            if (!receive([&](const std::string& l) {
                    const std::string n = numeric(l);
                    if (n == "001") return send_line(std::string("JOIN ") + CHANNEL);
                    if (n == "366") joined = true;
                    if (!n.empty() && (n[0] == '4' || n[0] == '5')) peer::fail("The IRC server refused: " + l);
                    return ping(l);
                }))
                peer::fail("The IRC server closed the connection");
    }

    // Shows the channel's lines that arrived.
    bool deliver()
    {
        std::string text;
        const std::string says = std::string(" PRIVMSG ") + CHANNEL + " :";
        bool up = receive([&](const std::string& l) {
            const std::size_t at = l.find(says);
            const std::size_t bang = l.find('!');
            if (l[0] == ':' && at != std::string::npos && bang < at)
                text += "From " + l.substr(1, bang - 1) + ": " + l.substr(at + says.size()) + "\r\n";
            return ping(l);
        });
        return up && (text.empty() || peer::write_all(2, text));
    }
};

}  // namespace

int main()
{
    const char* port = std::getenv("MX_IRC_PORT");
    if (!port || std::atoi(port) <= 0) peer::fail("MX_IRC_PORT names no port");
    Irc c;
    c.s = peer::read_session();
    c.connect_to(std::atoi(port));
    c.join();
    peer::serve(
        c.sock, [&] { return c.deliver(); },
        [&](const std::string& line) { return c.send_line(std::string("PRIVMSG ") + CHANNEL + " :" + line); });
    c.send_line("QUIT");
    return 0;
}
