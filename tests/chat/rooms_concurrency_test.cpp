// ROOMS.LST changed by several nodes at the same moment: real processes,
// each with its own user name, against the real host layer.  Children report
// through their exit code only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs/files.h"
#include "bbs/temp_dir.h"
#include "chat/murmurex.h"
#include "platform/host.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

// A scratch directory that is the working directory while the test runs.
class RoomsDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = fs::current_path();
        fs::current_path(dir_.path);
    }
    void TearDown() override { fs::current_path(old_); }

    void write_rooms(const std::string& bytes) { mxtest::write_file(dir_ / "ROOMS.LST", bytes); }
    std::string read_rooms() { return mxtest::read_file(dir_ / "ROOMS.LST").value_or(""); }

    mxtest::TempDir dir_;
    fs::path old_;
};

// The file as this node sees it, read under the sharing lock of nopen.
std::string locked_contents()
{
    int h = nopen("ROOMS.LST", host::RD);
    if (h < 0) return "<unopenable>";
    std::string s;
    char buf[512];
    long n;
    while ((n = host::sys().read(h, buf, sizeof buf).value_or(0)) > 0) s.append(buf, static_cast<std::size_t>(n));
    nclose(h);
    return s;
}

bool has_line(const std::string& file, const std::string& name)
{
    return file.find(name + "\r\n") == 0 || file.find("\n" + name + "\r\n") != std::string::npos;
}

// Starts a child that waits for a byte on `gate`, then runs `body` and ends
// with its result as exit code.
template <class F> mxtest::Child start_child(int gate, F body)
{
    return mxtest::forked([gate, body] {
        char go;
        return read(gate, &go, 1) == 1 ? body() : 99;
    });
}

int wait_code(mxtest::Child& child)
{
    return child.wait(120000).code;
}

void open_gate(int fd, int children)
{
    std::string go(static_cast<std::size_t>(children), 'g');
    ASSERT_EQ(write(fd, go.data(), go.size()), static_cast<ssize_t>(go.size()));
}

const char OTHERS[] = "Ann\r\nBob\r\nCid\r\nDee\r\nEve\r\n";

}  // namespace

TEST_F(RoomsDir, NodesAddingAndRemovingAtOnceNeverLoseALine)
{
    write_rooms(OTHERS);
    constexpr int NODES = 3;
    constexpr int ROUNDS = 150;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<mxtest::Child> kids;
    for (int n = 0; n < NODES; ++n) {
        kids.push_back(start_child(gate[0], [n] {
            std::snprintf(user_name, sizeof user_name, "Node %d", n + 1);
            for (int r = 0; r < ROUNDS; ++r) {
                add_to_rooms_lst();
                std::string seen = locked_contents();
                if (!has_line(seen, user_name)) return 1;  // someone's rewrite dropped the line just added
                for (const char* o : {"Ann", "Bob", "Cid", "Dee", "Eve"})
                    if (!has_line(seen, o)) return 2;
                removefrom_rooms_lst();
                if (has_line(locked_contents(), user_name)) return 3;  // the line came back
            }
            return 0;
        }));
    }
    close(gate[0]);
    open_gate(gate[1], NODES);
    close(gate[1]);
    for (mxtest::Child& k : kids) EXPECT_EQ(wait_code(k), 0);
    EXPECT_EQ(read_rooms(), OTHERS);
}

TEST_F(RoomsDir, TwoNodesLeavingAtOnceKeepEveryOtherName)
{
    constexpr int ROUNDS = 40;
    const std::string expected = "Ann\r\nBob\r\nCid\r\nDee\r\n";
    for (int r = 0; r < ROUNDS; ++r) {
        write_rooms("Ann\r\nLeaver One\r\nBob\r\nCid\r\nLeaver Two\r\nDee\r\n");
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<mxtest::Child> kids;
        for (const char* who : {"Leaver One", "Leaver Two"}) {
            kids.push_back(start_child(gate[0], [who] {
                std::snprintf(user_name, sizeof user_name, "%s", who);
                removefrom_rooms_lst();
                return 0;
            }));
        }
        close(gate[0]);
        open_gate(gate[1], 2);
        close(gate[1]);
        for (mxtest::Child& k : kids) ASSERT_EQ(wait_code(k), 0);
        ASSERT_EQ(read_rooms(), expected) << "round " << r;
    }
}
