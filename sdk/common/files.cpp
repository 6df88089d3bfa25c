// File and user-record utilities of the kit: shared opens with the sharing
// rules and retries of a multi-node BBS, file tests, text files shown to the
// caller, the BBS's user-name file, and line-by-line reading of a handle.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "sdk/ascii.h"
#include "sdk/common/internal.h"

namespace {

constexpr int NOPEN_RETRIES = 50;  // failed attempts retried (51 attempts in all)
constexpr int NOPEN_AT_ONCE = 10;  // failures retried without a wait
constexpr int NOPEN_REPORT = 25;  // more failures than this are reported
constexpr unsigned NOPEN_WAIT = 50;  // ms between the later attempts
constexpr int PATH_CAP = 256;
constexpr char NAME_PAD = 0x03;  // fills NAME.DAT records; starts a deleted one
constexpr int MAX_NAME_LEN = 30;  // the wider of the two NAME.DAT layouts

host::Share share_for(int access)
{
    if (access & O_DENYNONE) return host::Share::DenyNone;
    if ((access & host::ACCMASK) == host::RD) return host::Share::DenyWrite;
    return host::Share::DenyAll;
}

// The directory part of a path or pattern, with its separator.
std::string dir_part(const std::string& path)
{
    std::size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos) return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

// The first normal file matching a pattern, as a path; empty when none.
std::string first_match(const char* pattern)
{
    auto names = host::sys().find(pattern);
    if (!names) return std::string();
    return dir_part(pattern) + names->front();
}

void name_dat_path(char* path)
{
    std::snprintf(path, PATH_CAP, "%sUSER\\NAME.DAT", data_dir);
}

}  // namespace

long read_full(int h, char* buf, long n)
{
    constexpr long PIECE = 32767;  // one read of the BBS's own at most
    long got = 0;
    while (got < n) {
        const long want = n - got < PIECE ? n - got : PIECE;
        const host::Result<long> r = host::sys().read(h, buf + got, static_cast<std::size_t>(want));
        if (!r || *r == 0) break;
        got += *r;
    }
    return got;
}

// Opens a file with the sharing mode that access asks for, waiting out the
// sharing conflicts with other nodes.  Returns the handle or why it could
// not be opened.
host::Result<int> nopen_result(const char* str, int access)
{
    const int flags = access & ~O_DENYNONE;
    const host::Share share = share_for(access);
    int count = 0;
    for (;;) {
        host::Result<int> file = host::sys().open(str, flags, share);
        if (file) {
            if (count > NOPEN_REPORT) bprintf("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", str, count);
            return file;
        }
        if (file.err != host::E_SHARE) return file;
        if (count++ >= NOPEN_RETRIES) {
            bputs("\a\r\nNOPEN: ACCESS DENIED\r\n\a");
            return file;
        }
        if (count > NOPEN_AT_ONCE) mswait(NOPEN_WAIT);
    }
}

int nopen(const char* str, int access)
{
    auto file = nopen_result(str, access);
    return file ? *file : -1;
}

void nclose(int h)
{
    if (h >= 0) (void)host::sys().close(h);  // nothing more can be done with a handle that will not close
}

// ---- files that other nodes append to and one node empties ------------------------

namespace {

// The files whose last append failed, and whether the disk was full then.
struct SendEpisodes {
    unsigned generation = 0;
    std::vector<std::string> failing;
    bool disk_full = false;
};
SendEpisodes send_episodes;

// Notes how an append went; true for the first failure of its episode.
bool note_append(const char* path, const Appended& a)
{
    SendEpisodes& e = send_episodes;
    if (e.generation != failure_generation) e = SendEpisodes{failure_generation, {}, false};
    auto it = std::find(e.failing.begin(), e.failing.end(), path);
    if (a.status == Appended::Done) {
        if (it != e.failing.end()) e.failing.erase(it);
        e.disk_full = false;
        return false;
    }
    if (a.err == host::E_NOSPC) {
        const bool first = !e.disk_full;
        e.disk_full = true;
        return first;
    }
    if (it != e.failing.end()) return false;
    e.failing.emplace_back(path);
    return true;
}

Appended append_to(const char* path, const char* text, std::size_t len, unsigned long cap, bool (*still_there)(int),
                   int receiver)
{
    Appended a;
    const host::Result<int> opened = nopen_result(path, host::WR | host::CREAT | host::APPEND);
    if (!opened) {
        a.status = Appended::OpenFailed;
        a.err = opened.err;
        return a;
    }
    host::Host& h = host::sys();
    const int fd = *opened;
    const host::Result<long> held = h.filelength(fd);
    a.length = held ? *held : 0;
    if (cap != 0 && held && static_cast<unsigned long>(*held) + len > cap) {
        nclose(fd);
        a.status = Appended::Full;
        return a;
    }
    const host::Result<long> written = h.write(fd, text, len);
    if (!written || *written != static_cast<long>(len)) {
        if (held) (void)h.chsize(fd, *held);  // the part that was written goes again, as far as it can
        nclose(fd);
        a.status = Appended::WriteFailed;
        a.err = written ? host::E_NOSPC : written.err;
        return a;
    }
    if (still_there && !still_there(receiver) && held) {
        // Taken out again as far as it can be: a text that stays is shown
        // to the next caller on the node, as a text queued a moment later.
        (void)h.chsize(fd, *held);
        if (*held == 0) (void)h.remove_open(fd, path);
        a.status = Appended::Gone;
    }
    nclose(fd);
    return a;
}

}  // namespace

