// The door's command line and the standard drop files of today's BBS
// programs: DOOR32.SYS, DOOR.SYS and DORINFOn.DEF.  Each is read into the
// same session data as XTRN.DAT, so that nothing above the kit knows which
// one came; a value the format does not carry takes its default.  A drop
// file the door cannot work with is told to the sysop, and the program ends
// before anything is created or changed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "sdk/ascii.h"
#include "sdk/common/internal.h"

DoorSettings door_settings;

namespace {

constexpr std::size_t DROP_FILE_MAX = 65536;  // bytes read: far beyond any drop file
constexpr unsigned long LEVEL_MAX = 65535;  // the highest level a BBS program may count
// The door's own scale, the BBS family's: a sysop from 90, and the level a
// presence file holds, a signed byte, at most 127.
constexpr unsigned DOOR_SYSOP_LEVEL = 90;
constexpr unsigned DOOR_LEVEL_MAX = 127;
constexpr unsigned long USER_NUMBER_MAX = 65535;
constexpr unsigned long TIMELEFT_MAX = 65535;  // seconds timeleft holds
constexpr int DEFAULT_ROWS = 24;
constexpr unsigned long NUMBER_SHOWN_MAX = 999999999;  // a node number told as it is written

const char* kind_name(DropKind k)
{
    switch (k) {
    case DropKind::Door32: return "DOOR32.SYS";
    case DropKind::DoorSys: return "DOOR.SYS";
    case DropKind::Dorinfo: return "DORINFO*.DEF";
    case DropKind::Xtrn: return "XTRN.DAT";
    default: return "";
    }
}

std::size_t base_at(const std::string& path)
{
    const std::size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? 0 : sep + 1;
}

// The node number of a DORINFOn.DEF, from its name: n, or 1 for
// DORINFO.DEF; -1 when the name holds no number there.
long dorinfo_node(const std::string& name)
{
    const std::string n = name.substr(7, name.size() - 11);
    if (n.empty()) return 1;
    for (char c : n)
        if (!is_digit(c)) return -1;
    return n.size() > 9 ? -1 : std::strtol(n.c_str(), nullptr, 10);
}

// ---- when the door cannot start ------------------------------------------------------------

// The caller's one line when the door cannot start, then the end.
[[noreturn]] void refuse()
{
    static const char text[] = "\r\nSorry, the chat cannot start on this node. Please tell the sysop.\r\n";
    host::sys().caller_write(text, sizeof text - 1);
    kit_exit(1);
}

// ---- the lines of a drop file --------------------------------------------------------------

class DropLines {
public:
    DropLines(DropKind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

    // Reads the file; ends the program when it cannot be read.
    void read()
    {
        host::Host& h = host::sys();
        // Only a file: a directory or a pipe of that name is no drop file
        // (and a pipe would hold the door up).
        auto fi = h.stat(path_);
        if (fi && !fi->regular)
            fail("", fi->is_dir ? "is a directory, not a file" : "is no regular file",
                 "let the BBS write the drop file there (SYSOP.DOC 14.1)");
        auto file = h.open(path_, host::RD, host::Share::DenyWrite);
        if (!file) {
            SysopLine l{"the drop file", path_, "", "", ""};
            explain_open_failure(&l, file.err,
                                 "let the BBS write it before it starts the door, and give the door its full path "
                                 "(SYSOP.DOC 14.1)");
            sysop_say(l);
            refuse();
        }
        std::string bytes(DROP_FILE_MAX, '\0');
        const long got = read_full(*file, bytes.data(), static_cast<long>(bytes.size()));
        h.close(*file);
        bytes.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
        // A byte-order mark an editor put first is no part of line 1.
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t end = bytes.find('\n', at);
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(line);
            at = end + 1;
        }
    }

    // Line n (from 1), trimmed; nullptr when the file ends before it.
    const char* line(int n)
    {
        if (n < 1 || static_cast<std::size_t>(n) > lines_.size()) return nullptr;
        std::string& l = lines_[static_cast<std::size_t>(n - 1)];
        std::vector<char> buf(l.begin(), l.end());
        buf.push_back('\0');
        truncsp(buf.data());
        l = buf.data();
        return l.c_str();
    }

