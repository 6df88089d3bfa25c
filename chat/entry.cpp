// The door's entry point: the caller's terminal, then the chat.
#include "chat/murmurex.h"
#include "platform/host.h"

int main()
{
    host::init_terminal();
    return murmurex_main();
}