Appended append_capped(const char* path, const char* text, std::size_t len, unsigned long cap, bool (*still_there)(int),
                       int receiver)
{
    Appended a = append_to(path, text, len, cap, still_there, receiver);
    if (a.status != Appended::Gone) a.news = note_append(path, a);
    return a;
}

FilePart::FilePart(const char* path, DrainMark& mark, long cap) : mark_(mark)
{
    host::Host& h = host::sys();
    const host::Result<int> opened = nopen_result(path, host::RDWR);
    err_ = opened.err;
    if (!opened) return;
    h_ = *opened;
    length_ = h.filelength(h_).value_or(0);  // an unknown size reads as empty
    if (length_ < 1) {
        status_ = Empty;
        return;
    }
    // Where the shown bytes of this very file end; any other file starts
    // at its front.
    const host::Result<host::FileInfo> id = h.fstat(h_);
    const bool same = id && id->dev == mark.dev && id->ino == mark.ino && mark.shown < length_;
    if (!same) mark = DrainMark{id ? id->dev : 0, id ? id->ino : 0, 0};
    start_ = mark.shown;
    size_ = length_ - start_ < cap ? length_ - start_ : cap;
    text_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(size_) + 1));
    if (!text_) {
        status_ = AllocFailed;
        return;
    }
    const host::Result<long> at = h.seek(h_, start_, 0);
    if (!at || *at != start_ || read_full(h_, text_, size_) != size_) {
        status_ = ReadFailed;
        return;
    }
    text_[size_] = 0;
    status_ = Taken;
}

FilePart::~FilePart()
{
    std::free(text_);
    close();
}

void FilePart::close()
{
    nclose(h_);
    h_ = -1;
}

long FilePart::whole() const
{
    if (last()) return size_;
    for (long i = size_; i > 0; --i)
        if (text_[i - 1] == '\n') return i;
    return text_[size_ - 1] == '\1' && size_ > 1 ? size_ - 1 : size_;
}

bool FilePart::consume(long used, bool rest_too)
{
    if (status_ != Taken) return false;
    if (rest_too || start_ + used >= length_) {
        if (host::sys().chsize(h_, 0) != host::OK) return false;
        mark_.shown = 0;
        return true;
    }
    mark_.shown = start_ + used;
    more_waiting = true;
    return true;
}

namespace {

// A path without wildcards (and without the trailing dot that matches a
// name without extension) names at most one file: its status is taken
// directly instead of reading the whole directory.
bool plain_name(const char* str)
{
    std::size_t n = std::strlen(str);
    return n > 0 && !std::strpbrk(str, "*?") && str[n - 1] != '.';
}

// The status of a plain path when it is a normal file (regular, its name
// not starting with a dot); exists is false otherwise.
host::Result<host::FileInfo> normal_file(const char* str)
{
    auto fi = host::sys().stat(str);
    const char* name = str + dir_part(str).size();
    if (fi && (!fi->regular || name[0] == '.')) return host::E_NOENT;
    return fi;
}

}  // namespace

// 1 when a normal file matches the path (wildcards allowed).
char fexist(const char* str)
{
    if (plain_name(str)) return normal_file(str) ? 1 : 0;
    return host::sys().find(str) ? 1 : 0;
}

// Size of the first normal file matching the path, or -1.
long flength(const char* str)
{
    if (plain_name(str)) {
        auto fi = normal_file(str);
        return fi ? fi->size : -1;
    }
    std::string path = first_match(str);
    if (path.empty()) return -1;
    auto fi = host::sys().stat(path);
    return fi ? fi->size : -1;
}

