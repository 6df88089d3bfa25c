// The test double: installed while it lives, a virtual clock moved by sleeps,
// scripted and timed keys, captured output, recorded commands, exit as an
// event, and the injected file faults.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake_host.h"
#include "tests/platform/tmpdir.h"
#include "tests/support/exit_code.h"

namespace {

using host::FakeHost;
using host::FaultRule;

TEST(FakeHost, InstallsItselfAndRestoresThePreviousHost)
{
    // The address is taken before either double exists, so the last check can tell that the
    // original host is back and not merely some host.
    host::Host* real = &host::sys();
    {
        FakeHost outer;
        EXPECT_EQ(&host::sys(), &outer);
        {
            // When the inner double dies, sys() must give the outer one again and not the
            // original, so each double has to put back the host it found when it was built.
            FakeHost inner;
            EXPECT_EQ(&host::sys(), &inner);
        }
        EXPECT_EQ(&host::sys(), &outer);
    }
    EXPECT_EQ(&host::sys(), real);
}

TEST(FakeHost, VirtualClockAdvancesWhenTheCodeSleeps)
{
    FakeHost f;
    std::vector<unsigned> asked;
    // The hook sees the time the code asked for, not the time the clock moved: the sleep of 0 is
    // recorded as 0 although it costs 1 ms. The later advance() is no sleep and leaves no entry.
    f.on_sleep = [&](unsigned n) { asked.push_back(n); };
    EXPECT_EQ(f.now(), f.epoch);
    EXPECT_EQ(f.ticks(), 0u);
    f.sleep_ms(0);  // a polling loop always moves the clock
    EXPECT_EQ(f.ms, 1u);
    // Together with the 1 ms of the zero sleep this makes exactly 1000 ms, the first moment at
    // which now() counts one more second.
    f.sleep_ms(999);
    EXPECT_EQ(f.now(), f.epoch + 1);
    EXPECT_EQ(f.ticks(), 18u);  // 1000 ms / 54.925
    f.advance(299000);
    EXPECT_EQ(f.now(), f.epoch + 300);
    // The quotient is about 5461.99, so this value tells rounding down from rounding to the
    // nearest, which would give 5462.
    EXPECT_EQ(f.ticks(), 5461u);  // 300000 ms / 54.925, rounded down
    EXPECT_EQ(asked, (std::vector<unsigned>{0, 999}));
}

TEST(FakeHost, ScriptedAndTimedKeys)
{
    // Polls are counted as keys handed out plus one empty poll that ends each drain: 3 for "ab", 3
    // for "Y\r", 3 for "cX" and 1 for the last, empty drain, which makes 10.
    FakeHost f;
    int polls = 0;
    f.on_poll = [&] { ++polls; };
    f.type("ab");
    // The times are readings of the virtual clock, and the later one is scripted first on purpose:
    // keys must come in the order they fall due, not the order they were scripted.
    f.type_at(100, "X");
    f.type_at(50, "Y\r");
    std::string got;
    auto drain = [&] {
        for (int k; (k = f.key_poll()) >= 0;) got += static_cast<char>(k);
        got += '|';
    };
    drain();
    f.advance(60);
    drain();
    f.type("c");
    // The clock goes from 60 to 100 ms, just enough for X to be due. The "c" typed at 60 ms comes
    // out ahead of it.
    f.advance(40);
    drain();
    drain();
    EXPECT_EQ(got, "ab|Y\r|cX||");
    EXPECT_EQ(polls, 10);  // every poll, with a key or without
    EXPECT_FALSE(f.input_closed());
    f.closed = true;
    f.hung_up = true;
    EXPECT_TRUE(f.input_closed());
    EXPECT_TRUE(f.hangup());
}

TEST(FakeHost, CapturesOutputCommandsAndExit)
{
    FakeHost f;
    f.caller_write("\x01"
                   "hA\r\n",
                   5);
    // The error text goes into the same buffer as the caller's output, as the prefix, a colon and
    // a space, the message and a newline. take_out() then returns the lot and leaves the buffer
    // empty.
    f.perror_text("Error", host::E_NOENT);
    EXPECT_EQ(f.take_out(),
              "\x01"
              "hA\r\nError: No such file or directory\n");
    EXPECT_EQ(f.out, "");
    f.stdout_write("plain\r\n", 7);
    EXPECT_EQ(f.std_out, "plain\r\n");
    f.console_write("ab", 2);
    // The attribute leaves no bytes in the console text. It is recorded beside it with the length
    // of the text at that moment, here 2 after "ab", so a test can tell which characters it
    // applies to.
    f.console_attr(0x1F);
    f.console_clear();
    f.console_write("c", 1);
    EXPECT_EQ(f.console, "ab\x1b[2J\x1b[Hc");
    EXPECT_EQ(f.console_attrs, (std::vector<std::pair<std::size_t, unsigned char>>{{2, 0x1F}}));

    f.command_status = 4;
    EXPECT_EQ(*f.run_command("C:\\DOOR\\GAME.EXE 3"), 4);
    // Once a handler is set, its result takes the place of command_status, which still holds 4:
    // the 7 is the length of "PKUNZIP". The command line is recorded either way.
    f.on_command = [](const std::string& line) { return static_cast<int>(line.size()); };
    EXPECT_EQ(*f.run_command("PKUNZIP"), 7);
    EXPECT_EQ(f.commands, (std::vector<std::string>{"C:\\DOOR\\GAME.EXE 3", "PKUNZIP"}));

    // The helper turns the exit into a value, so the test process lives on to check it.
    EXPECT_EQ(mxtest::exit_code([&] { f.exit(2); }), 2);
}

// Opens files through a faulty host in a directory of the test's own. Handles gained through
// open() are closed in TearDown, while the host is still alive; a test that closes them itself
// must clear the list, or they would be closed twice.
class Faults : public ::testing::Test {
protected:
    // Adds CREAT to the flags, so a missing file is made and a failure comes from a rule rather
    // than from an absent name. Returns -1 on failure; err, when given, is set on success too, to
    // OK.
    int open(const std::string& name, int flags, host::Err* err = nullptr)
    {
        host::Result<int> h = f.open(tmp.dos(name), flags | host::CREAT, host::Share::DenyAll);
        if (err) *err = h.err;
        if (!h) return -1;
        handles.push_back(*h);
        return *h;
    }
    void TearDown() override
    {
        for (int h : handles) (void)f.close(h);  // the test is done with them
    }
    mxtest::TempDir tmp;
    FakeHost f;
    std::vector<int> handles;
};

TEST_F(Faults, FailOpenMatchesTheUpperCasedPathAndCountsDown)
{
    // The rule's text is upper case while the names opened below are lower case. The open of
    // n001.mrx must not use up the single failure, or the next open would succeed.
    f.faults.push_back({FaultRule::FailOpen, "N002.MRX", host::E_ACCES, 1});
    host::Err err = host::OK;
    EXPECT_GE(open("n001.mrx", host::WR, &err), 0);
    EXPECT_EQ(open("n002.mrx", host::WR, &err), -1);
    EXPECT_EQ(err, host::E_ACCES);
    EXPECT_GE(open("n002.mrx", host::WR, &err), 0);  // used up
    // A match on the host form of the path.
    mxtest::DriveMapGuard guard;
    guard.map('Q', tmp.path);
    std::string host_form = tmp.path;
    // The rule's text must itself be upper case to match, so the directory's path is raised first.
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : host_form) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.faults.push_back({FaultRule::FailOpen, host_form + "/SUB", host::E_NOSPC, -1});
    host::Result<int> x = f.open("Q:\\X", host::WR | host::CREAT, host::Share::DenyNone);
    EXPECT_TRUE(x);
    if (x) handles.push_back(*x);
    // The name as passed does not contain the host directory, so the rule can match only after the
    // drive Q has been resolved. With a count of -1 the rule does not run out.
    EXPECT_EQ(f.open("Q:\\SUB", host::WR | host::CREAT, host::Share::DenyNone).err, host::E_NOSPC);
}

