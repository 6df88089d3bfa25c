// mkbbs [--door32] DIR: lays out a demo BBS with three nodes in DIR (a
// directory that does not exist yet, or one that mkbbs made before) and
// prints, one line per node, the command that starts the chat on that node.
// Users Anna (a sysop), Boris and Carla are on nodes 1 to 3, in the chat;
// Derek is not on.  With --door32 the BBS is one of today's other programs:
// each node directory holds a door32.sys, which the command names, and
// there is no XTRN.DAT, NODE.DAB or NAME.DAT: the door keeps its own.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bbs/bbs.h"
#include "bbs/drop_files.h"

namespace fs = std::filesystem;

namespace {

const char MKBBS_MARKER[] = ".mkbbs";

const char DEMO_CHANNELS[] = "Main\r\nLounge\r\nGames\r\nHelp Desk";

bool prepare(const fs::path& dir)
{
    std::error_code ec;
    if (!fs::exists(dir, ec)) return true;
    if (!fs::exists(dir / MKBBS_MARKER, ec)) {
        std::fprintf(stderr, "mkbbs: %s exists and was not made by mkbbs; not touching it\n", dir.c_str());
        return false;
    }
    fs::remove_all(dir, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool door32 = argc == 3 && std::string(argv[1]) == "--door32";
    if (argc != 2 && !door32) {
        std::fprintf(stderr, "usage: mkbbs [--door32] DIR\n");
        return 2;
    }
    fs::path dir = fs::absolute(argv[argc - 1]).lexically_normal();
    if (!prepare(dir)) return 1;
    // Names of four letters and more: actions aimed at a shorter piece of
    // a name are taken for talk.
    std::vector<bbs::User> users = {{"Anna", 99, 'F'}, {"Boris", 20, 'M'}, {"Carla", 20, 'F'}, {"Derek", 20, 'M'}};
    std::vector<bbs::NodeConf> nodes(3);
    for (int i = 0; i < 3; ++i) {
        bbs::NodeConf& c = nodes[static_cast<std::size_t>(i)];
        c.user = i + 1;
        c.ansi = true;
        c.timeleft = 7200;
        c.rows = 24;  // the demo gives each node its pane's height
        c.action = 8;  // running external program 1 of the drop file: Murmurex
        c.aux = 1;
    }
    bbs::Bbs b(dir.string(), users, nodes);
    mxtest::write_file(b.root + "/" + MKBBS_MARKER, "made by mkbbs\n");
    b.write_home("CHANNELS.DAT", DEMO_CHANNELS);
    std::string actions = mxtest::read_file(std::string(MX_SOURCE_DIR) + "/dist/ACTIONS.LST").value_or("");
    if (!actions.empty()) b.write_home("ACTIONS.LST", actions);
    std::string program = std::string(MX_BIN_DIR) + "/murmurex";
    if (door32) {
        fs::remove_all(b.ctrl);
        fs::remove_all(b.data);
        for (int n = 1; n <= b.node_count(); ++n) {
            const bbs::User& u = b.user_on(n);
            bbs::DropCaller c;
            c.name = u.name;
            c.number = n;
            c.level = u.level;
            c.node = n;
            c.minutes = 120;
            c.ansi = true;
            fs::remove(b.node_dir(n) + "XTRN.DAT");
            mxtest::write_file(b.node_dir(n) + "door32.sys", bbs::crlf_lines(bbs::door32_lines(c)));
            std::printf("cd '%s' && '%s' '%sdoor32.sys'\n", b.home.c_str(), program.c_str(), b.node_dir(n).c_str());
        }
        return 0;
    }
    for (int n = 1; n <= b.node_count(); ++n)
        std::printf("cd '%s' && KBBSNODE='%s' '%s'\n", b.home.c_str(), b.node_dir(n).c_str(), program.c_str());
    return 0;
}
