// The node data the door keeps itself where the BBS keeps none (under a
// standard drop file): NODE.DAB, USER\NAME.DAT and MSGS\ in one directory,
// in the BBS family's formats, so that who is online, paging, node messages
// and the names of users work among the door's callers as under that BBS.
//
// Each node's record is set when its caller enters and reset when the door
// ends, however it ends.  A door that could not reset its record (killed,
// crashed) is recognised by the next door that starts on any node: every
// running door holds a lock on one byte of NODE.DAB far beyond the records,
// byte LIVE_BASE + its node, which the system releases with the process;
// a record in use whose byte nobody holds belongs to a door that has gone.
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

constexpr long RECORD = 15;
constexpr long LIVE_BASE = 1L << 20;  // beyond the records of any node number
constexpr long GROWTH_BYTE = LIVE_BASE;  // held while records are added (no node 0)
constexpr int LOCK_ATTEMPTS = 1000;  // each waits about 10 ms: a door still leaving has 10 s
constexpr std::uint8_t ACTION_CHAT = 17;  // "in multinode chat": aux 0, the global channel
constexpr char DELETED_PAD = 0x03;
constexpr std::size_t USER_NUMBER_LAST = 65535;
constexpr long NAME_FILE_MAX = USER_NUMBER_LAST * 32L;  // that many records of the longer kind

bool record_set = false;  // this door set its record and resets it at the end
bool reset_registered = false;

std::string node_dab_path()
{
    return std::string(ctrl_dir) + "NODE.DAB";
}

std::string name_file_path()
{
    return std::string(data_dir) + "USER\\NAME.DAT";
}

[[noreturn]] void cannot(const std::string& thing, const std::string& path, host::Err e, const std::string& fix)
{
    SysopLine l{thing, path, "", "", ""};
    explain_open_failure(&l, e, fix + " (SYSOP.DOC 14.4)");
    if (l.fix.empty()) l.fix = fix + " (SYSOP.DOC 14.4)";
    sysop_say(l);
    bprintf("\r\n\aError opening %s\r\n", path.c_str());
    kit_exit(1);
}

bool take_byte(long off)
{
    for (int i = 0; i < LOCK_ATTEMPTS; ++i)
        if (host::sys().lock(nodefile, off, 1) == host::OK) return true;
    return false;
}

// The node data's directory: the sysop's, else the default, as a full path
// with a backslash; it must exist.
void set_directory(const char* default_dir)
{
    host::Host& h = host::sys();
    const bool named = !door_settings.node_data.empty();
    const std::string given = named ? door_settings.node_data : std::string(default_dir);
    auto full = h.fullpath(given);
    std::string dir = full ? *full : given;
    auto fi = h.stat(dir);
    if (!fi || !fi->is_dir) {
        sysop_say({"the node data's directory", dir, named ? "named by --node-data" : "",
                   fi ? "is not a directory" : "does not exist",
                   "create it, writable by the door's account, or name another (SYSOP.DOC 14.4)"});
        bprintf("\r\n\aError opening %s\r\n", dir.c_str());
        kit_exit(1);
    }
    // The door's own, as the shared directory is: no link planted there is
    // followed.
    h.guard_directory(dir);
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    std::snprintf(ctrl_dir, sizeof ctrl_dir, "%s", dir.c_str());
    std::snprintf(data_dir, sizeof data_dir, "%s", dir.c_str());
    for (const char* sub : {"USER", "MSGS"}) {
        const std::string path = dir + sub;
        const host::Err e = h.mkdir(path);
        if (e != host::OK && e != host::E_EXIST)
            cannot("the node data's subdirectory", path, e,
                   "let the door's account write in the node data's directory");
    }
}

void open_node_file()
{
    const std::string path = node_dab_path();
    auto opened = host::sys().open(path, host::RDWR | host::CREAT, host::Share::DenyNone);
    if (!opened) cannot("the node status file", path, opened.err, "let the door's account read and write it");
    nodefile = *opened;
}

// Records for every node up to sys_nodes: the ones beyond the file's end
// are added, waiting for a call.
void add_records()
{
    host::Host& h = host::sys();
    const long want = sys_nodes * RECORD;
    if (h.filelength(nodefile).value >= want) return;
    if (!take_byte(GROWTH_BYTE)) return;
    const long size = h.filelength(nodefile).value;  // another door may have added them meanwhile
    host::Err failed = host::OK;
    if (size < want) {
        const std::vector<char> zeros(static_cast<std::size_t>(want - size), '\0');
        const host::Result<long> w = h.write_at(nodefile, size, zeros.data(), zeros.size());
        if (!w || *w != static_cast<long>(zeros.size())) failed = w ? host::E_NOSPC : w.err;
    }
    h.unlock(nodefile, GROWTH_BYTE, 1);
    if (failed != host::OK) cannot("the node status file", node_dab_path(), failed, "let the door's account write it");
}

// ---- the name file ---------------------------------------------------------------------

// The name a record holds, as usernumber reads it.
std::string record_name(const char* rec)
{
    char name[MAX_NAME + 1];
    std::memcpy(name, rec, MAX_NAME);
    name[MAX_NAME] = 0;
    truncsp(name);
    return name;
}

std::string record_of(const char* name)
{
    std::string rec(name, std::strlen(name));
    rec.resize(name_len, DELETED_PAD);
    return rec + "\r\n";
}

