// The door form of the kit: its table of primitives for the shared code,
// chosen by the program with its hooks.
#include "sdk/common/internal.h"
#include "sdk/door/form.h"

namespace {

// "S": the node's flags acted on, after the bytes so far.
void sync()
{
    outbuf_flush();
    nodesync();
}

// The state the door form's files keep for themselves.
void reset()
{
    ending_reset();
    hotkeys_reset();
    node_reset();
    dropfile_reset();
    nodedata_reset();
}

const KitForm door_form = {
    .outchar = door::outchar,
    .bputs = door::bputs,
    .center = door::center,
    .attr = door::attr,
    .cls = door::cls,
    .pause = door::pause,
    .cursor_right = door::cursor_right,
    .clear_to_eol = door::clear_to_eol,
    .sync = sync,
    .inkey = door::inkey,
    .getkey_whole = door::getkey_whole,
    .ask = door::ask,
    .getstr = door::getstr,
    .reset = reset,
};

}  // namespace

void door_kit(const KitHooks& hooks)
{
    kit_start(door_form, hooks);
}
