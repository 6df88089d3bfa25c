/*
 * Builds a small BBS on disk for a test and points the kit's global variables at it. The base
 * class lays out the users and nodes, then the constructor writes the given records, sets
 * directories, name width and node count, and last opens NODE.DAB into `nodefile`, which the
 * destructor closes. Records cross between node_t and the file's form through bbs::Record in both
 * directions.
 */
#include "tests/sdk/node_files_helper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "bbs/node_record.h"
#include "platform/host.h"

namespace nodefiles {

namespace {

constexpr int NAME_WIDTH = 25;  // the layout's NAME.DAT

std::vector<bbs::User> users_named(const std::vector<std::string>& names)
{
    std::vector<bbs::User> users;
    for (const std::string& n : names) users.push_back({n});
    return users;
}

void copy_dir(char* dst, const std::string& src)
{
    std::snprintf(dst, DIR_CAP, "%s", src.c_str());
}

}  // namespace

node_t record(std::uint8_t status, std::uint16_t useron, std::uint8_t action, std::uint16_t connection,
              std::uint16_t misc, std::uint16_t aux)
{
    // The initializer follows the record's layout, so action comes before useron, unlike the
    // parameters; errors and extaux start at 0.
    return bbs::Record{status, 0, action, useron, connection, misc, aux, 0}.as<node_t>();
}

std::string record_bytes(const node_t& n)
{
    return bbs::encode(bbs::Record::of(n));
}

KitBbs::KitBbs(const std::vector<node_t>& nodes, const std::vector<std::string>& names)
    : bbs::Bbs(users_named(names), std::vector<bbs::NodeConf>(nodes.size())), node_dab(ctrl + "/NODE.DAB")
{
    // Node numbers start at 1, so nodes[0] becomes node 1.
    for (std::size_t i = 0; i < nodes.size(); ++i) put_node(static_cast<int>(i + 1), nodes[i]);

    const std::string dos = *host::sys().dos_path(root);
    copy_dir(ctrl_dir, dos + "\\ctrl\\");
    copy_dir(data_dir, dos + "\\data\\");
    name_len = NAME_WIDTH;
    sys_nodes = static_cast<std::uint8_t>(nodes.size());
    std::snprintf(user_exempt, sizeof user_exempt, "T");  // no time limit in tests
    std::string dab_dos = std::string(ctrl_dir) + "NODE.DAB";
    nodefile = nopen(dab_dos.c_str(), int(host::RDWR) | O_DENYNONE);
    if (nodefile < 0) throw std::runtime_error("fixture: open " + dab_dos + ": " + std::strerror(errno));
}

KitBbs::~KitBbs()
{
    if (nodefile >= 0) nclose(nodefile);
    // `nodefile` is global and outlives the fixture, so it must not keep a closed handle.
    nodefile = -1;
}

void KitBbs::put_node(int n, const node_t& rec) const
{
    set_record(n, bbs::Record::of(rec));
}

node_t KitBbs::node(int n) const
{
    return record(n).as<node_t>();
}

std::string KitBbs::raw_nodes() const
{
    return mxtest::read_file(node_dab).value_or("");
}

std::string KitBbs::user_msg_dos(int user) const
{
    char name[32];
    // Pads to four digits: user 7 gives MSGS\0007.MSG.
    std::snprintf(name, sizeof name, "MSGS\\%4.4d.MSG", user);
    return std::string(data_dir) + name;
}

std::string KitBbs::node_msg_dos(int node) const
{
    char name[32];
    std::snprintf(name, sizeof name, "MSGS\\N%3.3d.MSG", node);
    return std::string(data_dir) + name;
}

}  // namespace nodefiles