// The caller's record in the name file: found by name (a DORINFO*.DEF
// gives no number) or added at its end; or, with the number the drop file
// gives, the name written there, and the same name taken off any other
// record, so that a name leads to one number.
void find_user_number()
{
    host::Host& h = host::sys();
    const std::string path = name_file_path();
    auto file = nopen_result(path.c_str(), host::RDWR | host::CREAT);
    if (!file) cannot("the user-name file", path, file.err, "let the door's account read and write it");
    const long size = h.filelength(*file).value;
    std::string bytes(static_cast<std::size_t>(size < 0 ? 0 : size > NAME_FILE_MAX ? NAME_FILE_MAX : size), '\0');
    bytes.resize(
        static_cast<std::size_t>(std::max(0L, read_full(*file, bytes.data(), static_cast<long>(bytes.size())))));
    if (bytes.size() >= 26) name_len = bytes[25] == '\r' ? 25 : 30;
    const std::size_t rs = static_cast<std::size_t>(name_len) + 2;
    const std::size_t records = bytes.size() / rs;
    const std::string mine = record_of(user_name);
    const std::string deleted = record_of("");
    host::Err failed = host::OK;
    // Records from `index` on; what cannot be written is told once.
    auto put = [&](std::size_t index, const std::string& recs) {
        const host::Result<long> w = h.write_at(*file, static_cast<long>(index * rs), recs.data(), recs.size());
        if (!w || *w != static_cast<long>(recs.size())) failed = w ? host::E_NOSPC : w.err;
    };
    if (user_number == 0) {
        for (std::size_t i = 0; i < records; ++i) {
            if (eq_nocase(record_name(bytes.data() + i * rs).c_str(), user_name)) {
                user_number = static_cast<std::uint16_t>(i + 1);
                break;
            }
        }
        if (user_number == 0 && records < USER_NUMBER_LAST) {
            put(records, mine);
            user_number = static_cast<std::uint16_t>(records + 1);
        }
    } else {
        const std::size_t at = user_number - 1u;
        for (std::size_t i = 0; i < records; ++i)
            if (i != at && eq_nocase(record_name(bytes.data() + i * rs).c_str(), user_name)) put(i, deleted);
        if (at >= records) {
            // The records before it that nobody has yet: deleted users.
            std::string recs;
            for (std::size_t i = records; i < at; ++i) recs += deleted;
            put(records, recs + mine);
        } else if (bytes.compare(at * rs, rs, mine) != 0) {
            put(at, mine);
        }
    }
    if (failed != host::OK)
        sysop_say({"the user-name file", path, "", std::string("cannot be written: ") + host::strerr(failed),
                   "the other nodes may not find the caller by name; let the door's account write it (SYSOP.DOC "
                   "14.4)"});
    nclose(*file);
}

// ---- the records -----------------------------------------------------------------------

// The records of nodes 1 to sys_nodes, read at once where no record is
// being changed meanwhile, else one by one; a record that cannot be read
// counts as waiting for a call.
std::vector<node_t> all_records()
{
    std::vector<node_t> recs(sys_nodes);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(sys_nodes) * RECORD);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (host::sys().read_at_shared(nodefile, 0, bytes.data(), bytes.size()).value ==
            static_cast<long>(bytes.size())) {
            for (std::size_t k = 0; k < recs.size(); ++k) {
                const unsigned char* b = bytes.data() + k * RECORD;
                recs[k].status = b[0];  // what the scan needs of it
            }
            return recs;
        }
    }
    for (int k = 1; k <= sys_nodes; ++k)
        getnodedat(static_cast<std::uint8_t>(k), &recs[static_cast<std::size_t>(k - 1)], 0);
    return recs;
}

bool in_use(const node_t& rec)
{
    return rec.status == NS_INUSE || rec.status == NS_QUIET;
}

// The records in use whose door has gone: reset, and what the visit left
// removed (clear_node), while no new door can start on that node.
void reset_gone_nodes(void (*clear_node)(int node))
{
    host::Host& h = host::sys();
    const std::vector<node_t> recs = all_records();
    for (int k = 1; k <= sys_nodes; ++k) {
        if (k == node_num || !in_use(recs[static_cast<std::size_t>(k - 1)])) continue;
        if (h.try_lock(nodefile, LIVE_BASE + k, 1) != host::OK) continue;  // its door is there
        const auto n = static_cast<std::uint8_t>(k);
        node_t rec{};
        if (getnodedat(n, &rec, 1)) putnodedat(n, in_use(rec) ? node_t{} : rec);
        if (clear_node) clear_node(k);
        h.unlock(nodefile, LIVE_BASE + k, 1);
    }
}

void reset_own_record()
{
    if (!record_set || nodefile < 0) return;
    record_set = false;
    node_t rec{};
    if (getnodedat(node_num, &rec, 1)) putnodedat(node_num, node_t{});
}

void set_own_record()
{
    node_t rec{};
    if (!getnodedat(node_num, &rec, 1)) return;
    rec = node_t{};
    rec.status = NS_INUSE;
    rec.action = ACTION_CHAT;
    rec.useron = user_number;
    rec.connection = static_cast<std::uint16_t>(com_port == 0 ? 0 : com_rate > 0xFFFF ? 0xFFFF : com_rate);
    putnodedat(node_num, rec);
    record_set = true;
    if (!reset_registered) {
        reset_registered = true;
        std::atexit(reset_own_record);
    }
}

}  // namespace

void keep_node_data(const char* default_dir, void (*clear_node)(int node))
{
    if (!standard_drop_file()) return;
    set_directory(default_dir);
    open_node_file();
    if (!take_byte(LIVE_BASE + node_num)) {
        sysop_say({"the node status file", node_dab_path(), "",
                   "another copy of the door is on node " + std::to_string(node_num),
                   "let the BBS give each caller a node of its own (SYSOP.DOC 14.3)"});
        bputs("\r\nThis node is in use.\r\n");
        kit_exit(1);
    }
    add_records();
    find_user_number();
    reset_gone_nodes(clear_node);
    set_own_record();
}

void end_node_data()
{
    reset_own_record();
}

void nodedata_reset()
{
    record_set = false;
}