    // Line n, which the door needs for `what`.
    const char* need(int n, const char* what)
    {
        if (const char* l = line(n)) return l;
        char where[16], reason[160];
        std::snprintf(where, sizeof where, "line %d", n);
        if (lines_.empty())
            std::snprintf(reason, sizeof reason, "the file is empty, without %s", what);
        else
            std::snprintf(reason, sizeof reason, "the file ends after line %zu, before %s", lines_.size(), what);
        fail(where, reason, std::string("let the BBS write the whole ") + kind_name(kind_) + " (SYSOP.DOC 14.2)");
    }

    // A decimal number on line n, up to max (a larger one is max when
    // `clamp`, else wrong).
    unsigned long number(int n, const char* what, unsigned long max, bool clamp)
    {
        const char* l = need(n, what);
        while (*l == ' ' || *l == '\t') ++l;
        bool digits = *l != '\0';
        for (const char* p = l; *p; ++p) digits = digits && is_digit(*p);
        char where[16];
        std::snprintf(where, sizeof where, "line %d", n);
        const std::string fix = std::string("let the BBS write ") + what + " there as a number (SYSOP.DOC 14.2)";
        if (!digits) fail(where, std::string("\"") + printable(l) + "\" is not a number, " + what, fix);
        const unsigned long v = std::strlen(l) > 9 ? max + 1 : std::strtoul(l, nullptr, 10);
        if (v <= max) return v;
        if (clamp) return max;
        fail(where, std::string(what) + " " + l + " is beyond " + std::to_string(max),
             "the door takes " + std::string(what) + " up to " + std::to_string(max) + " (SYSOP.DOC 14.2)");
    }