TEST_F(Faults, WritesComeShortOrFailWithADiskFull)
{
    int a = open("SHORT.DAT", host::WR);
    int b = open("FULL.DAT", host::WR);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // With OK as the rule's error, each kind falls back on its own outcome: a short write stores
    // half, rounded down (2 of 5 bytes, 0 of 1), and a full disk reports E_NOSPC.
    f.faults.push_back({FaultRule::ShortWrite, "SHORT", host::OK, -1});
    f.faults.push_back({FaultRule::DiskFull, "FULL", host::OK, -1});
    host::Result<long> part = f.write(a, "hello", 5);
    EXPECT_EQ(part.err, host::OK);
    EXPECT_EQ(*part, 2);
    EXPECT_EQ(f.write(a, "x", 1).err, host::E_NOSPC);  // nothing written: an error, as on a real disk
    EXPECT_EQ(f.write(b, "hello", 5).err, host::E_NOSPC);
    EXPECT_EQ(f.close(a), host::OK);
    EXPECT_EQ(f.close(b), host::OK);
    // Both handles were closed above so that the files can be read back; TearDown must not close
    // them again.
    handles.clear();
    EXPECT_EQ(mxtest::read_file(tmp / "SHORT.DAT"), "he");
    EXPECT_EQ(mxtest::read_file(tmp / "FULL.DAT").value_or(""), "");
}

