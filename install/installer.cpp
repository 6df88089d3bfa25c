// The installer: unpacks MX.ZIP with PKUNZIP, asks for the BBS name, the
// sysop name and the directory of the shared temporary files, optionally
// sets up the two bundled games in GAMES.DAT, writes MURMUREX.CFG and shows
// the sysop how to set the chat up in the BBS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/install.h"
#include "sdk/console/console.h"

namespace {

constexpr int PATH_MODE = KM_YIELD | KM_TOUPPER;
constexpr int FILE_PATH_CAP = INSTALL_DIR_MAX + 2 + sizeof "MURMUREX.ASC";

struct Game {
    const char* name;  // as the question shows it, with its blanks
    const char* example;
    const char* fallback;  // the directory taken for an empty answer
    const char* exe;
};

const Game BLACKJACK = {" Kelvane BlackJack ", "(Ex: C:\\KBBS\\XTRN\\KBJ)", "C:\\KBBS\\XTRN\\KBJ", "KBJ.EXE"};
const Game POKER = {" Realm Poker ", "(Ex: C:\\KBBS\\XTRN\\RPOKER)", "C:\\KBBS\\XTRN\\RPOKER", "RPOKER.EXE"};

// A drive's or the host's root ("C:\", "\", "/"): it keeps its separator.
bool is_root(const char* dir)
{
    std::size_t len = std::strlen(dir);
    if (len == 1) return dir[0] == '\\' || dir[0] == '/';
    return len == 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
}

void strip_backslash(char* dir)
{
    std::size_t len = std::strlen(dir);
    if (len && (dir[len - 1] == '\\' || dir[len - 1] == '/') && !is_root(dir)) dir[len - 1] = 0;
}

void append_backslash(char* dir)
{
    std::size_t len = std::strlen(dir);
    if (len && (dir[len - 1] == '\\' || dir[len - 1] == '/')) return;
    dir[len] = '\\';
    dir[len + 1] = 0;
}

// The levels of the install directory that this run made: removed again
// when the run gives up before anything was installed.
MadeDirs made_for_install;

// The run cannot go on: the reasons on the standard error stream, the
// directories it made removed, exit status 1.
[[noreturn]] void give_up(const std::string& text)
{
    console_error(text.c_str());
    remove_dirs(made_for_install);
    host::sys().exit(1);
    std::abort();  // not reached: the host's exit does not return
}

void ask_install_dir(char* dir)
{
    say(YELLOW, "Murmurex Installation\r\n\r\n");
    bprintf("\1h\1cEnter the directory into which you would like Murmurex installed\r\n");
    bprintf("\1h\1cIf the directory does not exist, it will be created for you\r\n");
    bprintf("([\1h\1wENTER\1c]=\1wCurrent Directory\1c)\r\n");
    bprintf("\1h\1w:\1n");
    getstr(dir, INSTALL_DIR_MAX, PATH_MODE);
    console_crlf();
}

// Unpacks the archive into the install directory, which gets its final
// backslash back afterwards.  PKUNZIP gets its arguments whole, so that
// directories with blanks reach it as one.  A run whose unpacking failed
// ends here, with nothing written.
void unpack(const std::string& pkunzip, char* dir)
{
    std::vector<std::string> args{"MX.ZIP"};
    console_color(WHITE);
    if (dir[0]) {
        strip_backslash(dir);
        made_for_install = make_dirs(dir);
        if (made_for_install.err != host::OK)
            give_up("Cannot create the directory " + sysop_path(made_for_install.failed) + ": " +
                    host::strerr(made_for_install.err) + "\n");
        args.emplace_back(dir);
        console_printf("Installing Murmurex into %s...", dir);
        append_backslash(dir);
    } else {
        console_puts("Installing Murmurex into the current directory...");
    }
    console_crlf();
    host::Host& h = host::sys();
    const host::Result<int> status = h.run_program(pkunzip, args);
    if (!status) {
        const char* why = status.err == host::E_ACCES ? "it is not executable (chmod +x PKUNZIP.EXE)"
            : status.err == host::E_NOENT             ? "not found"
                                                      : "it could not be started";
        give_up("Cannot start PKUNZIP.EXE " + sysop_path(pkunzip) + ": " + why +
                ".\nError: " + host::strerr(status.err) + "\nNothing was installed.\n");
    }
    if (*status == 0) return;
    give_up("PKUNZIP.EXE could not unpack MX.ZIP (exit status " + std::to_string(*status) +
            ").\nNothing was installed.\n");
}

// The RAM drive of a Linux machine: a tmpfs directory, made at boot.
void explain_temp_files_on_linux()
{
    console_crlf();
    say(CYAN,
        "Murmurex uses various temporary files in order to let users communicate.\r\n"
        "These files are normally written to the current Murmurex directory.  You may\r\n"
        "however specify a different directory for these files.  This option is useful\r\n"
        "if you have a RAM drive: on Linux a tmpfs directory such as /dev/shm/chat,\r\n"
        "which makes Murmurex faster.  Have it made at boot, before any other account\r\n"
        "can make it (SYSOP.DOC 12.3).  A directory you name here that is missing is\r\n"
        "created for you, with its parents.\r\n");
    console_crlf();
}

void explain_temp_files(bool linux_paths)
{
    if (linux_paths) {
        explain_temp_files_on_linux();
        return;
    }
    console_crlf();
    say(CYAN,
        "Murmurex uses various temporary files in order to let users communicate.\r\n"
        "These files are normally written to the current Murmurex directory.  You may\r\n"
        "however specify a different directory for these files.  This option is useful\r\n"
        "if you have a RAM drive.  It is ");
    say(BLINK_WHITE, "HIGHLY");
    say(CYAN,
        " recommended that you use a RAM drive for\r\n"
        "Murmurex's temporary files.  It will ");
    say(BLINK_WHITE, "GREATLY");
    say(CYAN,
        " increase the speed of Murmurex's\r\n"
        "operation.  To install a RAM drive, put this line in your CONFIG.SYS:\r\n");
    console_crlf();
    say(GREEN, "DEVICE=C:\\DOS\\RAMDRIVE.SYS 512 /A\r\n");
    console_crlf();
    say(CYAN, "To learn more about RAMDRIVE.SYS, type \"HELP RAMDRIVE.SYS\" at the DOS prompt.\r\n");
    console_crlf();
}

// The install directory as a full path ending in a backslash (the current
// directory when none was given), so that the chat finds its shared files
// from its own directory.
std::string full_install_dir(const char* dir)
{
    std::string tmp = full_dir(dir[0] ? dir : ".", std::string());
    if (tmp == ".") tmp = host::sys().fullpath(".").value;
    if (tmp.empty() || tmp.back() != '\\') tmp += '\\';
    return tmp;
}

// An install directory that the chat would refuse as its shared directory
// is told and an alternate one asked for.
std::string choose_temp_dir(const char* dir, bool linux_paths)
{
    std::string home = full_install_dir(dir);
    const char* example = linux_paths ? "(Ex: /dev/shm/chat)" : "(Ex: E:\\TMP)";
    if (!yesno("Would you like to set an alternate temporary directory")) {
        say(CYAN, "\r\nUsing current Murmurex directory for temporary files.\r\n");
        const char* why = temp_dir_refusal(home.c_str());
        if (!why) return home;
        say(RED, why);
    }
    return ask_temp_dir(home, example);
}

void explain_games()
{
    console_crlf();
    say(WHITE,
        "Murmurex has the ability to let users play games while they are chatting!\r\n"
        "Games that run inside a chat like this are known as in-game modules. Because of\r\n"
        "this, from now on they will be refered to as \"IGMs\".  This installation\r\n"
        "program will automatically set up");
    say(GREEN, " Kelvane BlackJack ");
    say(WHITE, "and");
    say(GREEN, " Realm Poker ");
    say(WHITE,
        "as IGMs\r\n"
        "in Murmurex.  These games are bunddled with Kelvane, so you most likely have\r\n"
        "them.\r\n\r\n");
}

// The game's program path: its directory as answered (or the default),
// a backslash, the program's name.
std::string ask_game(const Game& game)
{
    char dir[GAME_DIR_MAX + 2] = "";
    console_crlf();
    say(BLUE, "Enter the directory where");
    say(CYAN, game.name);
    say(BLUE, "is located");
    console_crlf();
    console_puts(game.example);
    console_crlf();
    bprintf(":\1h\1w");
    console_color(WHITE);
    if (getstr(dir, GAME_DIR_MAX, PATH_MODE) == 0) {
        std::strcpy(dir, game.fallback);
        console_crlf();
        say(CYAN, "Defaulting to ");
        say(WHITE, game.fallback);
        console_crlf();
    }
    backslash(dir);
    return std::string(dir) + game.exe;
}

void write_games(const char* dir)
{
    std::string kbj = ask_game(BLACKJACK);
    console_crlf();
    std::string rpoker = ask_game(POKER);
    host::Err err;
    WriteResult r = write_file(std::string(dir) + "GAMES.DAT", games_bytes(kbj, rpoker), &err);
    if (r == WriteResult::Ok) return;
    console_crlf();
    const char* text = r == WriteResult::CannotOpen ? "Cannot open GAMES.DAT.\n" : "Cannot write GAMES.DAT.\n";
    console_error(text);
    console_error("No IGMs configured.  Refer to SYSOP.DOC to install IGMs on your own.\n");
}

void write_config(const char* dir, const CfgFile& cfg)
{
    host::Err err;
    WriteResult r = write_file(std::string(dir) + "MURMUREX.CFG", cfg_bytes(cfg), &err);
    if (r == WriteResult::Ok) return;
    console_crlf();
    const char* text = r == WriteResult::CannotOpen ? "Cannot open MURMUREX.CFG.\n" : "Cannot write MURMUREX.CFG.\n";
    console_error(text);
    console_perror(err);
    host::sys().exit(1);
}

void show_example(const char* dir)
{
    console_crlf();
    say(GREY,
        "Set up Murmurex in KCFG like any other Kelvane specific door.  Remember \r\n"
        "to set \"Intercept I/O Interrupts\" to ");
    say(CYAN, "YES");
    say(GREY, " and \"Swap BBS out of memory\" to ");
    say(CYAN, "YES");
    say(GREY,
        ".\r\n"
        "Press any key to see an example configuration.\r\n\r\n");
    pause();
    console_color(WHITE);
    char path[FILE_PATH_CAP];
    std::snprintf(path, sizeof path, "%sMURMUREX.ASC", dir);
    printfile(path);
    console_crlf();
    console_crlf();
    pause();
}

// What a Linux sysop does next, in place of the DOS BBS's configuration
// program and its example entry.
void next_steps_on_linux(const char* dir)
{
    const std::string home = host::sys().display_path(dir[0] ? dir : host::sys().fullpath(".").value + "\\");
    console_crlf();
    say(CYAN, ("Murmurex is installed in " + home + "\r\n").c_str());
    say(GREY,
        "To run it on a Linux BBS (SYSOP.DOC, section 10, \"Running the door on a Linux\r\n"
        "BBS\"):\r\n"
        "  - For each caller the BBS writes the node's XTRN.DAT and its NODE.DAB record\r\n"
        "    and starts murmurex in this directory, KBBSNODE naming the node directory.\r\n"
        "  - Paths in DOS form (C:\\KBBS\\CTRL\\) need DOSDRIVE_C=/srv/bbs, one variable\r\n"
        "    for each drive, set alike for the BBS and every copy of the door.\r\n"
        "  - For callers by telnet or ssh, murmurex-login in this directory does the\r\n"
        "    BBS's part: SYSOP.DOC, section 13, shows the inetd line, the systemd\r\n"
        "    units and the ssh stanza.\r\n");
    say(CYAN, "Use MCONFIG.EXE to edit your current configuration.\r\n");
}

void farewell()
{
    say(CYAN,
        "After you've got Murmurex installed into KCFG, to get it into your Chat Menu\r\n"
        "refer to CHAT.SRC located in the current directory.  Murmurex will then be\r\n"
        "installed!  For reference and advanced configuration of Murmurex (Ex: Actions,\r\n"
        "editing strings, etc... refer to MURMUREX.DOC).  Use MCONFIG.EXE to edit your\r\n"
        "current configuration.\r\n");
}

}  // namespace

