// The whole door run in-process on a BBS laid out by the tests
// (bbs/bbs.h), over the fake host: while a test runs, the chat's
// home directory is the current directory and KBBSNODE names node 1's
// directory; afterwards the chat, the kit, the environment and the working
// directory are as they were.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bbs/bbs.h"
#include "chat/murmurex.h"
#include "platform/fake_host.h"
#include "platform/host.h"
#include "tests/support/exit_code.h"
#include "tests/support/kit_reset.h"

class DoorTest : public ::testing::Test {
protected:
    DoorTest(std::vector<bbs::User> users, std::vector<bbs::NodeConf> nodes) : b(std::move(users), std::move(nodes))
    {
        quaykit_reset();
        murmurex_reset();
        old_cwd_ = std::filesystem::current_path();
        EXPECT_EQ(host::sys().chdir(*host::sys().dos_path(b.home)), host::OK);
        setenv("KBBSNODE", b.node_dir(1).c_str(), 1);
    }
    ~DoorTest() override
    {
        murmurex_reset();
        mxtest::reset_kit();
        unsetenv("KBBSNODE");
        EXPECT_EQ(host::sys().chdir(*host::sys().dos_path(old_cwd_.string())), host::OK);
    }

    // Runs the visit to its end: the code it returned or exited with.
    int run()
    {
        return *mxtest::exit_code([&] { return murmurex_main(); });
    }

    host::FakeHost fake;
    bbs::Bbs b;

private:
    std::filesystem::path old_cwd_;
};

// Whether the caller's output ends with `end`; the failure shows the end
// of the output with its control bytes written out.
inline ::testing::AssertionResult ends_with(const std::string& out, const std::string& end)
{
    if (out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the output ends \""
                                         << bbs::visible(out.substr(out.size() > 160 ? out.size() - 160 : 0))
                                         << "\", not \"" << bbs::visible(end) << "\"";
}
