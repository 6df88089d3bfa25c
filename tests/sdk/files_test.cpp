// Shared opens, file tests, printfile and line streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fake_host.h"
#include "sdk/quaykit.h"
#include "tests/sdk/bbs_files_helper.h"
#include "tests/support/child_process.h"

namespace {

constexpr int DENYNONE = O_DENYNONE;  // an int, to combine with the host's flags

using bbs_files::TempDir;
using mxtest::file_exists;
using mxtest::read_file;
using mxtest::write_file;

const std::string ACCESS_DENIED = "\a\r\nNOPEN: ACCESS DENIED\r\n\a";

// Each test gets its own fake host and temporary directory, because googletest builds a new
// fixture object per test. Recorded output, fake time and armed faults therefore never carry over.
// SetUp() runs after both members are constructed, so quaykit_reset() runs with the fake host
// already there. Tests write files through "dir / name" and hand the kit the DOS form of the same
// path from dir.dos().
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { quaykit_reset(); }
    // The path must be spelled exactly as it was given to nopen(), and count is the number of
    // failed attempts, not of all attempts.
    std::string collision(const std::string& path, int count)
    {
        return "\r\nNOPEN COLLISION - File: " + path + " Count: " + std::to_string(count) + "\r\n";
    }
    host::FakeHost fake;
    TempDir dir;
};

// ---- nopen ------------------------------------------------------------------

TEST_F(FilesTest, MissingFileFailsAtOnceWithoutText)
{
    EXPECT_EQ(nopen(dir.dos("NONE.DAT").c_str(), host::RD), -1);
    EXPECT_EQ(nopen(dir.dos("NONE.DAT").c_str(), host::RDWR | DENYNONE), -1);
    // nopen() returns a bare -1 for any failure; nopen_result() is the way to learn which error it
    // was.
    EXPECT_EQ(nopen_result(dir.dos("NONE.DAT").c_str(), host::RD).err, host::E_NOENT);
    EXPECT_EQ(fake.out, "");
    // Fake time still at zero shows that no attempt was followed by a wait.
    EXPECT_EQ(fake.ms, 0u);
}

TEST_F(FilesTest, ReadOnlyFileOpenedForWritingFailsAtOnce)
{
    write_file(dir / "RO.DAT", "x");
    ASSERT_EQ(host::sys().set_readonly(dir.dos("RO.DAT"), true), host::OK);
    EXPECT_EQ(nopen(dir.dos("RO.DAT").c_str(), host::WR), -1);
    // A read-only file gives E_ACCES, not E_SHARE, so it is not taken for a conflict that waiting
    // could clear.
    EXPECT_EQ(nopen_result(dir.dos("RO.DAT").c_str(), host::WR).err, host::E_ACCES);
    EXPECT_EQ(fake.out, "");
    EXPECT_EQ(fake.ms, 0u);
    int h = nopen(dir.dos("RO.DAT").c_str(), host::RD);
    EXPECT_GE(h, 0);
    nclose(h);
}

TEST_F(FilesTest, OpenFlagsReachTheFile)
{
    const std::string path = dir.dos("Q.MRX");
    // The first round creates the file and the second finds it there. Only APPEND puts "cd" behind
    // "ab"; without it the second write would start at offset 0 and leave "cd" alone.
    for (const char* text : {"ab", "cd"}) {
        int h = nopen(path.c_str(), host::WR | host::CREAT | host::APPEND);
        ASSERT_GE(h, 0);
        EXPECT_EQ(*host::sys().write(h, text, 2), 2);
        nclose(h);
    }
    EXPECT_EQ(read_file(dir / "Q.MRX"), "abcd");
    // Nothing is written after this open, so the empty file below is the work of TRUNC alone.
    int h = nopen(path.c_str(), host::WR | host::TRUNC);
    ASSERT_GE(h, 0);
    nclose(h);
    EXPECT_EQ(read_file(dir / "Q.MRX").value_or(""), "");
}