    [[noreturn]] void fail(const std::string& where, const std::string& reason, const std::string& fix)
    {
        sysop_say({"the drop file", path_, where, reason, fix});
        refuse();
    }

private:
    // A line as the sysop's log can show it: control bytes as dots.
    static std::string printable(const char* l)
    {
        std::string s = l;
        for (char& c : s)
            if (static_cast<unsigned char>(c) < 0x20) c = '.';
        return s;
    }
    DropKind kind_;
    std::string path_;
    std::vector<std::string> lines_;
};

// A name as the chat keeps it: CP437 (a name the BBS wrote in UTF-8 is
// turned into it, as the keys of a UTF-8 terminal are), at most 25
// characters, trimmed.
void take_name(char* dest, std::size_t cap, std::string name)
{
    if (host::utf8_valid(name)) name = host::utf8_to_cp437(name);
    std::snprintf(dest, cap, "%.*s", MAX_NAME, name.c_str());
    truncsp(dest);
}

// The BBS's rate for a caller ("38400", "38400 BAUD,N,8,1"): its leading
// number, 0 when there is none.
std::uint32_t rate_of(const char* l)
{
    return l ? static_cast<std::uint32_t>(std::strtoul(l, nullptr, 10)) : 0;
}

// The caller's level on the door's scale: a caller at or above the sysop
// level of the BBS program (--sysop-level) counts as a sysop, 90 to 127,
// any other at most 89, so that every copy and every presence file agree
// however the program counts (a level of 255 would be -1 in a presence
// file, and no sysop there).  Levels up to 127 stay as they are with the
// default 90.
void set_level(unsigned long level)
{
    const unsigned long sysop = door_settings.sysop_level >= 0 ? door_settings.sysop_level : DOOR_SYSOP_LEVEL;
    const unsigned long own = level >= sysop ? std::max<unsigned long>(level, DOOR_SYSOP_LEVEL)
                                             : std::min<unsigned long>(level, DOOR_SYSOP_LEVEL - 1);
    user_level = static_cast<std::uint8_t>(std::min<unsigned long>(own, DOOR_LEVEL_MAX));
}

void set_minutes(unsigned long minutes)
{
    const unsigned long seconds = minutes * 60;
    timeleft = static_cast<std::uint16_t>(seconds > TIMELEFT_MAX ? TIMELEFT_MAX : seconds);
}

void check_node(DropLines& f, unsigned long node, const std::string& where)
{
    if (node >= 1 && node <= sys_nodes) {
        node_num = static_cast<std::uint8_t>(node);
        return;
    }
    f.fail(where, "node " + std::to_string(node) + " is not one of the nodes 1 to " + std::to_string(sys_nodes),
           "let the BBS write the node's number there, from 1 up, or raise --nodes (SYSOP.DOC 14.3)");
}

void check_name(DropLines& f, const std::string& where)
{
    if (user_name[0]) return;
    f.fail(where, "the caller's name is empty", "let the BBS write the caller's name there (SYSOP.DOC 14.2)");
}

// Line 1 the connection (0 local, 1 serial, 2 telnet), line 2 its handle,
// line 3 the rate, 5 the user's record, 6 the real name, 7 the alias, 8 the
// level, 9 the minutes left, 10 the emulation, 11 the node.
void read_door32(DropLines& f)
{
    const unsigned long connection = f.number(1, "the kind of connection", 2, false);
    const unsigned long handle = f.number(2, "the connection's handle", 0x7FFFFFFF, false);
    com_rate = rate_of(f.need(3, "the connection's rate"));
    user_number = static_cast<std::uint16_t>(f.number(5, "the user's record number", USER_NUMBER_MAX, false));
    take_name(user_realname, sizeof user_realname, f.need(6, "the caller's real name"));
    const char* alias = f.need(7, "the caller's alias");
    take_name(user_name, sizeof user_name, *alias ? alias : f.line(6));
    set_level(f.number(8, "the caller's security level", LEVEL_MAX, true));
    set_minutes(f.number(9, "the minutes left", TIMELEFT_MAX, true));
    const unsigned long emulation = f.number(10, "the emulation", 4, true);
    check_node(f, f.number(11, "the node number", NUMBER_SHOWN_MAX, true), "line 11");
    check_name(f, "lines 6 and 7");
    user_misc = emulation ? (UM_ANSI | UM_COLOR) : 0;
    com_port = connection ? 1 : 0;
    if (connection == 2 && host::sys().is_socket(static_cast<int>(handle))) {
        door_settings.socket = static_cast<int>(handle);
        host::sys().set_caller_line(host::CallerLine::Socket, door_settings.socket);
    }
}

// Line 1 the port ("COM0:" local), 2 the rate, 4 the node, 10 the name, 11
// where the caller is from, 12 the phone, 15 the level, 18 the seconds left,
// 20 the graphics (GR ANSI, NG plain, 7E 7-bit), 21 the screen's length, 26
// the user's record; 35 the sysop's name and 36 the alias where the file
// has them.
void read_door_sys(DropLines& f)
{
    const char* port = f.need(1, "the caller's port");
    com_port = eq_nocase_n(port, "COM0", 4) ? 0 : 1;
    com_rate = rate_of(f.need(2, "the connection's rate"));
    const unsigned long node = f.number(4, "the node number", NUMBER_SHOWN_MAX, true);
    take_name(user_realname, sizeof user_realname, f.need(10, "the caller's name"));
    text_line(user_location, sizeof user_location, f.line(11));
    text_line(user_phone, sizeof user_phone, f.line(12));
    set_level(f.number(15, "the caller's security level", LEVEL_MAX, true));
    const unsigned long seconds = f.number(18, "the seconds left", 0xFFFFFFFF, true);
    timeleft = static_cast<std::uint16_t>(seconds > TIMELEFT_MAX ? TIMELEFT_MAX : seconds);
    const char* graphics = f.need(20, "the graphics mode");
    user_misc = eq_nocase(graphics, "GR") ? (UM_ANSI | UM_COLOR) : 0;
    const char* rows = f.need(21, "the screen's length");
    if (*rows && is_digit(*rows) && std::atoi(rows) < 128) user_rows = static_cast<std::int8_t>(std::atoi(rows));
    user_number = static_cast<std::uint16_t>(f.number(26, "the user's record number", USER_NUMBER_MAX, false));
    if (const char* sysop = f.line(35)) text_line(sys_op, sizeof sys_op, sysop);
    const char* alias = f.line(36);
    take_name(user_name, sizeof user_name, alias && *alias ? alias : f.line(10));
    check_node(f, node, "line 4");
    check_name(f, "line 10");
}

// Line 1 the BBS's name, 2 and 3 the sysop's, 4 the port ("COM0" local), 5
// the rate, 7 and 8 the caller's first and last name, 9 where the caller is
// from, 10 the graphics (0 plain, 1 or 2 ANSI), 11 the level, 12 the
// minutes left.  The node is in the file's name.
void read_dorinfo(DropLines& f, const std::string& name)
{
    text_line(sys_name, sizeof sys_name, f.need(1, "the BBS's name"));
    std::string sysop = f.need(2, "the sysop's first name");
    if (const char* last = f.need(3, "the sysop's last name"); *last) sysop += std::string(" ") + last;
    text_line(sys_op, sizeof sys_op, sysop.c_str());
    const char* port = f.need(4, "the caller's port");
    com_port = eq_nocase_n(port, "COM0", 4) ? 0 : 1;
    com_rate = rate_of(f.need(5, "the connection's rate"));
    std::string caller = f.need(7, "the caller's first name");
    if (const char* last = f.need(8, "the caller's last name"); *last) caller += std::string(" ") + last;
    take_name(user_name, sizeof user_name, caller);
    take_name(user_realname, sizeof user_realname, caller);
    text_line(user_location, sizeof user_location, f.line(9));
    user_misc = f.number(10, "the graphics mode", 0xFFFF, true) ? (UM_ANSI | UM_COLOR) : 0;
    set_level(f.number(11, "the caller's security level", LEVEL_MAX, true));
    set_minutes(f.number(12, "the minutes left", TIMELEFT_MAX, true));
    const long node = dorinfo_node(name);
    if (node < 0)
        f.fail("its name", "holds no node number after DORINFO",
               "let the BBS name it DORINFOn.DEF with the node's number n (SYSOP.DOC 14.2)");
    check_node(f, static_cast<unsigned long>(node), "the node number in its name");
    check_name(f, "lines 7 and 8");
    user_number = 0;  // found or given in the name file (keep_node_data)
}

// The values none of the three formats carries.
void set_standard_defaults(const std::string& path)
{
    const std::size_t base = base_at(path);
    std::snprintf(node_dir, sizeof node_dir, "%s", path.substr(0, base).c_str());
    ctrl_dir[0] = data_dir[0] = 0;  // the node data's directory, once it is known
    sys_nodes = static_cast<std::uint8_t>(door_settings.nodes);
    // The caller's terminal knows its height best: lists and help pause
    // where the caller sees them.
    const int rows = host::sys().terminal_rows();
    user_rows = static_cast<std::int8_t>(rows > 1 && rows < 128 ? rows : DEFAULT_ROWS);
    user_sex = 0;
    mswtyp = 0;
    node_misc = 0x8000;
    total_xtrns = 0;
}

// "--name=value" or "--name value": the value of an option named `name`.
bool option_value(int argc, char** argv, int* i, const char* name, std::string* value)
{
    const std::size_t n = std::strlen(name);
    if (std::strncmp(argv[*i], name, n) != 0) return false;
    if (argv[*i][n] == '=') {
        *value = argv[*i] + n + 1;
        return true;
    }
    if (argv[*i][n] != '\0') return false;
    *value = *i + 1 < argc ? argv[++*i] : "";
    return true;
}

bool whole_number(const std::string& s, long lo, long hi, long* v)
{
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    *v = std::strtol(s.c_str(), nullptr, 10);
    return *v >= lo && *v <= hi;
}

}  // namespace

