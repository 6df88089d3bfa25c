// The files the installer and MCONFIG write for the chat: MURMUREX.CFG and
// GAMES.DAT, as text with CR LF line ends.
#include "install/install.h"
#include "sdk/quaykit.h"

namespace {

constexpr int CFG_LINES = 4;
constexpr int LINE_CAP = 256;

}  // namespace

std::string cfg_bytes(const CfgFile& cfg)
{
    return cfg.sysop + "\r\n" + cfg.bbs + "\r\n" + cfg.reserved + "\r\n" + cfg.tempdir;
}

std::string games_bytes(const std::string& kbj_exe, const std::string& rpoker_exe)
{
    return kbj_exe + "\r\nKelvane BlackJack!\r\n" + rpoker_exe + "\r\nRealm Poker\r\n";
}

bool read_cfg(const std::string& path, CfgFile* cfg)
{
    int h = nopen(path.c_str(), host::RD);
    if (h < 0) return false;
    Stream in(h, true);
    std::string* lines[CFG_LINES] = {&cfg->sysop, &cfg->bbs, &cfg->reserved, &cfg->tempdir};
    for (std::string* line : lines) {
        char buf[LINE_CAP] = "";
        if (!in.gets(buf, sizeof buf)) {
            line->clear();
            continue;
        }
        truncsp(buf);
        *line = buf;
    }
    return true;
}

// The bytes go to a new file beside the old one, which takes the old one's
// place only once it is complete: an earlier file is never left half
// overwritten, whatever happens meanwhile.
WriteResult write_file(const std::string& path, const std::string& bytes, host::Err* err)
{
    host::Host& h = host::sys();
    *err = host::OK;
    auto old = h.stat(path);
    if (old && (old->is_dir || old->readonly)) {
        *err = host::E_ACCES;
        return WriteResult::CannotOpen;
    }
    const std::string fresh = path + ".NEW";
    const host::Result<int> f = h.open(fresh, host::WR | host::CREAT | host::TRUNC, host::Share::Compat);
    if (!f) {
        *err = f.err;
        return WriteResult::CannotOpen;
    }
    const host::Result<long> wrote = h.write(*f, bytes.data(), bytes.size());
    const host::Err closed = h.close(*f);
    if (wrote && *wrote == static_cast<long>(bytes.size()) && closed == host::OK) {
        host::Err e = h.replace(fresh, path);
        if (e == host::OK) return WriteResult::Ok;
        *err = e;
    }
    if (*err == host::OK) *err = !wrote ? wrote.err : closed != host::OK ? closed : host::E_NOSPC;
    (void)h.remove(fresh);  // the failure is reported; the copy beside the file is written over next time
    return WriteResult::CannotWrite;
}
