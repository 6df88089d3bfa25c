// The telnet protocol on a caller's socket: the commands that come in the
// stream of the caller's bytes, and the one byte that goes out doubled.  The
// BBS that handed the socket over has negotiated whatever it wanted; the
// door answers nothing and only takes the commands out of the caller's keys.
#pragma once

#include <cstddef>
#include <string>

namespace host::telnet {

constexpr unsigned char IAC = 0xFF;  // interpret as command
constexpr unsigned char SE = 0xF0;  // end of a subnegotiation
constexpr unsigned char SB = 0xFA;  // start of a subnegotiation
constexpr unsigned char WILL = 0xFB;  // WILL, WONT, DO, DONT: one option byte follows
constexpr unsigned char DONT = 0xFE;

// Takes the caller's bytes one at a time: IAC IAC is the byte 0xFF; every
// other command, an option negotiation with its option byte and a
// subnegotiation through its IAC SE (a window-size report, say) is removed.
// A command split between two reads is taken whole across them.
class Input {
public:
    // The caller's byte that this byte completes, or -1 when it is (part of)
    // a command.
    int feed(unsigned char b);
    // True while a command is under way (its next byte is awaited).
    bool in_command() const { return state_ != State::Data; }

private:
    enum class State { Data, Command, Option, Sub, SubCommand };
    State state_ = State::Data;
};

// Appends the bytes as they go out on the socket: 0xFF doubled.
void escape(const void* buf, std::size_t n, std::string& out);

}  // namespace host::telnet
