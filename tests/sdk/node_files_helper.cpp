#include "tests/sdk/node_files_helper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/host.h"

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
    const std::uint32_t x = n.extaux;
    const unsigned char b[REC] = {
        n.status,
        n.errors,
        n.action,
        static_cast<unsigned char>(n.useron & 0xff),
        static_cast<unsigned char>(n.useron >> 8),
        static_cast<unsigned char>(n.connection & 0xff),
        static_cast<unsigned char>(n.connection >> 8),
        static_cast<unsigned char>(n.misc & 0xff),
        static_cast<unsigned char>(n.misc >> 8),
        static_cast<unsigned char>(n.aux & 0xff),
        static_cast<unsigned char>(n.aux >> 8),
        static_cast<unsigned char>(x & 0xff),
        static_cast<unsigned char>((x >> 8) & 0xff),
        static_cast<unsigned char>((x >> 16) & 0xff),
        static_cast<unsigned char>(x >> 24),
    };
    return std::string(reinterpret_cast<const char*>(b), REC);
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
    spill(node_dab, dab);
    std::string name_dat;
    for (const std::string& name : names) {
        std::string rec = name.substr(0, NAME_WIDTH);
        rec.resize(NAME_WIDTH, '\x03');
        name_dat += rec + "\r\n";
    }
    spill(root + "/data/USER/NAME.DAT", name_dat);

    const std::string dos = host::sys().dos_path(root);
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
    node_t r{};
    if (static_cast<long>(all.size()) < static_cast<long>(n) * REC) throw std::runtime_error("no such record");
    const auto* b = reinterpret_cast<const unsigned char*>(all.data()) + (n - 1) * REC;
    r.status = b[0];
    r.errors = b[1];
    r.action = b[2];
    r.useron = static_cast<std::uint16_t>(b[3] | b[4] << 8);
    r.connection = static_cast<std::uint16_t>(b[5] | b[6] << 8);
    r.misc = static_cast<std::uint16_t>(b[7] | b[8] << 8);
    r.aux = static_cast<std::uint16_t>(b[9] | b[10] << 8);
    r.extaux = b[11] | b[12] << 8 | b[13] << 16 | static_cast<std::uint32_t>(b[14]) << 24;
    return r;
}

std::string Bbs::raw_nodes() const { return slurp(node_dab); }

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

std::string slurp(const std::string& path)
{
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void spill(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    must(f != nullptr, "create file");
    must(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "write file");
    std::fclose(f);
}

bool exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace nodefiles
