// The installer run in this process against the fake host: keys typed, the
// console's bytes and colours, the extractor's command lines, real files in
// a temporary current directory.
#pragma once

#include <filesystem>
#include <string>

#include "install/install.h"
#include "tests/install/console_fixture.h"
#include "tests/install/process_helper.h"
#include "tests/support/exit_code.h"

class Installer : public Console {
protected:
    mxtest::TempDir dir;
    std::string home_before;
    // What the extractor stand-in leaves behind: MURMUREX.ASC in the target.
    std::string asc = "\1cExample\1n\r\n";

    void SetUp() override
    {
        Console::SetUp();
        home_before = std::filesystem::current_path().string();
        ASSERT_EQ(host::sys().chdir(dir.path), host::OK);
        mxtest::write_file(dir / "PKUNZIP.EXE", "stand-in");
        fake.on_command = [this](const std::string& line) { return unpack(line); };
    }
    void TearDown() override
    {
        EXPECT_EQ(host::sys().chdir(home_before), host::OK);
        Console::TearDown();
    }

    int unpack(const std::string& line)
    {
        std::size_t zip = line.find(" MX.ZIP");
        if (zip == std::string::npos) return 1;
        std::string target = line.substr(zip + 7);
        std::string where = target.empty() ? dir.path : *host::sys().host_path(target.substr(1));
        if (!asc.empty()) mxtest::write_file(where + "/MURMUREX.ASC", asc);
        return 0;
    }

    // The installer's exit status: 0 after a whole run.
    int run(const std::string& keys)
    {
        fake.type(keys);
        return *mxtest::exit_code([&] { return install_main(); });
    }

    // The extractor's full path as the installer finds it.
    std::string pkunzip() const { return dir.dos() + "\\PKUNZIP.EXE"; }

    // The part of the screen from `from` up to (not including) `to`.
    std::string between(const std::string& from, const std::string& to) const
    {
        std::string s = screen();
        std::size_t a = s.find(from);
        if (a == std::string::npos) return "<" + from + " not shown>";
        std::size_t b = s.find(to, a + from.size());
        if (b == std::string::npos) return "<" + to + " not shown>";
        return s.substr(a, b - a);
    }
};
