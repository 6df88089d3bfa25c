// Start of a door session: the BBS's drop files XTRN.DAT and INTRKBBS.DAT,
// the BBS directories, NODE.DAB and the layout of NAME.DAT; the session time
// limit, the terminal probe and the Ctrl-Break handler.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

constexpr int LINE_MAX = 80;  // characters of a drop-file line
constexpr int PATH_CAP = 256;
constexpr int FULLPATH_MAX = 49;  // longest expanded directory kept
constexpr int PROBE_KEYS = 120;  // answer bytes collected by get_term

// Reads a drop file line by line, at most LINE_MAX characters per line, as
// the BBS's own doors do: a longer line is split and its rest becomes the
// next line.  A line of exactly LINE_MAX characters is taken whole.
class DropFile {
public:
    explicit DropFile(int handle) : s_(handle, true) {}
    // The next line without its line end; empty at the end of the file.
    void line(char* str)
    {
        int n = 0;
        int c;
        while (n < LINE_MAX && (c = get()) >= 0 && c != '\n') str[n++] = static_cast<char>(c);
        if (n == LINE_MAX && (c = get()) >= 0 && c != '\n') pending_ = c;
        str[n] = 0;
    }
    void close() { s_.close(); }

private:
    int get()
    {
        if (pending_ >= 0) {
            int c = pending_;
            pending_ = -1;
            return c;
        }
        char c[2];
        return s_.gets(c, 2) ? static_cast<unsigned char>(c[0]) : -1;
    }
    Stream s_;
    int pending_ = -1;
};

using Line = char[LINE_MAX + 1];

long long decimal(const char* str)
{
    return std::strtoll(str, nullptr, 10);
}

std::uint32_t hexadecimal(char* str)
{
    truncsp(str);
    return ahtoul(str);
}

// "%.<width>s" of the line into dest (capacity cap), optionally trimmed.
void text(char* dest, std::size_t cap, const char* str, int width, bool trim)
{
    std::snprintf(dest, cap, "%.*s", width, str);
    if (trim) truncsp(dest);
}

// Trims a directory, expands it to a full path when that has at most
// FULLPATH_MAX characters, and stores it with a trailing backslash.
void set_dir(char* dest, char* path)
{
    truncsp(path);
    auto full = host::sys().fullpath(path);
    const std::string& dir = (full && full->size() <= FULLPATH_MAX) ? *full : std::string(path);
    std::snprintf(dest, DIR_CAP - 1, "%s", dir.c_str());
    backslash(dest);
}

// A directory line: relative to the node directory when it starts with ".",
// otherwise the line itself, cut to width.
void dir_rule_a(char* dest, const char* str, int width)
{
    char path[PATH_CAP];
    if (str[0] == '.')
        std::snprintf(path, sizeof path, "%s%s", node_dir, str);
    else
        std::snprintf(path, sizeof path, "%.*s", width, str);
    set_dir(dest, path);
}

// exec_dir and text_dir: an empty line names a sibling of ctrl_dir.
void dir_or_sibling(char* dest, char* str, const char* sibling)
{
    truncsp(str);
    if (str[0]) {
        dir_rule_a(dest, str, 50);
        return;
    }
    char path[PATH_CAP];
    std::snprintf(path, sizeof path, "%s%s", ctrl_dir, sibling);
    set_dir(dest, path);
}

// temp_dir: empty gives node_dir\TEMP; an absolute line (a leading
// backslash, a drive, or a host path) is taken as it is; anything else is
// relative to the node directory.
void dir_rule_b(char* dest, char* str)
{
    char path[PATH_CAP];
    truncsp(str);
    if (!str[0])
        std::snprintf(path, sizeof path, "%sTEMP", node_dir);
    else if (str[0] == '\\' || str[0] == '/' || str[1] == ':')
        std::snprintf(path, sizeof path, "%.50s", str);
    else
        std::snprintf(path, sizeof path, "%s%s", node_dir, str);
    set_dir(dest, path);
}

host::Result<int> open_text(const char* path)
{
    return host::sys().open(path, host::RD, host::Share::DenyWrite);
}

