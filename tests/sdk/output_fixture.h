// The kit's terminal on the fake host: scripted keys, the caller's bytes
// captured, a virtual clock that moves while the kit sleeps, and the exit
// caught as an event.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/cleanup_helper.h"
#include "tests/support/exit_code.h"

// Counts the writes for the caller and keeps what had reached the caller
// when the program ended.
class KitHost : public host::FakeHost {
public:
    int writes = 0;
    std::string out_at_exit;

    void caller_write(const void* buf, std::size_t n) override
    {
        ++writes;
        FakeHost::caller_write(buf, n);
    }
    [[noreturn]] void exit(int code) override
    {
        out_at_exit = out;
        FakeHost::exit(code);
    }
};

class KitTerminal : public ::testing::Test {
protected:
    KitHost fake;

    void SetUp() override
    {
        quaykit_reset();
        cleanup_calls = 0;
        cleanup_hook = nullptr;
        std::strcpy(user_exempt, "T");  // no session time limit in these tests
    }
    void TearDown() override { cleanup_hook = nullptr; }

    static void ansi_colour()
    {
        user_misc = UM_ANSI | UM_COLOR;
        curatr = 7;
    }
    static void ansi_mono()
    {
        user_misc = UM_ANSI;
        curatr = 7;
    }

    // Runs f, which must end the program; its exit code, or -1.
    template <class F> static int exit_code(F f)
    {
        if (auto code = mxtest::exit_code([&] { f(); })) return *code;
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
};

// "\b \b" n times: the erasure of n columns.
inline std::string erase(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "\b \b";
    return s;
}
