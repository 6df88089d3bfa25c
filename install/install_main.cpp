// The installer program: the console's keyboard, then the installation.
#include "install/install.h"

int main()
{
    host::init_terminal();
    return install_main();
}
