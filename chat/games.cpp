// Games: the list from GAMES.DAT (pairs of lines: command line, display
// name) and the games menu, which marks the user away with a GONE file, runs
// the game in its own directory and brings the user back.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

const char GAMES_DAT[] = "GAMES.DAT";
constexpr int SELECTION_MAX = 3;

// The character that stands for this node in a command line: "0" plus the
// node number; 0 when that lies beyond the byte range (the star then stays).
char node_char()
{
    int c = '0' + node_num;
    return c <= 0xFF ? static_cast<char>(c) : '\0';
}

void substitute_node(char* exec)
{
    char* star = std::strchr(exec, '*');
    char c = node_char();
    if (star && c) *star = c;
}

// Formats a string-table text with the user's name and a game's name and
// queues it for the others in the channel.
void announce(const char* fmt, const char* display)
{
    char buf[STRING_CAP + USER_NAME_CAP + PATH_CAP];
    std::snprintf(buf, sizeof buf, fmt, user_name, display);
    printall(buf);
}

int listed_games()
{
    int n = 0;
    while (n < MAX_GAMES && games[n].exec[0]) ++n;
    return n;
}

void show_menu(int n)
{
    bputs(l[L_GAMES]);
    crlf();
    for (int i = 0; i < n; ++i) {
        char line[STRING_CAP + PATH_CAP];
        std::snprintf(line, sizeof line, l[L_GAME_LINE], i + 1, games[i].display);
        bputs(line);
    }
    crlf();
    bputs(l[L_GAME_PROMPT]);
}

// The game's directory: its command line up to the last backslash, "X:\"
// for a game in a root directory.  Empty when the command line has no drive
// letter or no backslash, so that neither can be derived.
std::string game_dir(const char* exec)
{
    bool drive = ((exec[0] >= 'A' && exec[0] <= 'Z') || (exec[0] >= 'a' && exec[0] <= 'z')) && exec[1] == ':';
    const char* cut = std::strrchr(exec, '\\');
    if (!drive || !cut) return std::string();
    std::string dir(exec, static_cast<std::size_t>(cut - exec));
    if (dir.back() == ':') dir += '\\';
    return dir;
}

void ask_for_sysop()
{
    crlf();
    bprintf("Please tell the SysOp!");
    crlf();
}

void tell_sysop(host::Err e, int home_drive)
{
    host::sys().perror_text("Error", e);
    ask_for_sysop();
    (void)host::sys().setdrive(home_drive);  // the drive the chat started on, set a moment ago
}

// The sysop's line for a game: what failed, the program's path, why, and
// the whole command line.
void game_note(const char* what, const std::string& path, host::Err e, const char* exec)
{
    sysop_note(what, path, e);
    sprint("murmurex: the game's command line in GAMES.DAT: %s\r\n", exec);
}

// The program a command line starts: its first word.
std::string program_of(const char* exec)
{
    std::string s = exec;
    return s.substr(0, s.find_first_of(" \t"));
}

// Runs the game's command line.  Under the BBS's XTRN.DAT the game finds
// the node directory as the chat did; under another BBS's drop file the
// game gets that file's path as its last argument, as that BBS starts its
// doors (kept whole, blanks and all).
host::Result<int> run_game(const char* exec)
{
    const std::string drop = drop_file_argument();
    if (drop.empty()) return host::sys().run_command(exec);
    std::vector<std::string> words;
    const std::string line = exec;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t start = line.find_first_not_of(" \t", i);
        if (start == std::string::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        i = end;
    }
    if (words.empty()) return host::E_INVAL;
    const std::string program = words.front();
    words.erase(words.begin());
    words.push_back(drop);
    return host::sys().run_program(program, words);
}

}  // namespace

void load_games()
{
    if (!fexist(GAMES_DAT)) return;
    int h = nopen(GAMES_DAT, host::RD);
    if (h < 0) return;
    Stream in(h);
    for (int k = 0; k < MAX_GAMES && !in.eof(); ++k) {  // pairs beyond the table are ignored
        games_s& g = games[k];
        g = games_s{};
        in.gets(g.exec, sizeof g.exec);
        in.gets(g.display, sizeof g.display);
        truncsp(g.exec);
        truncsp(g.display);
        substitute_node(g.exec);
    }
}

int play_games()
{
    int home_drive = host::sys().getdrive();
    std::string home =
        std::string(1, static_cast<char>('A' + home_drive)) + ":\\" + host::sys().getcurdir(0).value_or("");
    int n = listed_games();
    show_menu(n);
    char sel[SELECTION_MAX + 1] = {};
    getstr(sel, SELECTION_MAX, KM_DIGITS);
    int number = std::atoi(sel);
    if (number < 1 || number > n) return 0;
    const games_s& g = games[number - 1];
    std::string dir = game_dir(g.exec);
    if (dir.empty()) {
        game_note("no drive and directory in the game's command line", "", host::OK, g.exec);
        tell_sysop(host::E_INVAL, home_drive);
        return 0;
    }
    (void)host::sys().setdrive((dir[0] & ~0x20) - 'A');  // a drive that cannot be set fails the chdir below
    if (host::Err e = host::sys().chdir(dir); e != host::OK) {
        game_note("cannot change to the game's directory", dir, e, g.exec);
        tell_sysop(e, home_drive);
        return 0;
    }
    // A disk too full for the GONE file leaves the caller where they were,
    // told to tell the sysop.
    if (host::Err e = away_for_game(); e != host::OK) {
        game_note("cannot create", gone_path(node_num), e, g.exec);
        (void)host::sys().chdir(home);  // the directory the chat was in a moment ago
        tell_sysop(e, home_drive);
        return 0;
    }
    announce(l[L_OFF_TO_PLAY], g.display);
    const host::Result<int> run = run_game(g.exec);
    back_from_game();
    // Back where the chat was before the game: both were the current ones
    // a moment ago, and the chat names its own files by full paths.
    (void)host::sys().setdrive(home_drive);
    (void)host::sys().chdir(home);
    if (!run) {
        game_note("cannot start the game", program_of(g.exec), run.err, g.exec);
        ask_for_sysop();
    }
    announce(l[L_BACK_FROM_PLAY], g.display);
    return 0;
}
