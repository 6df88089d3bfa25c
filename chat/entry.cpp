// The door's entry point: --help and --version for the sysop at a shell,
// otherwise the caller's terminal, then the chat.  Any other argument is
// ignored: the BBS starts the door without options.
#include <cstdio>
#include <cstring>
#include <string>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

const char usage[] = "Murmurex v1.4, a multi-node chat door (written using Quaykit v%s).\n"
                     "\n"
                     "The BBS starts one copy per caller, as a door:\n"
                     "  cd /srv/bbs/xtrn/murmurex && KBBSNODE=/srv/bbs/node1/ ./murmurex\n"
                     "\n"
                     "  working directory  the chat's home directory: MURMUREX.CFG (line 4 is the\n"
                     "                     shared directory) and the chat's data files\n"
                     "  KBBSNODE           the node directory, holding the BBS's drop file XTRN.DAT\n"
                     "  DOSDRIVE_X         the host directory that drive X: stands for (C: and Z:\n"
                     "                     are / when not set)\n"
                     "  DOSCHARSET         the caller's terminal: cp437, utf8, or auto (the default:\n"
                     "                     a terminal with ANSI is asked where its cursor lands,\n"
                     "                     else the locale, LC_ALL, LC_CTYPE or LANG, decides)\n"
                     "  standard input     the caller's keys\n"
                     "  descriptor 2       everything for the caller\n"
                     "  standard output    lines for the sysop: what failed and where\n"
                     "\n"
                     "Exit codes:\n"
                     "  0  the caller left, or the session was ended by time, carrier loss,\n"
                     "     inactivity or a stop request; also when KBBSNODE is not set\n"
                     "  1  a start-up file is missing or unreadable, or a presence, topic or\n"
                     "     channel file failed\n"
                     "  2  out of memory\n"
                     "\n"
                     "SYSOP.DOC, section \"Running the door on a Linux BBS\", tells how to wire it.\n";

void print(const std::string& text)
{
    host::sys().stdout_write(text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::string text(sizeof usage + 16, '\0');
        int n = std::snprintf(text.data(), text.size(), usage, quaykit_ver);
        text.resize(static_cast<std::size_t>(n));
        print(text);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        print(std::string("Murmurex v1.4 (Quaykit v") + quaykit_ver + ")\n");
        return 0;
    }
    host::init_terminal();
    return murmurex_main();
}
