// The door form's part of quaykit_reset: the state its files keep for
// themselves.
#include "sdk/common/internal.h"

void form_reset()
{
    ending_reset();
    hotkeys_reset();
    node_reset();
    dropfile_reset();
    nodedata_reset();
}