// Lines 1 to 32 of XTRN.DAT: user, BBS, directories, node, modem.
void read_user_and_modem(DropFile& f)
{
    Line str;
    f.line(str);
    text(user_name, sizeof user_name, str, 25, true);
    f.line(str);
    text(sys_name, sizeof sys_name, str, 40, true);
    f.line(str);
    text(sys_op, sizeof sys_op, str, 40, true);
    f.line(str);
    text(sys_guru, sizeof sys_guru, str, 40, true);
    f.line(str);
    str[50] = 0;
    dir_rule_a(ctrl_dir, str, 50);
    f.line(str);
    dir_rule_a(data_dir, str, 40);
    f.line(str);
    sys_nodes = static_cast<std::uint8_t>(decimal(str));
    f.line(str);
    node_num = static_cast<std::uint8_t>(decimal(str));
    f.line(str);
    timeleft = static_cast<std::uint16_t>(decimal(str));
    f.line(str);
    user_misc = str[0] == 'Y' ? (UM_ANSI | UM_COLOR) : str[0] == 'M' ? UM_ANSI : 0;
    f.line(str);
    user_rows = static_cast<std::int8_t>(decimal(str));
    f.line(str);
    user_cdt = static_cast<std::uint32_t>(decimal(str));
    f.line(str);
    user_level = static_cast<std::uint8_t>(decimal(str));
    f.line(str);  // not used
    f.line(str);
    truncsp(str);
    text(user_birth, sizeof user_birth, str, 8, false);
    f.line(str);
    user_sex = str[0];
    f.line(str);
    user_number = static_cast<std::uint16_t>(decimal(str));
    f.line(str);
    text(user_phone, sizeof user_phone, str, 12, true);
    f.line(str);
    com_port = static_cast<std::uint8_t>(decimal(str));
    f.line(str);
    com_irq = static_cast<std::uint16_t>(decimal(str));
    f.line(str);
    com_base = static_cast<std::uint16_t>(hexadecimal(str));
    f.line(str);
    com_rate = static_cast<std::uint32_t>(decimal(str));
    mdm_misc = 0;
    f.line(str);
    if (str[0] == 'Y' || str[0] == 'y') mdm_misc |= 0x01;
    f.line(str);
    if (str[0] == 'Y' || str[0] == 'y') mdm_misc |= 0x02;
    for (char* m : {mdm_init, mdm_spec, mdm_term, mdm_dial, mdm_offh, mdm_answ}) {
        f.line(str);
        text(m, 64, str, 63, true);
    }
    f.line(str);
    msr = static_cast<std::uint32_t>(decimal(str));
    f.line(str);
    total_xtrns = static_cast<std::uint16_t>(decimal(str));
}

// Lines 33 .. 32+N: the names of the BBS's external programs.
void read_xtrns(DropFile& f)
{
    if (!total_xtrns) return;
    const std::size_t table = total_xtrns * sizeof(char*);
    xtrn = static_cast<char**>(std::malloc(table));
    if (!xtrn) {
        sprint("Allocation error 1: %u\r\n", static_cast<unsigned>(table));
        kit_exit(1);
    }
    Line str;
    for (unsigned i = 0; i < total_xtrns; ++i) {
        f.line(str);
        truncsp(str);
        const std::size_t len = std::strlen(str) + 1;
        xtrn[i] = static_cast<char*>(std::malloc(len));
        if (!xtrn[i]) {
            sprint("Allocation error 2 (%u): %u\r\n", i, static_cast<unsigned>(len));
            kit_exit(1);
        }
        std::memcpy(xtrn[i], str, len);
    }
}

// Lines K+0 .. K+17: flags, address, time-slice type, directories, node
// options.
void read_user_details(DropFile& f)
{
    Line str;
    f.line(str);
    text(user_flags1, sizeof user_flags1, str, 26, false);
    f.line(str);
    text(user_flags2, sizeof user_flags2, str, 26, false);
    f.line(str);
    text(user_exempt, sizeof user_exempt, str, 26, false);
    f.line(str);
    text(user_rest, sizeof user_rest, str, 26, false);
    f.line(str);
    user_expire = hexadecimal(str);
    f.line(str);
    text(user_address, sizeof user_address, str, 30, true);
    f.line(str);
    text(user_location, sizeof user_location, str, 30, true);
    f.line(str);
    text(user_zipcode, sizeof user_zipcode, str, 10, true);
    f.line(str);
    text(user_flags3, sizeof user_flags3, str, 26, false);
    f.line(str);
    text(user_flags4, sizeof user_flags4, str, 26, false);
    f.line(str);
    mswtyp = static_cast<std::uint16_t>(hexadecimal(str));
    f.line(str);
    truncsp(str);
    text(user_realname, sizeof user_realname, str, 25, false);
    f.line(str);
    user_dce = static_cast<std::uint32_t>(decimal(str));
    f.line(str);
    dir_or_sibling(exec_dir, str, "..\\EXEC");
    f.line(str);
    dir_or_sibling(text_dir, str, "..\\TEXT");
    f.line(str);
    dir_rule_b(temp_dir, str);
    f.line(str);
    text(sys_id, sizeof sys_id, str, 8, false);
    f.line(str);
    truncsp(str);
    node_misc = str[0] ? static_cast<std::uint16_t>(ahtoul(str)) : 0x8000;
}

void read_xtrn_dat()
{
    char path[PATH_CAP];
    std::snprintf(path, sizeof path, "%sXTRN.DAT", node_dir);
    auto file = open_text(path);
    if (!file) {
        sprint("Can't open %s\r\n", path);
        sysop_note("cannot open the drop file", path, file.err);
        kit_exit(1);
    }
    DropFile f(*file);
    read_user_and_modem(f);
    read_xtrns(f);
    read_user_details(f);
    f.close();
}

