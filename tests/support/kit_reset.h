// The kit's state set back for the next test, and what the kit keeps until
// the end of a session freed first: the node status file closed, the table
// of the BBS's program names released.
#pragma once

#include <cstdlib>

#include "sdk/quaykit.h"
#include "sdk/quaykitvars.h"

namespace mxtest {

inline void reset_kit()
{
    if (nodefile >= 0) nclose(nodefile);
    nodefile = -1;
    for (unsigned i = 0; xtrn && i < total_xtrns; ++i) std::free(xtrn[i]);
    std::free(xtrn);
    xtrn = nullptr;
    total_xtrns = 0;
    quaykit_reset();
}

}  // namespace mxtest
