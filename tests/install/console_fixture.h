// The console form of the kit against the fake host: scripted keys, the
// console's bytes and the attributes set between them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/fake_host.h"
#include "sdk/console/console.h"

class Console : public ::testing::Test {
protected:
    host::FakeHost fake;

    void SetUp() override
    {
        quaykit_reset();
        console_reset();
        user_misc = UM_ANSI | UM_COLOR;
        fake.closed = true;  // a test that runs out of keys ends instead of waiting
    }
    void TearDown() override
    {
        quaykit_reset();
        console_reset();
    }

    // The console's bytes with every attribute set written in as {XX}.
    std::string screen() const { return render(fake); }

    static std::string render(const host::FakeHost& f)
    {
        std::string s;
        std::size_t k = 0;
        for (std::size_t i = 0; i <= f.console.size(); ++i) {
            for (; k < f.console_attrs.size() && f.console_attrs[k].first == i; ++k) {
                char mark[8];
                std::snprintf(mark, sizeof mark, "{%02X}", f.console_attrs[k].second);
                s += mark;
            }
            if (i < f.console.size()) s += f.console[i];
        }
        return s;
    }

    void clear_screen()
    {
        fake.console.clear();
        fake.console_attrs.clear();
    }
};
