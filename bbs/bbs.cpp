/*
 * Lays out a small BBS as real files under one root and lets callers rewrite and read back parts
 * of it. The constructors settle `root` and hand over to `build()`, which makes the directories
 * and files and calls `write_node()` for each node. `users` and `nodes` are the state in memory: a
 * later change to `nodes` reaches the disk only through another `write_node()`. The reading
 * methods keep no cache and go to the files at each call, so they show what other processes have
 * written since.
 */
#include "bbs/bbs.h"
#include "bbs/name_dat.h"
#include "bbs/xtrn_dat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace bbs {

namespace {

constexpr std::size_t CTRL_LINE_MAX = 50;  // widths the BBS's drop file allows
constexpr std::size_t DATA_LINE_MAX = 40;

}  // namespace

// Doubling the backslash keeps a literal "\x03" in the text apart from the byte 0x03. Bytes from
// 0x7F up are escaped too, so 0xE9 comes out as \xE9.
std::string visible(const std::string& bytes)
{
    std::string v;
    // Unsigned, so that a byte such as 0xE9 stays 233 in the comparisons and prints as two hex
    // digits.
    for (unsigned char c : bytes) {
        if (c == '\r')
            v += "\\r";
        else if (c == '\n')
            v += "\\n";
        else if (c == '\\')
            v += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            v += hex;
        } else
            v += static_cast<char>(c);
    }
    return v;
}

// ---- the BBS tree ------------------------------------------------------------------------

Bbs::Bbs(std::vector<User> u, std::vector<NodeConf> n)
    : scratch_(std::make_unique<mxtest::TempDir>()), root(scratch_->path), users(std::move(u)), nodes(std::move(n))
{
    // `root` can be read from `scratch_` in the initializer list because `scratch_` is declared
    // first in the class.
    build();
}

Bbs::Bbs(const std::string& dir, std::vector<User> u, std::vector<NodeConf> n)
    : root(fs::absolute(dir).lexically_normal().string()), users(std::move(u)), nodes(std::move(n))
{
    // lexically_normal() keeps a trailing slash ("/srv/b/" stays so), while the paths built from
    // `root` add their own.
    if (!root.empty() && root.back() == '/') root.pop_back();
    fs::create_directories(root);
    build();
}

Bbs::~Bbs() = default;

Bbs::Bbs(const std::string& dir, const std::string& dos, std::vector<User> u, std::vector<NodeConf> n)
    : root(fs::absolute(dir).lexically_normal().string()), dos_root(dos), users(std::move(u)), nodes(std::move(n))
{
    if (!root.empty() && root.back() == '/') root.pop_back();
    fs::create_directories(root);
    build();
}

