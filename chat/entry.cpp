// The door's entry point: --help and --version for the sysop at a shell,
// otherwise the door's command line (the drop file and the settings), the
// caller's terminal, then the chat.
#include <cstdio>
#include <cstring>
#include <string>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

// Answers --help and --version with a text and exit code 0 before the terminal is set up, so both
// work without a drop file or KBBSNODE. Any other start sets up the terminal, reads the arguments
// and hands over to murmurex_main, whose result becomes the exit code. The text below is itself a
// printf format whose one conversion takes the kit's version, so a literal percent sign added to
// it must be doubled.
const char usage[] = "Murmurex v1.4, a multi-node chat door (written using Quaykit v%s).\n"
                     "\n"
                     "The BBS starts one copy per caller, as a door, in the chat's home directory\n"
                     "(MURMUREX.CFG, whose line 4 is the shared directory, and the chat's data files):\n"
                     "  cd /srv/bbs/xtrn/murmurex && ./murmurex /srv/bbs/node1/door32.sys\n"
                     "  cd /srv/bbs/xtrn/murmurex && KBBSNODE=/srv/bbs/node1/ ./murmurex\n"
                     "\n"
                     "  DROPFILE           the drop file the BBS wrote: DOOR32.SYS, DOOR.SYS,\n"
                     "                     DORINFOn.DEF (any case), or XTRN.DAT\n"
                     "  --sysop-level N    the lowest security level of a sysop (default 90)\n"
                     "  --nodes N          the BBS's nodes, under DOOR32.SYS, DOOR.SYS and\n"
                     "                     DORINFOn.DEF (default 255)\n"
                     "  --node-data DIR    where the door keeps NODE.DAB, USER/NAME.DAT and MSGS/\n"
                     "                     under those (default the shared directory)\n"
                     "  KBBSNODE           without a drop file: the node directory, holding the\n"
                     "                     BBS's drop file XTRN.DAT\n"
                     "  DOSDRIVE_X         the host directory that drive X: stands for (C: and Z:\n"
                     "                     are / when not set)\n"
                     "  DOSCHARSET         the caller's terminal: cp437, utf8, or auto (the default:\n"
                     "                     a terminal with ANSI is asked where its cursor lands,\n"
                     "                     else the locale, LC_ALL, LC_CTYPE or LANG, decides)\n"
                     "\n"
                     "The caller's keys come on standard input.  Under XTRN.DAT everything for the\n"
                     "caller goes to descriptor 2, and the lines for the sysop (what failed and\n"
                     "where) to standard output; under the other drop files the caller is on\n"
                     "standard output and the sysop's lines go to descriptor 2, or the caller is on\n"
                     "the telnet socket whose handle DOOR32.SYS names (lines for the sysop on\n"
                     "standard output).\n"
                     "\n"
                     "Exit codes:\n"
                     "  0  the caller left, or the session was ended by time, carrier loss,\n"
                     "     inactivity or a stop request; also when KBBSNODE is not set\n"
                     "  1  a start-up file is missing or unreadable, a drop file or an argument is\n"
                     "     not right, or a presence, topic or channel file failed\n"
                     "  2  out of memory\n"
                     "\n"
                     "SYSOP.DOC, sections \"Running the door on a Linux BBS\" and \"Running the door\n"
                     "under another BBS program\", tells how to wire it.\n";

// Passes the bytes on with their length and no formatting, so a percent sign in a finished text
// stays as it is.
void print(const std::string& text)
{
    host::sys().stdout_write(text.data(), text.size());
}

}  // namespace

// Only the first argument is compared, and exactly: --help after a drop file's name goes to
// door_command_line like any other argument.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        // sizeof counts the closing NUL and the two characters of %s, so with 16 more a version of
        // up to 18 characters fits whole.
        std::string text(sizeof usage + 16, '\0');
        int n = std::snprintf(text.data(), text.size(), usage, quaykit_ver);
        // snprintf returns the length without the NUL; cutting to it keeps the unused zero bytes
        // out of the output. With a three-character version n equals sizeof usage, and 16 bytes
        // go.
        text.resize(static_cast<std::size_t>(n));
        print(text);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        print(std::string("Murmurex v1.4 (Quaykit v") + quaykit_ver + ")\n");
        return 0;
    }
    host::init_terminal();
    // A result of 0 or more is an exit code and ends the run here, 0 included; only a negative one
    // lets the chat start. set_node_dir in main.cpp uses the same convention.
    if (int code = door_command_line(argc, argv); code >= 0) return code;
    return murmurex_main();
}
