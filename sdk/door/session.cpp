// Start of a door session: the BBS's drop files XTRN.DAT and INTRKBBS.DAT,
// the BBS directories, NODE.DAB and the layout of NAME.DAT; the session time
// limit, the terminal probe and the Ctrl-Break handler.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/host.h"
#include "sdk/ascii.h"
#include "sdk/common/internal.h"

namespace {

constexpr int LINE_MAX = 80;  // characters of a drop-file line
constexpr int PATH_CAP = 256;
constexpr int FULLPATH_MAX = 49;  // longest expanded directory kept
constexpr int PROBE_KEYS = 120;  // answer bytes collected by get_term

// Reads a drop file line by line, at most LINE_MAX characters per line, as
// the BBS's own doors do: a longer line is split and its rest becomes the
// next line.  A line of exactly LINE_MAX characters is taken whole.  A
// byte-order mark that an editor put before the first line is no part of
// it (it would become part of the caller's name).
class DropFile {
public:
    explicit DropFile(int handle) : s_(handle, true)
    {
        static const unsigned char BOM[] = {0xEF, 0xBB, 0xBF};
        int got[3];
        int n = 0;
        while (n < 3 && (got[n] = get()) == BOM[n]) ++n;
        if (n == 3) return;
        for (int i = 0; i <= n && i < 3; ++i)
            if (got[i] >= 0) held_ += static_cast<char>(got[i]);
    }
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
        if (!held_.empty()) {
            int c = static_cast<unsigned char>(held_[0]);
            held_.erase(0, 1);
            return c;
        }
        char c[2];
        return s_.gets(c, 2) ? static_cast<unsigned char>(c[0]) : -1;
    }
    Stream s_;
    int pending_ = -1;
    std::string held_;  // the first bytes, read to look for a byte-order mark
};

using Line = char[LINE_MAX + 1];

// How many characters lines 5 and 6 of XTRN.DAT held (trimmed) and how
// many of them count: a longer path was cut, and the sysop is told so when
// the file it names cannot be opened.
struct DirLine {
    int number;
    std::size_t length = 0;
    std::size_t limit = 0;
    bool cut() const { return length > limit; }
};
DirLine ctrl_line{5}, data_line{6};

void measure(DirLine* line, const char* str, std::size_t limit)
{
    char copy[LINE_MAX + 1];
    std::snprintf(copy, sizeof copy, "%s", str);
    truncsp(copy);
    line->length = std::strlen(copy);
    line->limit = str[0] == '.' && line->number == 6 ? LINE_MAX : limit;
}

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
    measure(&ctrl_line, str, 50);
    str[50] = 0;
    dir_rule_a(ctrl_dir, str, 50);
    f.line(str);
    measure(&data_line, str, 40);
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
        const bool named = drop_file_named();
        SysopLine l{"the drop file", path,
                    named ? "named on the door's command line" : "in the node directory that KBBSNODE names", "", ""};
        explain_open_failure(&l, file.err,
                             named ? "let the BBS write it before it starts the door (SYSOP.DOC 10.1)"
                                   : "let the BBS write it there before it starts the door, or set KBBSNODE to the "
                                     "node's directory (SYSOP.DOC 10.1)");
        sysop_say(l);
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
        SysopLine l{"the drop file", path, "", "", ""};
        explain_open_failure(&l, file.err, "");
        sysop_say(l);
        kit_exit(1);
    }
    DropFile f(*file);
    Line str;
    f.line(str);
    msr = static_cast<std::uint32_t>(decimal(str));
    f.close();
    (void)host::sys().remove(path);  // read already: one that stays is read again next time, as the BBS wrote it
}

void reset_terminal_state()
{
    starttime = host::sys().now();
    wordwrap[0] = 0;
    attr(7);
    set_session_defaults();
    // Under a standard drop file the level was put on the door's own scale
    // as it was read.
    if (door_settings.sysop_level >= 0 && !standard_drop_file())
        sysop_level = static_cast<std::uint16_t>(door_settings.sysop_level);
    lncntr = 0;
    tos = 0;
    lastnodemsg = 0;
}

