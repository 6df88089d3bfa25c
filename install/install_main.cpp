// The installer program: the console's keyboard, then the installation.
#include "install/install.h"
#include "sdk/console/console.h"

int main()
{
    console_kit({.log_name = "install"});
    host::init_terminal();
    return install_main();
}
