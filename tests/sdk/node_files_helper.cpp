#include "tests/sdk/node_files_helper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/host.h"
#include "tests/support/node_record.h"
#include "tests/support/name_dat.h"

namespace nodefiles {

namespace {

constexpr int REC = 15;
constexpr int NAME_WIDTH = 25;

void must(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("fixture: ") + what + ": " + std::strerror(errno));
}

void copy_dir(char* dst, const std::string& src)
{
    std::snprintf(dst, DIR_CAP, "%s", src.c_str());
}

}  // namespace

node_t record(std::uint8_t status, std::uint16_t useron, std::uint8_t action, std::uint16_t connection,
              std::uint16_t misc, std::uint16_t aux)
{
    node_t n{};
    n.status = status;
    n.useron = useron;
    n.action = action;
    n.connection = connection;
    n.misc = misc;
    n.aux = aux;
    return n;
}

std::string record_bytes(const node_t& n)
{
    return bbs::encode(bbs::Record::of(n));
}

Bbs::Bbs(const std::vector<node_t>& nodes, const std::vector<std::string>& names)
{
    char tmpl[] = "/tmp/nodefiles.XXXXXX";
    must(mkdtemp(tmpl) != nullptr, "mkdtemp");
    root = tmpl;
    std::filesystem::create_directories(root + "/ctrl");
    std::filesystem::create_directories(root + "/data/MSGS");
    std::filesystem::create_directories(root + "/data/USER");
    node_dab = root + "/ctrl/NODE.DAB";
    std::string dab;
    for (const node_t& n : nodes) dab += record_bytes(n);
    mxtest::write_file(node_dab, dab);
    mxtest::write_file(root + "/data/USER/NAME.DAT", bbs::name_dat(names, NAME_WIDTH));

    const std::string dos = host::sys().dos_path(root).value;
    copy_dir(ctrl_dir, dos + "\\ctrl\\");
    copy_dir(data_dir, dos + "\\data\\");
    name_len = NAME_WIDTH;
    sys_nodes = static_cast<std::uint8_t>(nodes.size());
    std::snprintf(user_exempt, sizeof user_exempt, "T");  // no time limit in tests
    std::string dab_dos = std::string(ctrl_dir) + "NODE.DAB";
    nodefile = nopen(dab_dos.c_str(), int(host::RDWR) | O_DENYNONE);
    must(nodefile >= 0, "open NODE.DAB");
}

Bbs::~Bbs()
{
    if (nodefile >= 0) nclose(nodefile);
    nodefile = -1;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void Bbs::put_node(int n, const node_t& rec)
{
    std::fstream f(node_dab, std::ios::in | std::ios::out | std::ios::binary);
    must(f.is_open(), "open NODE.DAB");
    const std::string b = record_bytes(rec);
    f.seekp(static_cast<std::streamoff>(n - 1) * REC);
    f.write(b.data(), REC);
    must(f.good(), "write record");
}

node_t Bbs::node(int n) const
{
    const std::string all = raw_nodes();
    bbs::Record r;
    if (!bbs::decode(all, n, r)) throw std::runtime_error("no such record");
    return r.as<node_t>();
}

std::string Bbs::raw_nodes() const
{
    return mxtest::read_file(node_dab).value_or("");
}

std::string Bbs::user_msg(int user) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/data/MSGS/%4.4d.MSG", user);
    return root + name;
}

std::string Bbs::node_msg(int node) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/data/MSGS/N%3.3d.MSG", node);
    return root + name;
}

std::string Bbs::user_msg_dos(int user) const
{
    char name[32];
    std::snprintf(name, sizeof name, "MSGS\\%4.4d.MSG", user);
    return std::string(data_dir) + name;
}

std::string Bbs::node_msg_dos(int node) const
{
    char name[32];
    std::snprintf(name, sizeof name, "MSGS\\N%3.3d.MSG", node);
    return std::string(data_dir) + name;
}

}  // namespace nodefiles