// A file of a directory of XTRN.DAT that cannot be opened: the sysop line,
// which also tells when the directory's line was cut at its limit.
void directory_file_failed(const char* thing, const char* path, const DirLine& line, int err, const char* fix_missing)
{
    char where[40];
    std::snprintf(where, sizeof where, "named on line %d of XTRN.DAT", line.number);
    SysopLine l{thing, path, where, "", ""};
    explain_open_failure(&l, err, fix_missing);
    if (line.cut()) {
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "line %d holds %zu characters and only its first %zu count, so the directory was cut short",
                      line.number, line.length, line.limit);
        l.reason = reason;
        l.fix = "write the directory relative to the node directory (../ctrl/), or give the BBS's tree a drive of "
                "its own (DOSDRIVE_B, B:\\CTRL\\) (SYSOP.DOC 10.2)";
    }
    sysop_say(l);
}

// This node's number must be one of the BBS's nodes: the records, queues
// and message files of the node are found by it, and the other nodes look
// only at nodes 1 to sys_nodes.
void check_node_number()
{
    if (node_num >= 1 && node_num <= sys_nodes) return;
    char thing[32], reason[96], fix[128];
    std::snprintf(thing, sizeof thing, "the node number %u", static_cast<unsigned>(node_num));
    std::snprintf(reason, sizeof reason, "is not one of the %u nodes of line 7", static_cast<unsigned>(sys_nodes));
    std::snprintf(fix, sizeof fix,
                  "let the BBS write this node's number there, from 1 to the number of nodes (SYSOP.DOC 10.2)");
    sysop_say({thing, "", "line 8 of XTRN.DAT", reason, fix});
    kit_exit(1);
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
        directory_file_failed("the node status file", path, ctrl_line, opened.err,
                              "let the BBS keep it in the control directory, a record of 15 bytes for each node "
                              "(SYSOP.DOC 10.3)");
        kit_exit(1);
    }
    nodefile = *opened;
}

// NODE.DAB must hold this node's record: a door whose record is missing
// could neither be listed nor be paged.
void check_node_record()
{
    char path[PATH_CAP];
    std::snprintf(path, sizeof path, "%sNODE.DAB", ctrl_dir);
    const long size = host::sys().filelength(nodefile).value_or(0);
    if (size >= node_num * 15L) return;
    char reason[96], fix[128];
    std::snprintf(reason, sizeof reason, "holds %ld bytes, too few for the record of node %u (bytes %ld to %ld)", size,
                  static_cast<unsigned>(node_num), node_num * 15L - 14, node_num * 15L);
    std::snprintf(fix, sizeof fix, "give it a record of 15 bytes for each of the %u nodes of XTRN.DAT (SYSOP.DOC 10.3)",
                  static_cast<unsigned>(sys_nodes));
    sysop_say({"the node status file", path, "named on line 5 of XTRN.DAT", reason, fix});
    kit_exit(1);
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
        directory_file_failed("the user-name file", path, data_line, file.err,
                              "let the BBS keep USER/NAME.DAT in the data directory (SYSOP.DOC 10.4)");
        kit_exit(1);
    }
    char head[26] = {};
    read_full(*file, head, sizeof head);
    nclose(*file);
    name_len = head[25] == '\r' ? 25 : 30;
}

// The caller must be in NAME.DAT under the number of the drop file: other
// nodes find callers by these names (whispers, actions, private channels).
// A caller who is not is told to the sysop; the visit goes on.
void check_caller_listed()
{
    char path[PATH_CAP];
    std::snprintf(path, sizeof path, "%sUSER\\NAME.DAT", data_dir);
    std::string reason;
    if (user_number == 0) {
        reason = std::string("line 17 of XTRN.DAT gives the caller ") + user_name + " no user number";
    } else {
        const std::string held = username(user_number);
        if (eq_nocase(held.c_str(), user_name)) return;
        const std::string record = "record " + std::to_string(user_number);
        if (held == UNKNOWN_USER)
            reason = "has no " + record + " for the caller " + user_name + " (line 17 of XTRN.DAT)";
        else if (held == "DELETED USER")
            reason = record + " is a deleted user, not the caller " + user_name;
        else
            reason = record + " holds " + held + ", not the caller " + user_name;
    }
    sysop_say({"the user-name file", path, "", reason,
               "the caller's name belongs in the record of the user number on line 17, padded to 25 bytes with "
               "0x03 and ended by CR LF, as the BBS writes it (SYSOP.DOC 10.4)"});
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

void check_door_setup()
{
    // A standard drop file's node was checked as it was read; the node data
    // is the door's own, with this node's record and the caller's name.
    if (standard_drop_file()) return;
    check_node_number();
    check_node_record();
    check_caller_listed();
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
