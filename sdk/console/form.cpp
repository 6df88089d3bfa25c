// The console form of the kit: its table of primitives for the shared code,
// chosen by the program with its hooks.
#include "sdk/common/internal.h"
#include "sdk/console/console.h"
#include "sdk/console/form.h"

namespace {

const KitForm console_form = {
    .outchar = console::outchar,
    .bputs = console::bputs,
    .center = console::center,
    .attr = console::attr,
    .cls = console::cls,
    .pause = console::pause,
    .cursor_right = console::cursor_right,
    .clear_to_eol = console::clear_to_eol,
    .sync = nullptr,
    .inkey = console::inkey,
    .getkey_whole = console::getkey_whole,
    .ask = console::ask,
    .getstr = console::getstr,
    .reset = console::reset,
};

}  // namespace

void console_kit(const KitHooks& hooks)
{
    kit_start(console_form, hooks);
}