// A rule's own error is the one its call reports, for every kind that fails.
TEST_F(Faults, EachKindReportsTheRulesError)
{
    struct Case {
        FaultRule::Kind kind;
        host::Err err;
    };
    for (Case c : {Case{FaultRule::DiskFull, host::E_ACCES}, Case{FaultRule::ShortWrite, host::E_IO},
                   Case{FaultRule::FailRead, host::E_SHARE}, Case{FaultRule::FailOpen, host::E_NOENT}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        f.faults.clear();
        // The file is opened before the rule is added, otherwise the FailOpen case would already
        // fail here. It also makes sure that E.DAT exists, so the E_NOENT seen later can come only
        // from the rule.
        int h = open("E.DAT", host::RDWR);
        ASSERT_GE(h, 0);
        f.faults.push_back({c.kind, "E.DAT", c.err, 1});
        char buf[1];
        // Each kind needs the call it acts on; DiskFull and ShortWrite share the write. The handle
        // of the FailOpen case is not kept, as that open is expected to fail.
        const host::Err err = c.kind == FaultRule::FailRead ? f.read(h, buf, 1).err
            : c.kind == FaultRule::FailOpen ? f.open(tmp.dos("E.DAT"), host::RD, host::Share::DenyNone).err
                                            : f.write(h, "x", 1).err;
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(f.close(h), host::OK);
        handles.clear();
    }
}

TEST_F(Faults, ReadsRenamesRemovesAndDirectories)
{
    mxtest::write_file(tmp / "A.TXT", "abc");
    int h = open("A.TXT", host::RD);
    ASSERT_GE(h, 0);
    // An empty match fits any path. The failure must not move the file position: the second read
    // still gets all 3 bytes.
    f.faults.push_back({FaultRule::FailRead, "", host::E_IO, 1});
    char buf[4];
    EXPECT_EQ(f.read(h, buf, 3).err, host::E_IO);
    EXPECT_EQ(*f.read(h, buf, 3), 3);
    EXPECT_EQ(f.close(h), host::OK);
    handles.clear();

    f.faults.push_back({FaultRule::FailRename, "B.TXT", host::E_ACCES, -1});
    f.faults.push_back({FaultRule::FailRemove, "A.TXT", host::E_SHARE, -1});
    f.faults.push_back({FaultRule::FailMkdir, "1CHAN", host::E_NOSPC, -1});
    EXPECT_EQ(f.rename(tmp.dos("A.TXT"), tmp.dos("B.TXT")), host::E_ACCES);  // the target matches
    EXPECT_EQ(f.remove(tmp.dos("a.txt")), host::E_SHARE);
    EXPECT_EQ(f.mkdir(tmp.dos("1chan")), host::E_NOSPC);
    // A rule stops the call before it reaches the disk, so after the failed rename and remove the
    // file is still under its old name.
    EXPECT_TRUE(mxtest::file_exists(tmp / "A.TXT"));
    EXPECT_FALSE(mxtest::file_exists(tmp / "1chan"));
    // The rename rule is still active, but neither name contains B.TXT, and the rule on A.TXT
    // concerns removal only.
    EXPECT_EQ(f.rename(tmp.dos("A.TXT"), tmp.dos("C.TXT")), host::OK);
    EXPECT_EQ(f.mkdir(tmp.dos("2CHAN")), host::OK);
    EXPECT_EQ(f.remove(tmp.dos("C.TXT")), host::OK);
}

// Every file and name call that can fail fails under a rule of kind Fail
// for its call and a matching path, with the rule's error, and only then:
// the same call on another path, and another call on the same path, go on.
TEST_F(Faults, EveryFallibleFileAndNameCallCanBeMadeToFail)
{
    using host::Call;
    ASSERT_EQ(f.mkdir(tmp.dos("DIR")), host::OK);
    mxtest::write_file(tmp / "DIR/HIT.DAT", "hit");
    mxtest::write_file(tmp / "DIR/MISS.DAT", "miss");
    const std::string hit = tmp.dos("DIR\\HIT.DAT"), miss = tmp.dos("DIR\\MISS.DAT");
    int h = -1, other = -1;  // open on HIT.DAT and on MISS.DAT, below
    char buf[4];
    // One call under test, run with both a path and a handle, of which it uses what it needs.
    // Whatever it returns is reduced to the error alone.
    struct Case {
        Call call;
        std::function<host::Err(const std::string& path, int handle)> run;
    };
    auto err = [](const auto& r) { return r.err; };
    // The order matters, because each entry works on the state the one before has left. Per case
    // the call takes effect once on each file, since the failing run changes nothing. So a lock is
    // followed by its unlock, the directory made by Mkdir is there for MayWriteIn and taken away
    // by Rmdir, and a rename is undone by the next. The two removals come last.
    const std::vector<Case> cases = {
        {Call::Open, [&](const std::string& p, int) { return err(f.open(p, host::RD, host::Share::DenyNone)); }},
        {Call::Read, [&](const std::string&, int x) { return err(f.read(x, buf, 1)); }},
        {Call::Write, [&](const std::string&, int x) { return err(f.write(x, "w", 1)); }},
        {Call::Seek, [&](const std::string&, int x) { return err(f.seek(x, 0, 0)); }},
        {Call::FileLength, [&](const std::string&, int x) { return err(f.filelength(x)); }},
        {Call::Fstat, [&](const std::string&, int x) { return err(f.fstat(x)); }},
        {Call::Chsize, [&](const std::string&, int x) { return f.chsize(x, 3); }},
        {Call::Lock, [&](const std::string&, int x) { return f.lock(x, 0, 1); }},
        {Call::Unlock, [&](const std::string&, int x) { return f.unlock(x, 0, 1); }},
        {Call::TryLock, [&](const std::string&, int x) { return f.try_lock(x, 0, 1); }},
        {Call::Unlock, [&](const std::string&, int x) { return f.unlock(x, 0, 1); }},
        {Call::ReadAtShared, [&](const std::string&, int x) { return err(f.read_at_shared(x, 0, buf, 1)); }},
        {Call::WriteAt, [&](const std::string&, int x) { return err(f.write_at(x, 0, "h", 1)); }},
        {Call::Stat, [&](const std::string& p, int) { return err(f.stat(p)); }},
        {Call::SetReadonly, [&](const std::string& p, int) { return f.set_readonly(p, false); }},
        {Call::SetMode, [&](const std::string& p, int) { return f.set_mode(p, 0660); }},
        {Call::Find, [&](const std::string& p, int) { return err(f.find(p)); }},
        {Call::FindEntries, [&](const std::string& p, int) { return err(f.find_entries(p)); }},
        {Call::Fullpath, [&](const std::string& p, int) { return err(f.fullpath(p)); }},
        {Call::HostPath, [&](const std::string& p, int) { return err(f.host_path(p)); }},
        {Call::Mkdir, [&](const std::string& p, int) { return f.mkdir(p + ".D"); }},
        {Call::MayWriteIn, [&](const std::string& p, int) { return f.may_write_in(p + ".D"); }},
        {Call::Rmdir, [&](const std::string& p, int) { return f.rmdir(p + ".D"); }},
        {Call::Rename, [&](const std::string& p, int) { return f.rename(p, p + ".NEW"); }},
        {Call::Rename, [&](const std::string& p, int) { return f.rename(p + ".NEW", p); }},
        {Call::Replace, [&](const std::string& p, int) { return f.replace(p, p + ".NEW"); }},
        {Call::Rename, [&](const std::string& p, int) { return f.rename(p + ".NEW", p); }},
        {Call::Close, [&](const std::string& p, int) { return f.close(*f.open(p, host::RD, host::Share::DenyNone)); }},
        {Call::Remove,
         [&](const std::string& p, int) {
             // The rule names Call::Remove, so this open and close pass even on the matching path.
             EXPECT_EQ(f.close(*f.open(p, host::WR | host::CREAT, host::Share::DenyNone)), host::OK);
             return f.remove(p);
         }},
        {Call::RemoveOpen,
         [&](const std::string& p, int) {
             // CREAT is needed because the Remove case before has taken both files away.
             const int x = *f.open(p, host::RDWR | host::CREAT, host::Share::DenyAll);
             const host::Err e = f.remove_open(x, p);
             // The handle stays open whether or not the removal failed, so it is closed here in
             // both cases.
             EXPECT_EQ(f.close(x), host::OK);
             return e;
         }},
    };
    h = *f.open(hit, host::RDWR, host::Share::DenyNone);
    other = *f.open(miss, host::RDWR, host::Share::DenyNone);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.call));
        // Replacing the whole list gives each case a fresh rule with one failure. Calls that take
        // only a handle are matched as well, by the path the handle was opened with.
        f.faults = {{FaultRule::Fail, "HIT.", host::E_ACCES, 1, c.call}};
        // Run first, while the rule is still unused: a call on the other file must neither fail
        // nor use up the count.
        EXPECT_EQ(c.run(miss, other), host::OK) << "another path";
        EXPECT_EQ(c.run(hit, h), host::E_ACCES) << "the path of the rule";
        EXPECT_EQ(f.faults[0].remaining, 0);
        EXPECT_EQ(c.run(hit, h), host::OK) << "the rule used up";
    }
    EXPECT_EQ(f.close(h), host::OK);
    EXPECT_EQ(f.close(other), host::OK);

    // The drive calls match the drive's name.
    f.faults = {{FaultRule::Fail, "C:", host::E_INVAL, 1, Call::Setdrive},
                {FaultRule::Fail, "C:", host::E_INVAL, 1, Call::Getcurdir},
                {FaultRule::Fail, "C:", host::E_INVAL, 1, Call::Chdir},
                {FaultRule::Fail, "/", host::E_INVAL, 1, Call::DosPath}};
    // Both this 2 and the 3 below mean drive C: setdrive counts from 0 for A, getcurdir from 1.
    EXPECT_EQ(f.setdrive(2), host::E_INVAL);
    EXPECT_EQ(f.getcurdir(3).err, host::E_INVAL);
    EXPECT_EQ(f.chdir(tmp.dos("DIR")), host::E_INVAL);
    EXPECT_EQ(f.dos_path(tmp.path).err, host::E_INVAL);
    // A count of 0 in each rule shows that every error above came from the rule meant for it.
    for (const FaultRule& r : f.faults) EXPECT_EQ(r.remaining, 0);
}

