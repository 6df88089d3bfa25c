// The BBS of the node-status and message tests: the BBS layout of the tests
// (bbs/bbs.h) with NODE.DAB holding the given records and NAME.DAT
// the given names, the kit's variables pointing at its control and data
// directories and NODE.DAB open in `nodefile`.  Records and files are read
// and written here with plain file calls, independently of the kit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbs/bbs.h"
#include "bbs/files.h"
#include "sdk/quaykit.h"

namespace nodefiles {

// A record with the fields most tests set.
node_t record(std::uint8_t status, std::uint16_t useron = 0, std::uint8_t action = 0, std::uint16_t connection = 0,
              std::uint16_t misc = 0, std::uint16_t aux = 0);

// The 15 bytes of a record as the BBS stores them (little-endian).
std::string record_bytes(const node_t& n);

class KitBbs : public bbs::Bbs {
public:
    // nodes: records written to NODE.DAB; names: NAME.DAT, user 1 first.
    KitBbs(const std::vector<node_t>& nodes, const std::vector<std::string>& names);
    ~KitBbs();

    const std::string node_dab;  // host path of NODE.DAB

    void put_node(int n, const node_t& rec) const;
    node_t node(int n) const;
    std::string raw_nodes() const;  // the whole of NODE.DAB

    // The DOS paths of the message files, as the kit builds and reports them.
    std::string user_msg_dos(int user) const;
    std::string node_msg_dos(int node) const;
};

// Brings the kit's variables back to their start values; a fixture member
// placed before the KitBbs so that the KitBbs's settings stay.
struct KitReset {
    KitReset() { quaykit_reset(); }
};

}  // namespace nodefiles
