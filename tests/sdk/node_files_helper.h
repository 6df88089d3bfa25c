// A small BBS for the node-status and message tests: a temporary directory
// with the control directory (NODE.DAB), the data directory (MSGS and
// USER\NAME.DAT), the kit's variables pointing at them and NODE.DAB open in
// `nodefile`.  Records and files are read and written here with plain POSIX
// calls, independently of the kit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/quaykit.h"
#include "tests/support/files.h"

namespace nodefiles {

// A record with the fields most tests set.
node_t record(std::uint8_t status, std::uint16_t useron = 0, std::uint8_t action = 0, std::uint16_t connection = 0,
              std::uint16_t misc = 0, std::uint16_t aux = 0);

// The 15 bytes of a record as the BBS stores them (little-endian).
std::string record_bytes(const node_t& n);

class Bbs {
public:
    // nodes: records written to NODE.DAB; names: NAME.DAT, user 1 first.
    Bbs(const std::vector<node_t>& nodes, const std::vector<std::string>& names);
    ~Bbs();
    Bbs(const Bbs&) = delete;
    Bbs& operator=(const Bbs&) = delete;

    std::string root;  // host path of the temporary directory
    std::string node_dab;  // host path of NODE.DAB

    void put_node(int n, const node_t& rec);
    node_t node(int n) const;
    std::string raw_nodes() const;  // the whole of NODE.DAB

    std::string user_msg(int user) const;  // host paths of the message files
    std::string node_msg(int node) const;
    // DOS paths of the same files, as the kit builds and reports them.
    std::string user_msg_dos(int user) const;
    std::string node_msg_dos(int node) const;
};

}  // namespace nodefiles

namespace nodefiles {

// Brings the kit's variables back to their start values; a fixture member
// placed before the Bbs so that the Bbs's settings stay.
struct KitReset {
    KitReset() { quaykit_reset(); }
};

}  // namespace nodefiles