const char* const ABORT_INSTALL = "Abort the installation";

int install_main()
{
    made_for_install = MadeDirs{};
    abort_question = ABORT_INSTALL;
    user_misc |= UM_ANSI | UM_COLOR;
    choose_console_charset();
    console_clear();

    char dir[INSTALL_DIR_MAX + 2] = "";
    ask_install_dir(dir);

    std::string pkunzip = searchpath("PKUNZIP.EXE");
    if (pkunzip.empty()) {
        say(GREY, "Please put");
        say(CYAN, " PKUNZIP.EXE ");
        say(GREY, "into your path or the current directory.\r\n");
        host::sys().exit(1);
    }
    unpack(pkunzip, dir);

    char bbs[NAME_MAX + 1] = "";
    char sysop[NAME_MAX + 1] = "";
    ask_name("Enter BBS name\r\n", bbs);
    ask_name("Enter SysOp Name\r\n", sysop);

    // A Linux sysop, who typed the chat's directory as a host path, gets
    // Linux advice; DOS paths keep the DOS BBS's texts.
    bool linux_paths = is_host_path(dir);
    explain_temp_files(linux_paths);
    CfgFile cfg;
    cfg.bbs = bbs;
    cfg.sysop = sysop;
    cfg.tempdir = choose_temp_dir(dir, linux_paths);
    linux_paths = linux_paths || is_host_path(cfg.tempdir);

    explain_games();
    if (yesno("Would you like to do this")) write_games(dir);
    write_config(dir, cfg);
    make_shared_dir(cfg.tempdir);

    if (linux_paths) {
        next_steps_on_linux(dir);
    } else {
        show_example(dir);
        farewell();
    }
    if (dir[0]) {
        strip_backslash(dir);
        host::sys().chdir(dir);
    }
    return 0;
}