void text_line(char* dest, std::size_t cap, const char* line)
{
    std::snprintf(dest, cap, "%s", line ? line : "");
    truncsp(dest);
}

DropKind drop_kind(const std::string& path)
{
    const std::string name = path.substr(base_at(path));
    const char* n = name.c_str();
    if (eq_nocase(n, "DOOR32.SYS")) return DropKind::Door32;
    if (eq_nocase(n, "DOOR.SYS")) return DropKind::DoorSys;
    if (eq_nocase(n, "XTRN.DAT")) return DropKind::Xtrn;
    if (name.size() >= 11 && eq_nocase_n(n, "DORINFO", 7) && eq_nocase(n + name.size() - 4, ".DEF"))
        return DropKind::Dorinfo;
    return DropKind::Unknown;
}

bool standard_drop_file()
{
    const DropKind k = drop_kind(door_settings.drop_file);
    return k == DropKind::Door32 || k == DropKind::DoorSys || k == DropKind::Dorinfo;
}

int door_command_line(int argc, char** argv)
{
    std::vector<SysopLine> problems;
    // The argument as it was written, and what is wrong with it.
    auto wrong = [&](const std::string& arg, const std::string& reason) {
        problems.push_back({"the option " + arg, "", "", reason, ""});
    };
    for (int i = 1; i < argc; ++i) {
        std::string v;
        long n = 0;
        const int at = i;
        const std::string arg = argv[i];
        auto typed = [&] { return at == i ? arg : arg + " " + v; };
        if (option_value(argc, argv, &i, "--sysop-level", &v)) {
            if (whole_number(v, 0, static_cast<long>(LEVEL_MAX), &n))
                door_settings.sysop_level = static_cast<int>(n);
            else
                wrong(typed(), "is no level from 0 to 65535");
        } else if (option_value(argc, argv, &i, "--nodes", &v)) {
            if (whole_number(v, 1, 255, &n))
                door_settings.nodes = static_cast<int>(n);
            else
                wrong(typed(), "is no number of nodes from 1 to 255");
        } else if (option_value(argc, argv, &i, "--node-data", &v)) {
            if (!v.empty())
                door_settings.node_data = v;
            else
                wrong(typed(), "names no directory");
        } else if (arg.rfind("-", 0) == 0) {
            wrong(arg, "is none of --sysop-level, --nodes, --node-data");
        } else if (!door_settings.drop_file.empty()) {
            problems.push_back(
                {"the argument " + arg, "", "", "a second drop file after " + door_settings.drop_file, ""});
        } else {
            door_settings.drop_file = arg;
        }
    }
    // A BBS that names a drop file other than XTRN.DAT connects the caller
    // to standard output: the sysop's lines go elsewhere from the start.
    if (!door_settings.drop_file.empty() && drop_kind(door_settings.drop_file) != DropKind::Xtrn)
        host::sys().set_caller_line(host::CallerLine::StandardOutput, -1);
    if (!door_settings.drop_file.empty() && drop_kind(door_settings.drop_file) == DropKind::Unknown)
        problems.push_back({"the drop file", door_settings.drop_file, "",
                            "its name is none of DOOR32.SYS, DOOR.SYS, DORINFOn.DEF and XTRN.DAT", ""});
    if (problems.empty()) return -1;
    for (SysopLine& p : problems) {
        p.fix = "murmurex --help shows the command line (SYSOP.DOC 14.1)";
        sysop_say(p);
    }
    refuse();
}