// Which second open succeeds while a first one is held, by sharing mode.
TEST_F(FilesTest, SharingModeFollowsTheAccess)
{
    struct Case {
        int held, second;
        bool opens;
    };
    // The flags of the second open count as well as those of the first: a held RD refuses a plain
    // WR, yet lets RDWR with DENYNONE in.
    const Case cases[] = {
        {host::RD, host::RD, true},  // readers share
        {host::RD, host::WR, false},  // readers keep writers out
        {host::WR, host::RD, false},  // a writer holds it alone
        {host::RDWR, host::RDWR, false},
        {host::RDWR | DENYNONE, host::RDWR | DENYNONE, true},  // NODE.DAB style
        {host::RD, host::RDWR | DENYNONE, true},
    };
    write_file(dir / "S.DAT", "data");
    const std::string path = dir.dos("S.DAT");
    for (const Case& c : cases) {
        // A refused row leaves the denial text behind, which would spoil the comparison of the
        // next row.
        fake.out.clear();
        int first = nopen(path.c_str(), c.held);
        ASSERT_GE(first, 0);
        int second = nopen(path.c_str(), c.second);
        EXPECT_EQ(second >= 0, c.opens) << c.held << " then " << c.second;
        EXPECT_EQ(fake.out, c.opens ? "" : ACCESS_DENIED);
        // Both handles go before the next row, which needs the file free for its own first open.
        // In the refused rows nclose() gets -1 here.
        nclose(second);
        nclose(first);
    }
}

// A sharing conflict that clears after a given number of failed attempts.
TEST_F(FilesTest, RetriesSharingConflictsAndReportsLongWaits)
{
    struct Case {
        int conflicts;  // failed attempts before the file frees
        int attempts;  // opens tried
        bool waited;  // some retries came after a wait
        bool reported;  // the collision text
    };
    // The rows sit on both sides of each limit: 10 and 11 failures for the first wait, 25 and 26
    // for the collision text, 50 and 51 for giving up. The last two rows report no collision
    // because the denial text takes its place.
    const Case cases[] = {
        {1, 2, false, false}, {10, 11, false, false}, {11, 12, true, false}, {25, 26, true, false},
        {26, 27, true, true}, {50, 51, true, true},   {51, 51, true, false}, {80, 51, true, false},
    };
    write_file(dir / "C.DAT", "x");
    const std::string path = dir.dos("C.DAT");
    for (const Case& c : cases) {
        fake.out.clear();
        fake.ms = 0;
        // The rule makes opens of C.DAT fail with a sharing error and counts its remaining
        // failures down, so the file frees itself after c.conflicts attempts.
        fake.faults = {{host::FaultRule::FailOpen, "C.DAT", host::E_SHARE, c.conflicts}};
        int h = nopen(path.c_str(), host::RDWR);
        // At most 51 opens are tried, so 50 failures still leave one attempt that can succeed.
        const bool opens = c.conflicts <= 50;
        EXPECT_EQ(h >= 0, opens) << c.conflicts;
        // Attempts are the failures used up plus the successful open, if there was one. With 26
        // conflicts that is 26 - 0 + 1 = 27; with 80 conflicts 29 remain unused, so 80 - 29 + 0 =
        // 51.
        EXPECT_EQ(c.conflicts - fake.faults[0].remaining + (opens ? 1 : 0), c.attempts) << c.conflicts;
        EXPECT_EQ(fake.ms > 0, c.waited) << c.conflicts;
        // The text comes once, after the open has succeeded, with the final number of failures: 50
        // conflicts give one line with "Count: 50", not a line for each retry after the 26th.
        std::string expected = c.reported ? collision(path, c.conflicts) : "";
        if (!opens) expected = ACCESS_DENIED;
        EXPECT_EQ(fake.out, expected) << c.conflicts;
        nclose(h);
    }
}

TEST_F(FilesTest, OtherFailuresEndTheAttempts)
{
    write_file(dir / "E.DAT", "x");
    // Ten failures are armed so that a retry would show: one attempt leaves 9, each further one
    // would leave fewer.
    fake.faults = {{host::FaultRule::FailOpen, "E.DAT", host::E_IO, 10}};
    EXPECT_EQ(nopen(dir.dos("E.DAT").c_str(), host::RD), -1);
    EXPECT_EQ(fake.faults[0].remaining, 9);
    EXPECT_EQ(nopen_result(dir.dos("E.DAT").c_str(), host::RD).err, host::E_IO);
    EXPECT_EQ(fake.out, "");
}

