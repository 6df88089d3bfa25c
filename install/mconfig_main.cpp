// MCONFIG: the console's keyboard, then the configuration editor.
#include "install/install.h"
#include "sdk/console/console.h"

int main()
{
    console_kit({.log_name = "MCONFIG"});
    host::init_terminal();
    return mconfig_main();
}