std::string drop_file_argument()
{
    return standard_drop_file() ? door_settings.drop_host_path : std::string();
}

void read_drop_file()
{
    const std::string& path = door_settings.drop_file;
    const DropKind kind = drop_kind(path);
    if (kind == DropKind::Xtrn) {
        // The same as KBBSNODE naming its directory, for the games too.
        std::snprintf(node_dir, sizeof node_dir, "%s", path.substr(0, base_at(path)).c_str());
        if (!node_dir[0]) std::snprintf(node_dir, sizeof node_dir, ".\\");
        host::sys().set_env("KBBSNODE", node_dir);
        return;
    }
    set_standard_defaults(path);
    // Its full host path, for the games: they start in directories of their
    // own.
    host::Host& h = host::sys();
    auto full = h.fullpath(path);
    auto hp = full ? h.host_path(*full) : host::Result<std::string>(full.err);
    door_settings.drop_host_path = hp ? *hp : path;
    DropLines f(kind, path);
    f.read();
    switch (kind) {
    case DropKind::Door32: read_door32(f); break;
    case DropKind::DoorSys: read_door_sys(f); break;
    default: read_dorinfo(f, path.substr(base_at(path))); break;
    }
}

void dropfile_reset()
{
    door_settings = DoorSettings{};
}

bool drop_file_named()
{
    return !door_settings.drop_file.empty();
}
