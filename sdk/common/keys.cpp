// The extended keys of the PC keyboard, by scan code, as both forms of the
// kit hand them on.
#include "platform/host.h"
#include "sdk/common/internal.h"

int extended_key(int scan)
{
    switch (scan) {
    case host::SCAN_HOME: return KEY_EXTENDED | 0x02;
    case host::SCAN_UP: return KEY_EXTENDED | 0x1E;
    case host::SCAN_LEFT: return KEY_EXTENDED | 0x1D;
    case host::SCAN_RIGHT: return KEY_EXTENDED | 0x06;
    case host::SCAN_END: return KEY_EXTENDED | 0x05;
    case host::SCAN_DOWN: return KEY_EXTENDED | 0x0D;  // Enter
    case host::SCAN_INSERT: return KEY_EXTENDED | 0x1F;
    case host::SCAN_DELETE: return KEY_DELETE;
    default: return 0;
    }
}
