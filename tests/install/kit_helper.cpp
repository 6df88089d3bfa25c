// The installer's tests run the console programs' code in-process: the
// console form of the kit is chosen before any test runs, as the programs'
// main does first.
#include "sdk/console/console.h"

namespace {

const bool kit_chosen = (console_kit({.log_name = "install"}), true);

}  // namespace
