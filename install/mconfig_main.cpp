// MCONFIG: the console's keyboard, then the configuration editor.
#include "install/install.h"

int main()
{
    host::init_terminal();
    return mconfig_main();
}