// INTRKBBS.DAT, when the BBS left one, tells where the carrier state is kept;
// it is read once and removed.
void read_intrkbbs_dat()
{
    char path[PATH_CAP];
    std::snprintf(path, sizeof path, "%sINTRKBBS.DAT", node_dir);
    if (!fexist(path)) return;
    auto file = open_text(path);
    if (!file) {
        sprint("Can't open %s\n", path);
        sysop_note("cannot open", path, file.err);
        kit_exit(1);
    }
    DropFile f(*file);
    Line str;
    f.line(str);
    msr = static_cast<std::uint32_t>(decimal(str));
    f.close();
    host::sys().remove(path);
}

void reset_terminal_state()
{
    starttime = host::sys().now();
    wordwrap[0] = 0;
    attr(7);
    set_session_defaults();
    if (door_settings.sysop_level >= 0) sysop_level = static_cast<std::uint16_t>(door_settings.sysop_level);
    lncntr = 0;
    tos = 0;
    lastnodemsg = 0;
}

// NODE.DAB stays open, sharing deny-none, for the whole session: every node
// has it open at once.
void open_node_dab()
{
    char path[PATH_CAP];
    std::snprintf(path, sizeof path, "%sNODE.DAB", ctrl_dir);
    const host::Result<int> opened = host::sys().open(path, host::RDWR, host::Share::DenyNone);
    if (!opened) {
        bprintf("\r\n\aError opening %s\r\n", path);
        sysop_note("cannot open the node status file", path, opened.err);
        kit_exit(1);
    }
    nodefile = *opened;
}

// NAME.DAT holds 25- or 30-character names: with 25, byte 25 is the CR of
// the first record.
void detect_name_len()
{
    char path[PATH_CAP];
    std::snprintf(path, sizeof path, "%sUSER\\NAME.DAT", data_dir);
    auto file = nopen_result(path, host::RD);
    if (!file) {
        sprint("\r\n\aError opening %s\r\n", path);
        sysop_note("cannot open the user-name file", path, file.err);
        kit_exit(1);
    }
    char head[26] = {};
    read_full(*file, head, sizeof head);
    nclose(*file);
    name_len = head[25] == '\r' ? 25 : 30;
}

// The caller's terminal shows CP437 or UTF-8: the BBS's or the sysop's
// setting, else what the terminal answers, else the locale.
void choose_terminal_charset()
{
    const host::CharsetChoice c = host::sys().choose_charset(user_misc & UM_ANSI, false);
    if (c.unknown.empty()) return;
    const std::string what = "DOSCHARSET=" + c.unknown + " is none of cp437, utf8, auto; taken as auto, which chose " +
        (c.charset == host::Charset::Utf8 ? "utf8" : "cp437");
    sysop_note(what.c_str(), "", 0);
}

}  // namespace

// The host layer keeps Ctrl-C and Ctrl-Break from ending the program and
// writes the caller's output to descriptor 2 untranslated, so the break
// handler and the binary console of the BBS's doors need no set-up here.
void initdata()
{
    if (drop_file_named()) read_drop_file();
    if (standard_drop_file()) {
        // NODE.DAB and NAME.DAT are the door's own: keep_node_data.
        choose_terminal_charset();
        reset_terminal_state();
        return;
    }
    read_xtrn_dat();
    read_intrkbbs_dat();
    choose_terminal_charset();
    reset_terminal_state();
    open_node_dab();
    detect_name_len();
}

bool user_is_sysop()
{
    return user_level >= sysop_level;
}

bool time_unlimited()
{
    return user_is_sysop() || std::strchr(user_exempt, 'T');
}

void checktimeleft()
{
    if (time_unlimited()) return;
    const std::int64_t used = host::sys().now() - starttime;
    // The text is the kit's last: a screen pause in it does not wait (its key
    // wait would check the time again, and again).
    if (used > static_cast<std::int64_t>(timeleft)) end_session_with("\1_\n\1r\1hTime's up.\n", 0);
}

// Asks the terminal whether it speaks RIPscrip or is a DC-TERM.
void get_term()
{
    rputs("\r\x1b[!_\x1b[0t_\r        \r");
    mswait(500);
    std::string answer;
    for (int i = 0; i < PROBE_KEYS; ++i) {
        char ch = inkey(0);
        if (!ch) break;
        answer += ch;
        mswait(1);
    }
    if (answer.find("RIPSCRIP") != std::string::npos) user_misc |= UM_RIP;
    if (answer.find("DC-TERM") != std::string::npos) user_misc |= UM_DCTERM;
}

// Ctrl-Break and Ctrl-C are ignored: the program goes on.
int cbreakh()
{
    return 1;
}
