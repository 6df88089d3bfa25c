// Another account on the BBS machine, one that is not the doors' and not of
// their group, under the umasks a BBS may start its doors with: of what the
// doors create in the shared directory and the chat's directory it can read
// nothing and write nothing, and it cannot plant a file next to them.  A
// shared directory that others may list (mode 0755, as older installations
// made it) is still used, with one line for the sysop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/scenario_helper.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;

// What the other account manages to do with the paths: one line each.
std::string try_as_nobody(const std::vector<std::string>& files, const std::vector<std::string>& dirs)
{
    mxtest::Spawn how;
    how.body = [&] {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) return 2;
        std::string done;
        for (const std::string& f : files) {
            int fd = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW);
            if (fd >= 0) done += "read " + f + "\n";
            ::close(fd);
            fd = ::open(f.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW);
            if (fd >= 0) done += "appended to " + f + "\n";
            ::close(fd);
        }
        for (const std::string& d : dirs) {
            const std::string planted = d + "/ON.9";
            int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) done += "planted " + planted + "\n";
            ::close(fd);
        }
        return ::write(1, done.data(), done.size()) < 0 ? 3 : 0;
    };
    mxtest::Ran ran = mxtest::run(how);
    std::string got = ran.out;
    if (ran.end.code != 0) got += "the other account could not be taken\n";
    return got;
}

}  // namespace

class Accounts : public ::testing::TestWithParam<mode_t> {};

TEST_P(Accounts, AnotherAccountCanNeitherReadNorPlant)
{
    if (geteuid() != 0) GTEST_SKIP() << "acting as a second account needs root";
    const mode_t old_mask = umask(GetParam());
    bbs::Bbs b(scenario::callers(), scenario::plain_nodes(3));
    // The way to the chat is open to everybody, the shared directory may be
    // listed by everybody.
    const std::string scratch = fs::path(b.root).parent_path().string();
    for (const std::string& d : {scratch, b.root, b.root + "/xtrn", b.home, b.shared}) ::chmod(d.c_str(), 0755);
    {
        auto n = scenario::start_nodes(b, 3);
        bbs::Node& ann = *n[0];
        n[1]->type("held");  // Bob is typing: what is said to him stays in his queue
        ASSERT_TRUE(n[1]->expect("held"));
        ann.type("the vault code is 4711\r");
        ASSERT_TRUE(n[2]->expect("From Ann: the vault code is 4711\r\n"));
        ann.type("t\r");
        ASSERT_TRUE(ann.expect("Change Topic (y/N) ? "));
        ann.type("ysecret plans\r");
        ASSERT_TRUE(ann.expect("Topic changed to: secret plans\r\n"));
        n[2]->type("j ann\r");
        ASSERT_TRUE(n[2]->expect("You are in Ann's private channel.\r\n"));
        // Cid's queue follows him once his loop takes the next pass: the one
        // in the main channel goes, one in Ann's channel is made.
        for (int tries = 0; tries < 500 && !mxtest::file_exists(b.shared + "/1/N003.MRX"); ++tries) ::usleep(10000);
        ASSERT_TRUE(mxtest::file_exists(b.shared + "/1/N003.MRX"));

        std::vector<std::string> files{b.home + "/ROOMS.LST", b.home + "/CHANNELS.DAT"}, dirs{b.shared};
        for (const auto& e : fs::recursive_directory_iterator(b.shared))
            (e.is_directory() ? dirs : files).push_back(e.path().string());
        for (const std::vector<std::string>* list : {&files, &dirs})
            for (const std::string& p : *list) {
                struct stat st;
                ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
                const bool dir = S_ISDIR(st.st_mode);
                if (p == b.shared) continue;
                EXPECT_EQ(st.st_mode & 07777, dir ? 0770u : 0660u) << p << " " << std::oct << st.st_mode;
            }
        ASSERT_TRUE(mxtest::read_file(b.shared + "/N002.MRX").value_or("").find("4711") != std::string::npos);
        ASSERT_TRUE(mxtest::file_exists(b.shared + "/1/ON.3"));
        EXPECT_EQ(try_as_nobody(files, dirs), "");
        EXPECT_EQ(ann.std_out(),
                  "murmurex: the shared directory " + b.shared +
                      "/, named on line 4 of MURMUREX.CFG: other accounts may read it (mode 0755) and "
                      "see by the names of its files who is in the chat, though not what is said; take "
                      "their permissions away (chmod o-rwx), mode 2770 (SYSOP.DOC 12.3)\r\n");
        for (auto& node : n) node->type("\rx\r");
        for (auto& node : n) EXPECT_EQ(node->wait_exit(), 0);
    }
    umask(old_mask);
}

INSTANTIATE_TEST_SUITE_P(Umask, Accounts, ::testing::Values(mode_t{0000}, mode_t{0022}),
                         [](const auto& info) { return info.param == 0 ? std::string("000") : std::string("022"); });
