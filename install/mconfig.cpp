// MCONFIG: the sysop's editor of MURMUREX.CFG in the current directory.  It
// shows the settings, lets the sysop change the BBS name, the sysop name and
// the directory of the shared temporary files, and writes the file in the
// form the installer gives it.
#include <cstdio>
#include <cstring>
#include <string>

#include "install/install.h"
#include "sdk/console/console.h"

namespace {

const char* const CFG_PATH = "MURMUREX.CFG";

void show_setting(char key, const char* label, const std::string& value)
{
    console_color(CYAN);
    console_putn(&key, 1);
    say(GREY, label);
    say(WHITE, value.c_str());
    console_crlf();
}

void show(const CfgFile& cfg)
{
    console_crlf();
    say(YELLOW, "Murmurex Configuration\r\n\r\n");
    show_setting('1', ") BBS name            : ", cfg.bbs);
    show_setting('2', ") SysOp name          : ", cfg.sysop);
    show_setting('3', ") Temporary directory : ", cfg.tempdir);
    console_crlf();
    say(CYAN, "S");
    say(GREY, ") Save and quit   ");
    say(CYAN, "Q");
    say(GREY, ") Quit without saving\r\n\r\n");
    say(YELLOW, "Selection: ");
}

enum class Kind { Name, Directory };

// Edits a value in place: Enter takes what the line holds, an empty line or
// Ctrl-C keeps the old value.  A directory is upper-cased and gets its final
// backslash.
void edit(const char* text, std::string* value, Kind kind)
{
    const bool dir = kind == Kind::Directory;
    const int maxlen = dir ? TEMP_DIR_MAX : NAME_MAX;
    char buf[TEMP_DIR_MAX + 2];
    std::snprintf(buf, static_cast<std::size_t>(maxlen) + 1, "%s", value->c_str());
    prompt(text);
    if (getstr(buf, maxlen, (dir ? KM_TOUPPER : 0) | KM_EDIT | KM_YIELD) == 0 || !buf[0]) return;
    std::string answer = buf;
    if (dir) {
        // A relative directory is taken below this one, the chat's home.
        std::string home = host::sys().fullpath(".").value;
        if (!home.empty() && home.back() != '\\') home += '\\';
        answer = full_dir(answer, home);
        if (const char* why = temp_dir_refusal(answer.c_str())) {
            say(RED, why);
            return;
        }
        if (answer.back() == '/') answer.pop_back();
        if (answer.back() != '\\') answer += '\\';
    }
    *value = answer;
}

bool save(const CfgFile& cfg, const std::string& saved_tempdir)
{
    if (cfg.bbs.empty() || cfg.sysop.empty() || cfg.tempdir.empty()) {
        say(RED, "\r\nEvery setting needs a value before MURMUREX.CFG can be saved.\r\n");
        return false;
    }
    host::Err err;
    WriteResult r = write_file(CFG_PATH, cfg_bytes(cfg), &err);
    if (r != WriteResult::Ok) {
        const char* text =
            r == WriteResult::CannotOpen ? "Cannot open MURMUREX.CFG.\n" : "Cannot write MURMUREX.CFG.\n";
        console_error(text);
        console_perror(err);
        host::sys().exit(1);
    }
    say(CYAN, "\r\nMURMUREX.CFG saved.\r\n");
    if (cfg.tempdir != saved_tempdir) make_shared_dir(cfg.tempdir);
    return true;
}

}  // namespace

int mconfig_main()
{
    abort_question = "Quit MCONFIG without saving";
    user_misc |= UM_ANSI | UM_COLOR;
    choose_console_charset();
    console_clear();
    CfgFile cfg;
    // MCONFIG makes the shared directory when it changes it to a missing one.
    std::string saved_tempdir;
    if (!read_cfg(CFG_PATH, &cfg))  // cfg keeps its defaults
        say(CYAN, "MURMUREX.CFG not found here: saving creates it.\r\n");
    if (cfg.reserved.empty()) cfg.reserved = '0';
    saved_tempdir = cfg.tempdir;
    for (;;) {
        show(cfg);
        char keys[] = "123SQ";
        switch (getkeys(keys, 0)) {
        case '1': edit("Enter BBS name\r\n", &cfg.bbs, Kind::Name); break;
        case '2': edit("Enter SysOp Name\r\n", &cfg.sysop, Kind::Name); break;
        case '3': edit("Enter temporary directory\r\n(Ex: E:\\TMP)\r\n", &cfg.tempdir, Kind::Directory); break;
        case 'S':
            if (save(cfg, saved_tempdir)) return 0;
            break;
        default: return 0;
        }
    }
}