// "Fail the Nth matching call": the calls a rule lets pass count only when
// they match; then it fires for the next N.
TEST_F(Faults, ARuleFiresFromTheNthMatchingCallForTheNextN)
{
    int a = open("A.DAT", host::RDWR);
    int b = open("B.DAT", host::RDWR);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Of the matching calls, 1 and 2 are let pass, 3 and 4 fail, 5 and 6 pass again. No error is
    // given, so the kind Fail reports E_IO.
    f.faults = {{.kind = FaultRule::Fail, .match = "A.DAT", .remaining = 2, .call = host::Call::Chsize, .skip = 2}};
    std::vector<host::Err> seen;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.chsize(b, 0), host::OK);  // no match: counts for nothing
        seen.push_back(f.chsize(a, 0));
    }
    EXPECT_EQ(seen, (std::vector<host::Err>{host::OK, host::OK, host::E_IO, host::E_IO, host::OK, host::OK}));

    // Skipping works for the older kinds too: the first write passes, the second finds the disk
    // full, the third passes.
    f.faults = {{.kind = FaultRule::DiskFull, .match = "B.DAT", .remaining = 1, .skip = 1}};
    EXPECT_EQ(*f.write(b, "x", 1), 1);
    EXPECT_EQ(f.write(b, "x", 1).err, host::E_NOSPC);
    EXPECT_EQ(*f.write(b, "x", 1), 1);
}