// The DOS name of a directory of the tree, with a final backslash.
std::string Bbs::dos_name(const std::string& dir) const
{
    // `dir` comes without a final '/': one would survive here and end the name in two backslashes.
    // The root itself gives ".", which adds nothing.
    std::string rel = fs::path(dir).lexically_relative(root).string();
    std::string name = dos_root + "\\";
    if (rel != ".") name += rel + "\\";
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

void Bbs::build()
{
    ctrl = root + "/ctrl";
    data = root + "/data";
    home = root + "/xtrn/murmurex";
    shared = root + "/chat";
    for (const std::string& d :
         {ctrl, data + "/USER", data + "/MSGS", home, shared, root + "/out", root + "/exec", root + "/text"})
        fs::create_directories(d);
    // As SYSOP.DOC has the sysop make it: nothing for other accounts.
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
    std::string names;
    for (const User& u : users) names += name_record(u.name);
    mxtest::write_file(data + "/USER/NAME.DAT", names);
    // Must exist before the loop below, since write_record() opens the file in place and does not
    // create it.
    mxtest::write_file(ctrl + "/NODE.DAB", node_dab(nodes.size()));
    for (int i = 1; i <= node_count(); ++i) {
        fs::create_directories(root + "/node" + std::to_string(i));
        write_node(i);
    }
    write_home("MURMUREX.CFG", "Sysop\r\nFixture BBS\r\n0\r\n" + (dos_root.empty() ? shared + "/" : dos_name(shared)));
}

std::string Bbs::node_dir(int n) const
{
    return root + "/node" + std::to_string(n) + "/";
}

// Node numbers and user numbers both count from 1: a node whose `user` is 3 gives users[2]. A node
// with user 0 wraps to a huge index, so at() throws std::out_of_range.
const User& Bbs::user_on(int n) const
{
    return users.at(static_cast<std::size_t>(nodes.at(static_cast<std::size_t>(n - 1)).user - 1));
}

// A directory line of the drop file: the host path when it fits the line's
// width, else the same directory relative to the node directory.
std::string Bbs::dir_line(const std::string& dir, std::size_t width) const
{
    if (!dos_root.empty()) return dos_name(dir);
    // The final '/' counts towards the width. With a root of 36 characters, data takes 42 and
    // becomes "../data/", while ctrl, also 42, fits its 50. The relative form holds because node
    // directories lie directly below the root.
    std::string line = dir + "/";
    if (line.size() <= width) return line;
    return "../" + fs::path(dir).lexically_relative(root).string() + "/";
}

std::string Bbs::xtrn(int n) const
{
    const NodeConf& c = nodes.at(static_cast<std::size_t>(n - 1));
    const User& u = user_on(n);
    Xtrn x;
    x.head = {u.name,
              "Fixture BBS",
              "Sysop",
              "The Guru",
              dir_line(ctrl, CTRL_LINE_MAX),
              dir_line(data, DATA_LINE_MAX),
              std::to_string(node_count()),
              std::to_string(n),
              std::to_string(c.timeleft),
              c.ansi ? "Y" : "N",
              std::to_string(c.rows),
              "1000",
              std::to_string(u.level),
              "",
              "01/01/80",
              std::string(1, u.sex),
              std::to_string(c.user),
              "555-0100",
              std::to_string(c.com_port),
              "4",
              "3F8",
              "38400",
              "N",
              "N",
              "",
              "",
              "",
              "",
              "",
              "",
              "0",
              "2"};
    x.programs = {"Murmurex", "Blackjack"};
    x.tail = {"",
              "",
              c.exempt,
              c.rest,
              "0",
              "1 Main St",
              "Town",
              "12345",
              "",
              "",
              "0",
              u.name,
              "38400",
              dir_line(root + "/exec", CTRL_LINE_MAX),
              dir_line(root + "/text", CTRL_LINE_MAX),
              "",
              "FIXTURE",
              "8000"};
    return x.bytes();
}

void Bbs::write_node(int n)
{
    const NodeConf& c = nodes.at(static_cast<std::size_t>(n - 1));
    Record r;
    if (c.user == 0) {
        r.status = 0;
    } else {
        // Written before the record, so the drop file is in place once the record shows the node
        // in use; if xtrn() throws, the record stays as it was.
        mxtest::write_file(node_dir(n) + "XTRN.DAT", xtrn(n));
        r.status = 3;
        r.useron = static_cast<std::uint16_t>(c.user);
        r.misc = c.anonymous ? 0x0001 : 0;
        r.action = static_cast<std::uint8_t>(c.action);
        r.aux = static_cast<std::uint16_t>(c.aux);
    }
    set_record(n, r);
}

std::string Bbs::user_msg(int user) const
{
    char name[32];
    // Pads to at least four digits: user 7 gives 0007.MSG, user 12345 keeps all five.
    std::snprintf(name, sizeof name, "/MSGS/%4.4d.MSG", user);
    return data + name;
}

std::string Bbs::node_msg(int node) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/MSGS/N%3.3d.MSG", node);
    return data + name;
}

void Bbs::write_home(const std::string& name, const std::string& bytes) const
{
    mxtest::write_file(home + "/" + name, bytes);
}

std::optional<std::string> Bbs::read_home(const std::string& name) const
{
    return mxtest::read_file(home + "/" + name);
}

std::string Bbs::channel(const std::string& sub) const
{
    return sub.empty() ? shared : shared + "/" + sub;
}

std::optional<std::string> Bbs::queue(int n, const std::string& sub) const
{
    char name[16];
    std::snprintf(name, sizeof name, "/N%03d.MRX", n);
    return mxtest::read_file(channel(sub) + name);
}

std::vector<std::string> Bbs::presence_files(int n) const
{
    std::vector<std::string> found;
    std::string on = "ON." + std::to_string(n);
    std::string gone = "GONE." + std::to_string(n);
    // Names are compared whole, so node 1 does not pick up ON.12. The order found is the
    // directory's, not sorted, and the iterator throws if the shared directory cannot be opened.
    for (const auto& e : fs::recursive_directory_iterator(shared)) {
        std::string name = e.path().filename().string();
        if (name == on || name == gone) found.push_back(e.path().string());
    }
    return found;
}

Record Bbs::record(int n) const
{
    Record r;
    if (!read_record(ctrl + "/NODE.DAB", n, r)) throw std::runtime_error("NODE.DAB has no record " + std::to_string(n));
    return r;
}

void Bbs::set_record(int n, const Record& r) const
{
    write_record(ctrl + "/NODE.DAB", n, r);
}

}  // namespace bbs