// Another process holds a file exclusively until told to let it go: it
// says on its standard output whether it holds the file, and lets go at
// the end of its standard input.
class Holder {
public:
    // Returns only after the child has answered, failed or run out of time, so holding() is
    // settled before the test makes its first open. The path is captured by value, as the body
    // runs in the other process.
    explicit Holder(const std::string& path)
    {
        mxtest::Spawn how;
        how.in = how.out = mxtest::Stream::pipe();
        how.body = [path] {
            // The handle is not closed in the body: the file stays held while the child waits in
            // read() and is let go when the process ends.
            char c = host::sys().open(path, host::RDWR, host::Share::DenyAll) ? 'y' : 'n';
            if (::write(1, &c, 1) != 1) return 1;
            // Returns when the parent releases or dies.
            return ::read(0, &c, 1) < 0 ? 1 : 0;
        };
        child_ = mxtest::Child(how);
        std::string said;
        child_.read(mxtest::End::Out, said, mxtest::Child::WAIT_MS);
        // A child that died or did not answer in time has not said "y" and counts as not holding,
        // so tests assert holding() before they rely on the conflict.
        holding_ = said == "y";
    }
    // Ends the child also when a failed assertion leaves the test early. It may follow an explicit
    // release(), so release() has to stand being called again.
    ~Holder() { release(); }
    bool holding() const { return holding_; }
    // The order matters: the child ends only when its input ends, so waiting before closing would
    // block. Once wait() has returned, the child is gone and the file is free for the next
    // attempt.
    void release()
    {
        child_.close(mxtest::End::In);
        child_.wait();
    }

private:
    mxtest::Child child_;
    bool holding_ = false;
};

TEST_F(FilesTest, WaitsForAnotherProcessToReleaseTheFile)
{
    write_file(dir / "HELD.DAT", "x");
    const std::string path = dir.dos("HELD.DAT");
    Holder holder(path);
    ASSERT_TRUE(holder.holding());
    // The other node lets go after about a second of the door's waiting.
    fake.on_sleep = [&](unsigned) {
        // The hook runs inside nopen()'s own waiting, so the release happens between two attempts.
        // Every later sleep would call release() again.
        if (fake.ms >= 1000) holder.release();
    };
    int h = nopen(path.c_str(), host::RD);
    ASSERT_GE(h, 0);
    nclose(h);
    const std::string prefix = "\r\nNOPEN COLLISION - File: " + path + " Count: ";
    ASSERT_EQ(fake.out.substr(0, prefix.size()), prefix);
    // The count depends on how long the waits are, so it is read from the output (atoi stops at
    // the line end) and the whole text is then rebuilt from it.
    const int count = std::atoi(fake.out.c_str() + prefix.size());
    // 26 failures are the fewest that are reported, and 50 the most after which an open can still
    // succeed.
    EXPECT_GE(count, 26);
    EXPECT_LE(count, 50);
    EXPECT_EQ(fake.out, collision(path, count));
}

TEST_F(FilesTest, GivesUpWhileAnotherProcessKeepsTheFile)
{
    write_file(dir / "HELD.DAT", "x");
    const std::string path = dir.dos("HELD.DAT");
    Holder holder(path);
    ASSERT_TRUE(holder.holding());
    // Nobody releases the holder during this call, so all attempts fail; its destructor lets go at
    // the end of the test.
    const host::Result<int> h = nopen_result(path.c_str(), host::RD);
    EXPECT_EQ(h.err, host::E_SHARE);
    EXPECT_EQ(fake.out, ACCESS_DENIED);
    EXPECT_GT(fake.ms, 0u);
}

// ---- fexist, flength --------------------------------------------------------