// The fault layer lies on any host: here the real one, whose files stay.
TEST(FaultHost, LiesOnAnyHostBelowIt)
{
    mxtest::TempDir tmp;
    host::PosixHost real;
    // The fault layer works on the host it is given, so that host is declared first and outlives
    // it.
    host::FaultHost faulty(real);
    faulty.faults = {{FaultRule::Fail, "GONE.TXT", host::E_SHARE, -1, host::Call::Remove}};
    mxtest::write_file(tmp / "GONE.TXT", "x");
    EXPECT_EQ(faulty.remove(tmp.dos("GONE.TXT")), host::E_SHARE);
    EXPECT_TRUE(mxtest::file_exists(tmp / "GONE.TXT"));
    // The rule has no end, yet this removal succeeds: rules belong to the layer, and a call made
    // directly on the host below does not meet them.
    EXPECT_EQ(real.remove(tmp.dos("GONE.TXT")), host::OK);
}

// A Result's value is there to be read once the call succeeded; reading
// that of a failed call is a fault of the program, which ends it.
TEST(Result, TheValueOfAFailedCallIsNotReadSilently)
{
    const host::Result<long> ok(5L), failed(host::E_NOSPC);
    EXPECT_EQ(*ok, 5);
    EXPECT_EQ(ok.value_or(-1), 5);
    EXPECT_EQ(failed.value_or(-1), -1);
    // The statement runs in a child process, so the test itself survives. The text is a regular
    // expression, hence the escaped parentheses, and it must include the message of the error that
    // the result holds.
    EXPECT_DEATH((void)*failed, "the value of a failed call was read \\(No space left on device\\)");
}

}  // namespace
