// The line editor on the fake host: scripted keys in, the text, the result
// and the caller's exact bytes out; the caller's buffer is guarded past its
// capacity.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/support/exit_code.h"

namespace editor_test {

// Keys.
constexpr char HOME = 0x02, CTRL_D = 0x04, END = 0x05, RIGHT = 0x06, BELL = 0x07, BS = 0x08, TAB = 0x09,
               WORD_RIGHT = 0x0E, REDRAW = 0x12, CENTER = 0x16, CTRL_W = 0x17, CTRL_X = 0x18, CTRL_Y = 0x19, ESC = 0x1B,
               WORD_LEFT = 0x1C, LEFT = 0x1D, INSERT = 0x1F, DEL = 0x7F;
inline const std::string CA = "\x01";  // Ctrl-A

inline std::string k(char c, int n = 1)
{
    return std::string(static_cast<std::size_t>(n), c);
}

// Screen bytes.
inline std::string csi(int n, char final)
{
    return "\x1b[" + std::to_string(n) + final;
}
inline std::string erase(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "\b \b";
    return s;
}
inline const std::string CRLF = "\r\n";
inline const std::string ON_LEFT = "\x1b[D", ON_RIGHT = "\x1b[C";
// The insert indicator for a cursor at i on attribute 7.
inline std::string indicator(int i)
{
    return "\x1b[s" + csi(80 - i, 'C') + "\x1b[5m\x1b[1m\xB0\x1b[0m\x1b[u";
}

struct Edited {
    int len = -1;
    std::string text;
    std::string screen;
    std::string left_over;  // keys the editor did not read
};

constexpr int GUARDED = 256;

class LineEditor : public ::testing::Test {
protected:
    host::FakeHost fake;

    void SetUp() override
    {
        quaykit_reset();
        cleanup_calls = 0;
        ansi();
        // The editor polls without sleeping; the clock moves with every poll so
        // that a script that runs out ends in the inactivity time-out.
        fake.on_poll = [this] { fake.advance(10); };
    }

    static void ansi()
    {
        user_misc = UM_ANSI | UM_COLOR;
        curatr = 7;
    }
    static void plain()
    {
        user_misc = 0;
        curatr = 7;
    }

    // A fresh kit for each call; only the caller's terminal and the
    // carry-over of word wrap last from one call to the next.
    static void fresh_kit()
    {
        std::uint8_t misc = user_misc;
        char carry[WORDWRAP_CAP];
        std::memcpy(carry, wordwrap, sizeof carry);
        quaykit_reset();
        user_misc = misc;
        curatr = 7;
        std::memcpy(wordwrap, carry, sizeof carry);
        std::strcpy(user_exempt, "T");  // no session time limit
    }

    Edited edit(const std::string& keys, int maxlen, int mode, const char* initial = "")
    {
        fresh_kit();
        char buf[GUARDED];
        std::memset(buf, '#', sizeof buf);
        std::size_t init_len = std::strlen(initial);
        std::memcpy(buf, initial, init_len + 1);
        fake.type(keys);
        Edited r;
        if (mxtest::exit_code([&] { r.len = getstr(buf, maxlen, mode); })) {
            ADD_FAILURE() << "the editor waited for more keys";
        }
        r.text.assign(buf, strnlen(buf, sizeof buf));
        r.screen = fake.take_out();
        for (char c; (c = inkey(KM_LINEEDIT)) != 0;) r.left_over += c;
        std::size_t cap = static_cast<std::size_t>(std::clamp(maxlen, 0, 81)) + 1;
        cap = std::max(cap, init_len + 1);
        for (std::size_t i = cap; i < sizeof buf; ++i)
            if (buf[i] != '#') {
                ADD_FAILURE() << "written past the caller's buffer at " << i;
                break;
            }
        return r;
    }
};

}  // namespace editor_test