TEST_F(FilesTest, ExistenceAndLengthOfNormalFiles)
{
    std::filesystem::create_directories(dir / "CHAN/SUB");
    write_file(dir / "CHAN/ON.3", "12345");
    // Two bytes long, unlike the five of ON.3, so the length found for "*.*" tells which file was
    // matched.
    write_file(dir / "CHAN/.HIDDEN", "xx");
    write_file(dir / "CHAN/SUB/INNER.TXT", "inner");
    struct Case {
        const char* path;
        char exists;
        long length;
    };
    // Both functions must agree in every row: 1 goes with a length, 0 with -1. Names match without
    // regard to case, and wildcards pass over the subdirectory and the dot file, so "*.*" finds
    // ON.3 with 5 bytes.
    const Case cases[] = {
        {"CHAN\\ON.3", 1, 5},    {"CHAN\\on.3", 1, 5},   {"CHAN\\ON.*", 1, 5}, {"CHAN\\O?.3", 1, 5},
        {"CHAN\\*.*", 1, 5},     {"CHAN\\ON.4", 0, -1},  {"CHAN\\SUB", 0, -1}, {"CHAN\\.HIDDEN", 0, -1},
        {"CHAN\\GONE.*", 0, -1}, {"NODIR\\ON.3", 0, -1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.dos(c.path);
        EXPECT_EQ(fexist(path.c_str()), c.exists) << c.path;
        EXPECT_EQ(flength(path.c_str()), c.length) << c.path;
    }
}

// ---- read_full ----------------------------------------------------------------

// Longer than one piece: read whole from the offset on; asked for more than
// the file holds: what there is, counted; a failed read: nothing.
TEST_F(FilesTest, ReadFullReadsAcrossPiecesAndCountsAShortFile)
{
    std::string bytes(70000, 'a');
    // A repeating alphabet shows misplaced pieces: 26 does not divide a power of two, so data
    // shifted by 65536 bytes, for example, would be 16 letters off.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    write_file(dir / "BIG.DAT", bytes);
    int h = nopen(dir.dos("BIG.DAT").c_str(), host::RD);
    ASSERT_GE(h, 0);
    ASSERT_EQ(*host::sys().seek(h, 3, 0), 3);
    std::string buf(bytes.size(), '\0');
    // Asked for 70000 bytes from offset 3, it can deliver 69997. The last three bytes of buf are
    // not filled and are left out of the comparison.
    EXPECT_EQ(read_full(h, buf.data(), static_cast<long>(bytes.size())), static_cast<long>(bytes.size()) - 3);
    EXPECT_EQ(buf.substr(0, bytes.size() - 3), bytes.substr(3));
    EXPECT_EQ(read_full(h, buf.data(), 10), 0);
    nclose(h);
    fake.faults = {{host::FaultRule::FailRead, "BIG.DAT", host::E_IO, 1}};
    h = nopen(dir.dos("BIG.DAT").c_str(), host::RD);
    ASSERT_GE(h, 0);
    // A failed read returns 0, just as the read at the end of the file did above.
    EXPECT_EQ(read_full(h, buf.data(), 10), 0);
    nclose(h);
}

TEST_F(FilesTest, LengthOfAnEmptyFileIsZero)
{
    write_file(dir / "EMPTY", "");
    // Zero means an empty file; a missing one gives -1.
    EXPECT_EQ(flength(dir.dos("EMPTY").c_str()), 0);
    EXPECT_EQ(fexist(dir.dos("EMPTY").c_str()), 1);
}

// ---- printfile ----------------------------------------------------------------

TEST_F(FilesTest, PrintfileOfAMissingFileNamesItInUpperCase)
{
    std::string path = dir.dos("help.asc");
    std::string upper = path;
    // The directory part is converted too, so the whole path is compared. The cast is needed
    // because toupper() is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    printfile(path.data());
    EXPECT_EQ(path, upper);  // converted in place
    EXPECT_EQ(fake.out, "\r\nFile not Found: " + upper + "\r\n");
}

TEST_F(FilesTest, PrintfileShowsTheTextWithItsCodes)
{
    // The file has an upper-case name and is asked for in lower case. In the text, \1 introduces a
    // code: h, c and n change the colour, and Z ends the text, so "hidden" is not sent.
    write_file(dir / "HELP.ANS", "\1h\1cHello\r\n\1nBye\1Zhidden");
    user_misc = UM_ANSI | UM_COLOR;
    // Starting from the normal attribute, each code sends only what changes: \1h gives just the
    // bright sequence and \1c just the cyan one.
    curatr = 7;
    std::string path = dir.dos("help.ans");
    printfile(path.data());
    EXPECT_EQ(fake.out, "\r\n\x1b[1m\x1b[36mHello\r\n\x1b[0mBye");
}

TEST_F(FilesTest, PrintfileAtTopOfScreenSendsNoLineFirst)
{
    write_file(dir / "T.ASC", "Top\r\n");
    // With tos set, the line break that the other printfile tests expect in front is left out.
    tos = 1;
    std::string path = dir.dos("T.ASC");
    printfile(path.data());
    EXPECT_EQ(fake.out, "Top\r\n");
}

TEST_F(FilesTest, PrintfileShowsALargeFileWhole)
{
    std::string text;
    // Lines are 997 bytes long up to number 9 and 998 after that, so the loop ends with 71 lines
    // and 70848 bytes. The number at the head makes a lost or repeated line show.
    for (int i = 0; text.size() < 70000; ++i) text += std::to_string(i) + std::string(994, '.') + "\r\n";
    write_file(dir / "BIG.ASC", text);
    std::string path = dir.dos("BIG.ASC");
    printfile(path.data());
    ASSERT_EQ(fake.out.size(), text.size() + 2);
    // Compared as a bool, so that a failure does not print both 70 KB strings.
    EXPECT_TRUE(fake.out == "\r\n" + text);
}

// ---- Stream -----------------------------------------------------------------

struct Read {
    bool got;
    const char* text;  // buf after the call ("" untouched marker checked below)
    bool eof;
};

// Adds line reading to the file fixture; each step gives the expected result, text and end-of-file
// state of one gets() call.
class StreamTest : public FilesTest {
protected:
    // Reads a file through a Stream with gets(buf, n), checking each call.
    void expect_reads(const std::string& bytes, bool text, int n, std::initializer_list<Read> reads)
    {
        write_file(dir / "S.TXT", bytes);
        // The stream takes over the handle and closes it when it goes out of scope, which lets a
        // test call this function twice on the same file name.
        Stream s(nopen(dir.dos("S.TXT").c_str(), host::RD), text);
        int i = 0;
        for (const Read& r : reads) {
            char buf[1100];
            // A gets() that returns false must leave the buffer alone, and the marker proves it.
            // buf has to be larger than the greatest n passed in, which is 1024.
            std::strcpy(buf, "untouched");
            EXPECT_EQ(s.gets(buf, n), r.got) << "read " << i;
            EXPECT_EQ(std::string(buf), r.got ? r.text : "untouched") << "read " << i;
            EXPECT_EQ(s.eof(), r.eof) << "read " << i;
            ++i;
        }
    }
};

TEST_F(StreamTest, TextModeReadsCrLfAsLf)
{
    // The read of "cd" stops at its line end and does not see that nothing follows, so end of file
    // is reported only by the third read.
    expect_reads("ab\r\ncd\r\n", true, 81, {{true, "ab\n", false}, {true, "cd\n", false}, {false, "", true}});
}

TEST_F(StreamTest, BinaryModeKeepsCrLf)
{
    // "cd" has no line end, so the read runs into the end of the file: it returns the text and
    // sets eof in the same call.
    expect_reads("ab\r\ncd", false, 81, {{true, "ab\r\n", false}, {true, "cd", true}, {false, "", true}});
}

TEST_F(StreamTest, EndOfFileIsSetOnlyByAReadThatMeetsIt)
{
    expect_reads("last", true, 81, {{true, "last", true}, {false, "", true}});
    expect_reads("", true, 81, {{false, "", true}});
}

TEST_F(StreamTest, LongLinesAreSplitAtTheLimit)
{
    // A limit of 4 leaves room for three characters and the terminating zero, so seven bytes come
    // back as 3 + 3 + 1.
    expect_reads("abcdef\n", false, 4,
                 {{true, "abc", false}, {true, "def", false}, {true, "\n", false}, {false, "", true}});
}

TEST_F(StreamTest, LoneCarriageReturnsStay)
{
    // Only a CR directly before an LF is dropped. The last CR is followed by the end of the file,
    // which the reader meets when it looks for the LF, so eof is set with it.
    expect_reads("a\rb\r\n\r", true, 81, {{true, "a\rb\n", false}, {true, "\r", true}});
}

TEST_F(StreamTest, CrLfAcrossTheReadBuffer)
{
    // With 511 characters in front, the CR is byte 511 and the LF byte 512, so a 512-byte buffer
    // ends between the two. The temporary string behind c_str() below lives until the whole call
    // is over.
    const std::string head(511, 'x');
    expect_reads(head + "\r\ny", true, 1024, {{true, (head + "\n").c_str(), false}, {true, "y", true}});
}

TEST_F(StreamTest, ReadingLoopSeesEveryLineOnce)
{
    write_file(dir / "L.TXT", "one\r\ntwo\r\nthree\r\n");
    Stream s(nopen(dir.dos("L.TXT").c_str(), host::RD), true);
    std::string seen;
    while (!s.eof()) {
        char buf[81];
        // After "three" eof() is still false, so the loop makes one more call, which fails.
        // Without the break, a buffer that was not filled would be added.
        if (!s.gets(buf, sizeof buf)) break;
        seen += buf;
    }
    EXPECT_EQ(seen, "one\ntwo\nthree\n");
}

TEST_F(StreamTest, CloseReleasesTheFile)
{
    write_file(dir / "X.TXT", "x");
    const std::string path = dir.dos("X.TXT");
    {
        Stream s(nopen(path.c_str(), host::RD), true);
        ASSERT_GE(s.handle(), 0);
    }
    // A held reader refuses a writer, as the sharing table above shows, so this open succeeds only
    // if the stream's destructor has closed its handle.
    int h = nopen(path.c_str(), host::WR);  // no reader left to keep it
    EXPECT_GE(h, 0);
    nclose(h);
    EXPECT_EQ(fake.out, "");
}

}  // namespace
