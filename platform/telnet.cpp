// The telnet protocol's commands taken out of a caller's bytes, and 0xFF
// doubled on the way out.
#include "platform/telnet.h"

namespace host::telnet {

int Input::feed(unsigned char b)
{
    switch (state_) {
    case State::Data:
        if (b != IAC) return b;
        state_ = State::Command;
        return -1;
    case State::Command:
        if (b == IAC) {
            state_ = State::Data;
            return IAC;
        }
        state_ = b == SB ? State::Sub : (b >= WILL && b <= DONT) ? State::Option : State::Data;
        return -1;
    case State::Option: state_ = State::Data; return -1;
    case State::Sub:
        if (b == IAC) state_ = State::SubCommand;
        return -1;
    case State::SubCommand:
        // IAC SE ends it; IAC IAC is a 0xFF of its data, and anything else
        // after an IAC there belongs to it too.
        state_ = b == SE ? State::Data : State::Sub;
        return -1;
    }
    return -1;
}

void escape(const void* buf, std::size_t n, std::string& out)
{
    const auto* p = static_cast<const unsigned char*>(buf);
    for (std::size_t i = 0; i < n; ++i) {
        out += static_cast<char>(p[i]);
        if (p[i] == IAC) out += static_cast<char>(IAC);
    }
}

}  // namespace host::telnet
