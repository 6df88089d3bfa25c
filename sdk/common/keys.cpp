// The extended keys of the PC keyboard, by scan code, as both forms of the
// kit hand them on.
#include "platform/host.h"
#include "sdk/common/internal.h"

char extended_key(int scan)
{
    switch (scan) {
    case host::SCAN_HOME: return 0x02;
    case host::SCAN_UP: return 0x1E;
    case host::SCAN_LEFT: return 0x1D;
    case host::SCAN_RIGHT: return 0x06;
    case host::SCAN_END: return 0x05;
    case host::SCAN_DOWN: return 0x0D;  // Enter
    case host::SCAN_INSERT: return 0x1F;
    case host::SCAN_DELETE: return 0x7F;
    default: return 0;
    }
}
