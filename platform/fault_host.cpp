// The fault layer of the test hosts: each file and name call that can fail
// asks the rules first, then goes to the host below.
#include <algorithm>
#include <cctype>

#include "platform/fake_host.h"

namespace host {

namespace {

// Both the rule's text and the path it is looked for in go through this, so matches compares them
// without regard to the case that dos_fold folds.
std::string upper(std::string s)
{
    for (char& c : s) c = dos_fold(c);
    return s;
}

// Drives count from 0 here: 0 gives "A:", 2 gives "C:". A number outside 0 to 25 gives an empty
// string, so no character past 'Z' is ever made.
std::string drive_name(int drive)
{
    return drive >= 0 && drive < 26 ? std::string(1, static_cast<char>('A' + drive)) + ":" : std::string();
}

}  // namespace

// An error set in the rule wins, and OK there means none was set. The kind then decides: DiskFull
// and ShortWrite report a full disk, the others an I/O error.
Err fault_error(const FaultRule& r)
{
    if (r.err != OK) return r.err;
    return r.kind == FaultRule::DiskFull || r.kind == FaultRule::ShortWrite ? E_NOSPC : E_IO;
}

// The match is looked for in the path's upper-cased DOS and host forms, as
// the host below makes them, and in the path as given.
bool FaultHost::matches(const FaultRule& r, const std::string& path)
{
    // A rule without a match text applies to every path, even to the empty one path_of returns for
    // a handle it does not know.
    if (r.match.empty()) return true;
    // The text is a plain substring, not a wildcard: "node.dab" is found in "C:\BBS\NODE.DAB".
    const std::string m = upper(r.match);
    // The inner host is asked, not this object's own fullpath and host_path: those consult the
    // rules again, which would come back here and could use up their counts. A conversion that
    // fails gives "", in which a non-empty text is never found, so only the other forms can still
    // match.
    return upper(inner().fullpath(path).value_or("")).find(m) != std::string::npos ||
        upper(inner().host_path(path).value_or("")).find(m) != std::string::npos ||
        upper(path).find(m) != std::string::npos;
}

// Returns the first rule in list order that is due, or null. Asking has a side effect: it counts
// down skip and remaining, so callers ask once per kind and stop at the first hit.
const FaultRule* FaultHost::fault(FaultRule::Kind k, Call c, std::initializer_list<std::string> paths)
{
    for (FaultRule& r : faults) {
        // A rule with remaining at 0 is spent. The call is compared for the Fail kind alone, so
        // one DiskFull rule serves both write and write_at and shares its count between them.
        if (r.kind != k || r.remaining == 0 || (k == FaultRule::Fail && r.call != c)) continue;
        // One matching path is enough. This test stands before the counting, so calls on other
        // files do not use up a rule's skip.
        if (std::none_of(paths.begin(), paths.end(), [&](const std::string& p) { return matches(r, p); })) continue;
        // With skip 2 and remaining 1, two matching calls pass, the third fails and later ones
        // pass again. A rule still skipping does not end the search: a later rule may fire in the
        // same call.
        if (r.skip > 0) {
            --r.skip;
            continue;
        }
        // A negative remaining is never counted down, so such a rule keeps firing.
        if (r.remaining > 0) --r.remaining;
        return &r;
    }
    return nullptr;
}

std::string FaultHost::path_of(int h) const
{
    for (const auto& p : handle_paths_)
        if (p.first == h) return p.second;
    return std::string();
}

// ---- files -------------------------------------------------------------------------

Result<int> FaultHost::open(const std::string& path, int flags, Share share)
{
    const FaultRule* r = fault(FaultRule::FailOpen, Call::Open, {path});
    if (!r) r = fails(Call::Open, path);
    if (r) return fault_error(*r);
    Result<int> h = inner().open(path, flags, share);
    if (h) {
        // The host may hand out a closed handle's number again, and close leaves the old entry in
        // place. It must go first, since path_of takes the first entry it finds and would match
        // rules against the earlier file.
        std::erase_if(handle_paths_, [&h](const auto& p) { return p.first == *h; });
        handle_paths_.emplace_back(*h, path);
    }
    return h;
}

Err FaultHost::close(int h)
{
    // The rule is looked up first but acted on only after the inner close; its error then hides
    // the inner result.
    const FaultRule* r = fails(Call::Close, h);
    const Err closed = inner().close(h);  // a close that fails still lets the handle go
    return r ? fault_error(*r) : closed;
}

Result<long> FaultHost::read(int h, void* buf, std::size_t n)
{
    const FaultRule* r = fault(FaultRule::FailRead, Call::Read, {path_of(h)});
    if (!r) r = fails(Call::Read, h);
    if (r) return fault_error(*r);
    return inner().read(h, buf, n);
}

Result<long> FaultHost::write(int h, const void* buf, std::size_t n)
{
    const std::string path = path_of(h);
    // Die comes before everything else, so the exception leaves with nothing of this call written.
    if (fault(FaultRule::Die, Call::Write, {path})) throw ExitEvent{137};
    const FaultRule* r = fault(FaultRule::DiskFull, Call::Write, {path});
    if (!r) r = fails(Call::Write, path);
    if (r) return fault_error(*r);
    // Asked last, so a write that fails outright does not use up a ShortWrite rule.
    if (const FaultRule* s = fault(FaultRule::ShortWrite, Call::Write, {path})) {
        // With n = 1 the half is 0 bytes, hence the error; with n = 0 the call goes on as an empty
        // write.
        if (n / 2 == 0 && n > 0) return fault_error(*s);  // nothing written: the real layer fails then
        // Only the first half is passed on, 3 bytes of 7, and the caller sees the inner host's
        // count.
        return inner().write(h, buf, n / 2);
    }
    return inner().write(h, buf, n);
}

Result<long> FaultHost::seek(int h, long off, int whence)
{
    if (const FaultRule* r = fails(Call::Seek, h)) return fault_error(*r);
    return inner().seek(h, off, whence);
}

Result<long> FaultHost::filelength(int h)
{
    if (const FaultRule* r = fails(Call::FileLength, h)) return fault_error(*r);
    return inner().filelength(h);
}

Result<FileInfo> FaultHost::fstat(int h)
{
    if (const FaultRule* r = fails(Call::Fstat, h)) return fault_error(*r);
    return inner().fstat(h);
}

Err FaultHost::chsize(int h, long size)
{
    if (const FaultRule* r = fails(Call::Chsize, h)) return fault_error(*r);
    return inner().chsize(h, size);
}

Err FaultHost::lock(int h, long off, long len)
{
    if (const FaultRule* r = fails(Call::Lock, h)) return fault_error(*r);
    return inner().lock(h, off, len);
}

Err FaultHost::try_lock(int h, long off, long len)
{
    if (const FaultRule* r = fails(Call::TryLock, h)) return fault_error(*r);
    return inner().try_lock(h, off, len);
}

Err FaultHost::unlock(int h, long off, long len)
{
    if (const FaultRule* r = fails(Call::Unlock, h)) return fault_error(*r);
    return inner().unlock(h, off, len);
}

Result<long> FaultHost::read_at_shared(int h, long off, void* buf, std::size_t n)
{
    if (const FaultRule* r = fails(Call::ReadAtShared, h)) return fault_error(*r);
    return inner().read_at_shared(h, off, buf, n);
}

Result<long> FaultHost::write_at(int h, long off, const void* buf, std::size_t n)
{
    const std::string path = path_of(h);
    // The same order as in write, but Die rules are not asked here.
    const FaultRule* r = fault(FaultRule::DiskFull, Call::WriteAt, {path});
    if (!r) r = fails(Call::WriteAt, path);
    if (r) return fault_error(*r);
    if (const FaultRule* s = fault(FaultRule::ShortWrite, Call::WriteAt, {path})) {
        if (n / 2 == 0 && n > 0) return fault_error(*s);
        // The half starts at the same offset: 10 bytes at 100 become 5, at 100 to 104.
        return inner().write_at(h, off, buf, n / 2);
    }
    return inner().write_at(h, off, buf, n);
}

// ---- names -------------------------------------------------------------------------

Err FaultHost::remove(const std::string& path)
{
    const FaultRule* r = fault(FaultRule::FailRemove, Call::Remove, {path});
    if (!r) r = fails(Call::Remove, path);
    if (r) return fault_error(*r);
    return inner().remove(path);
}

Err FaultHost::rename(const std::string& from, const std::string& to)
{
    // A rule may name either end of the rename, and is counted once even when both match.
    const FaultRule* r = fault(FaultRule::FailRename, Call::Rename, {from, to});
    if (!r) r = fault(FaultRule::Fail, Call::Rename, {from, to});
    if (r) return fault_error(*r);
    return inner().rename(from, to);
}

Err FaultHost::replace(const std::string& from, const std::string& to)
{
    // Thrown before the inner call, so this call has not touched the target.
    if (fault(FaultRule::Die, Call::Replace, {from, to})) throw ExitEvent{137};
    const FaultRule* r = fault(FaultRule::FailRename, Call::Replace, {from, to});
    if (!r) r = fault(FaultRule::Fail, Call::Replace, {from, to});
    if (r) return fault_error(*r);
    return inner().replace(from, to);
}

Err FaultHost::remove_open(int h, const std::string& path)
{
    // Rules are matched against the path passed in, not the one the handle was opened under.
    if (const FaultRule* r = fails(Call::RemoveOpen, path)) return fault_error(*r);
    return inner().remove_open(h, path);
}

Err FaultHost::mkdir(const std::string& path)
{
    const FaultRule* r = fault(FaultRule::FailMkdir, Call::Mkdir, {path});
    if (!r) r = fails(Call::Mkdir, path);
    if (r) return fault_error(*r);
    return inner().mkdir(path);
}

Err FaultHost::rmdir(const std::string& path)
{
    if (const FaultRule* r = fails(Call::Rmdir, path)) return fault_error(*r);
    return inner().rmdir(path);
}

Result<FileInfo> FaultHost::stat(const std::string& path)
{
    if (const FaultRule* r = fails(Call::Stat, path)) return fault_error(*r);
    return inner().stat(path);
}

Err FaultHost::may_write_in(const std::string& dir)
{
    if (const FaultRule* r = fails(Call::MayWriteIn, dir)) return fault_error(*r);
    return inner().may_write_in(dir);
}

Err FaultHost::set_readonly(const std::string& path, bool ro)
{
    if (const FaultRule* r = fails(Call::SetReadonly, path)) return fault_error(*r);
    return inner().set_readonly(path, ro);
}

Err FaultHost::set_mode(const std::string& path, unsigned mode)
{
    if (const FaultRule* r = fails(Call::SetMode, path)) return fault_error(*r);
    return inner().set_mode(path, mode);
}

Result<std::vector<std::string>> FaultHost::find(const std::string& pattern, bool dirs_too)
{
    // The pattern is matched as if it were a path, its wildcards being ordinary characters to the
    // rule.
    if (const FaultRule* r = fails(Call::Find, pattern)) return fault_error(*r);
    return inner().find(pattern, dirs_too);
}

Result<std::vector<std::string>> FaultHost::find_entries(const std::string& pattern)
{
    if (const FaultRule* r = fails(Call::FindEntries, pattern)) return fault_error(*r);
    return inner().find_entries(pattern);
}

Result<std::string> FaultHost::fullpath(const std::string& path)
{
    if (const FaultRule* r = fails(Call::Fullpath, path)) return fault_error(*r);
    return inner().fullpath(path);
}

Result<std::string> FaultHost::host_path(const std::string& path)
{
    if (const FaultRule* r = fails(Call::HostPath, path)) return fault_error(*r);
    return inner().host_path(path);
}

Result<std::string> FaultHost::dos_path(const std::string& hostpath)
{
    if (const FaultRule* r = fails(Call::DosPath, hostpath)) return fault_error(*r);
    return inner().dos_path(hostpath);
}

Err FaultHost::setdrive(int drive)
{
    if (const FaultRule* r = fails(Call::Setdrive, drive_name(drive))) return fault_error(*r);
    return inner().setdrive(drive);
}

Result<std::string> FaultHost::getcurdir(int drive)
{
    // Here 0 means the current drive and the others count from 1, while drive_name counts from 0:
    // 3 becomes 2, "C:". A rule can so use the same name as for setdrive. The inner call still
    // gets the number unchanged.
    const std::string name = drive_name(drive == 0 ? inner().getdrive() : drive - 1);
    if (const FaultRule* r = fails(Call::Getcurdir, name)) return fault_error(*r);
    return inner().getcurdir(drive);
}

Err FaultHost::chdir(const std::string& path)
{
    if (const FaultRule* r = fails(Call::Chdir, path)) return fault_error(*r);
    return inner().chdir(path);
}

}  // namespace host