// Shows a text file with its Ctrl-A codes in effect.  The path is upper-cased
// in place.
void printfile(char* str)
{
    for (char* p = str; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    if (!tos) bputs("\r\n");
    int file = nopen(str, host::RD);
    if (file < 0) {
        bprintf("File not Found: %s\r\n", str);
        return;
    }
    const long length = host::sys().filelength(file).value_or(0);  // an unknown size shows nothing
    char* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (!text) {
        nclose(file);
        bprintf("\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n",
                static_cast<unsigned long>(length) + 1, str);
        return;
    }
    long got = read_full(file, text, length);
    text[got] = 0;
    nclose(file);
    bputs(text);
    std::free(text);
}

// The name of user n from NAME.DAT, in a static buffer that the next call
// overwrites: "UNKNOWN USER" when there is no such record, "DELETED USER"
// for a deleted one.
char* username(int usernumber)
{
    static char name[MAX_NAME + 1];
    std::strcpy(name, UNKNOWN_USER);
    if (!data_dir[0]) return name;
    if (usernumber == 0) {
        bputs("\ausername: called with zero usernumber\r\n");
        return name;
    }
    char path[PATH_CAP];
    name_dat_path(path);
    int file = nopen(path, host::RD);
    if (file < 0) {
        bprintf("\ausername: couldn't open %s\r\n", path);
        return name;
    }
    const long offset = (static_cast<long>(usernumber) - 1) * (name_len + 2);
    const host::Result<long> size = host::sys().filelength(file);
    bool there = usernumber >= 0 && size && offset < *size;
    if (there) {
        const host::Result<long> at = host::sys().seek(file, offset, 0);
        there = at && *at == offset;
    }
    if (!there) {
        nclose(file);
        return name;
    }
    char record[MAX_NAME];
    long got = read_full(file, record, MAX_NAME);
    nclose(file);
    int len = 0;
    while (len < got && record[len] != NAME_PAD) ++len;
    std::memcpy(name, record, static_cast<std::size_t>(len));
    name[len] = 0;
    if (!name[0]) std::strcpy(name, "DELETED USER");
    return name;
}

// The number of the first NAME.DAT record holding the name (case ignored),
// or 0.
unsigned int usernumber(const char* username)
{
    // An empty name would match the first deleted record.
    if (!data_dir[0] || !username[0]) return 0;
    char path[PATH_CAP];
    name_dat_path(path);
    int file = nopen(path, host::RD);
    if (file < 0) {
        bprintf("\ausernumber: couldn't open %s\r\n", path);
        return 0;
    }
    char record[MAX_NAME_LEN + 2];
    const long reclen = name_len + 2;
    char name[MAX_NAME + 1];
    unsigned int result = 0;
    for (unsigned int n = 1; name_len >= MAX_NAME && reclen <= static_cast<long>(sizeof record); ++n) {
        if (read_full(file, record, reclen) != reclen) break;
        std::memcpy(name, record, MAX_NAME);
        name[MAX_NAME] = 0;
        truncsp(name);
        if (eq_nocase(name, username)) {
            result = n;
            break;
        }
    }
    nclose(file);
    return result;
}

// ---- Stream ---------------------------------------------------------------

Stream::Stream(int handle, bool text) : h_(handle), text_(text) {}

Stream::~Stream()
{
    close();
}

void Stream::close()
{
    nclose(h_);
    h_ = -1;
}

// Refills the buffer; 0 at the end of the file (a read error counts as the
// end, so that no reading loop can spin on it).
int Stream::fill()
{
    pos_ = len_ = 0;
    const host::Result<long> r = h_ < 0 ? host::Result<long>(host::E_BADF) : host::sys().read(h_, buf_, sizeof buf_);
    if (!r || *r == 0) {
        eof_ = true;
        return 0;
    }
    len_ = static_cast<int>(*r);
    return len_;
}

bool Stream::gets(char* buf, int n)
{
    if (n <= 0) return false;
    int got = 0;
    while (got < n - 1) {
        if (pos_ == len_ && !fill()) break;
        char c = buf_[pos_++];
        if (text_ && c == '\r') {
            if (pos_ == len_) fill();
            if (pos_ < len_ && buf_[pos_] == '\n') c = buf_[pos_++];
        }
        buf[got++] = c;
        if (c == '\n') break;
    }
    if (got == 0 && n > 1) return false;
    buf[got] = 0;
    return true;
}
