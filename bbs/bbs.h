// A small BBS laid out in a directory: the demo's (mkbbs.cpp) and the
// fixture of the tests and the benchmarks (the copies of the chat that run
// on its nodes are in tests/support/node_process.h).
//
//   <root>/ctrl/NODE.DAB          one record per node: in use, the node's user
//   <root>/data/USER/NAME.DAT     the users, 25-character names padded with 0x03
//   <root>/data/MSGS/
//   <root>/nodeN/XTRN.DAT         the drop file of node N
//   <root>/xtrn/murmurex/         the chat's home directory: MURMUREX.CFG, ...
//   <root>/chat/                  the shared directory (line 4 of MURMUREX.CFG)
//   <root>/out/nodeN.stdout       what node N's copies wrote to standard output
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbs/files.h"
#include "bbs/node_record.h"
#include "bbs/temp_dir.h"

namespace bbs {

struct User {
    std::string name;
    int level = 20;
    char sex = 'M';
};

// What the BBS writes into a node's XTRN.DAT, and its NODE.DAB record.
struct NodeConf {
    int user = 0;  // user number (index into the users, from 1); 0: nobody on
        // the node (no XTRN.DAT, a record of a node waiting for a call)
    bool ansi = false;
    unsigned timeleft = 3600;  // seconds
    int com_port = 0;  // not 0: end of input is a carrier loss
    int rows = 60;  // lines of the caller's screen
    std::string exempt;
    std::string rest;
    bool anonymous = false;  // NODE.DAB misc bit 0x0001
    int action = 0;  // NODE.DAB action: 0 at main menu, 8 running external program aux
    int aux = 0;
};

class Bbs {
    std::unique_ptr<mxtest::TempDir> scratch_;  // the fresh directory; none when the tree is kept

public:
    // In a fresh directory under /tmp, removed by the destructor.
    Bbs(std::vector<User> users, std::vector<NodeConf> nodes);
    // In the given directory, which is kept (the demo).
    Bbs(const std::string& dir, std::vector<User> users, std::vector<NodeConf> nodes);
    // In the given directory (kept), for nodes on several machines that share
    // it: the drop files and MURMUREX.CFG name the tree by the DOS path
    // `dos_root` ("C:\\BBS"), and each machine maps drive C to where it sees
    // the shared file system (the process driver's `drive_c`).
    Bbs(const std::string& dir, const std::string& dos_root, std::vector<User> users, std::vector<NodeConf> nodes);
    ~Bbs();
    Bbs(const Bbs&) = delete;
    Bbs& operator=(const Bbs&) = delete;

    std::string root, ctrl, data, home, shared;  // host paths without a final '/'
    std::string dos_root;  // empty: the tree is named by host paths
    std::vector<User> users;
    std::vector<NodeConf> nodes;

    int node_count() const { return static_cast<int>(nodes.size()); }
    std::string node_dir(int n) const;  // with a final '/'
    const User& user_on(int n) const;

    // Writes node n's XTRN.DAT and NODE.DAB record again (after a change of
    // nodes[n - 1]).
    void write_node(int n);

    // The host paths of the message files of a user and of a node
    // (data/MSGS/0001.MSG, data/MSGS/N001.MSG).
    std::string user_msg(int user) const;
    std::string node_msg(int node) const;

    // Files relative to the chat's home directory.
    void write_home(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> read_home(const std::string& name) const;

    // A channel directory below the shared one ("" main, "1CHAN", "12").
    std::string channel(const std::string& sub = "") const;
    // Node n's queue file in a channel directory.
    std::optional<std::string> queue(int n, const std::string& sub = "") const;
    // Every ON or GONE file of node n anywhere below the shared directory.
    std::vector<std::string> presence_files(int n) const;

    // Record n of NODE.DAB; throws when the file holds no record n.
    Record record(int n) const;
    void set_record(int n, const Record& r) const;

    // The DOS name of a directory of a tree named by dos_root, with a final
    // backslash ("C:\\BBS\\node3\\").
    std::string dos_name(const std::string& dir) const;

private:
    void build();
    std::string xtrn(int n) const;
    std::string dir_line(const std::string& dir, std::size_t width) const;
};

// A text with its control bytes written out (\r, \n, \x01, ...), for messages.
std::string visible(const std::string& bytes);

}  // namespace bbs
