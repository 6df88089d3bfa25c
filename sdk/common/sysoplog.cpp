// Lines for the sysop on standard output: what failed, where (in the
// program's form of the path and the host's), and why.  The caller's own
// failure texts stay as they are; these lines go beside them, into the
// BBS's log or the sysop's terminal.
#include <string>

#include "platform/host.h"
#include "sdk/common/internal.h"

const char* sysop_log_name = "murmurex";

std::string sysop_path(const std::string& path)
{
    auto hp = host::sys().host_path(path);
    if (!hp || hp->empty() || *hp == path) return path;
    return path + " (" + *hp + ")";
}

void sysop_note(const char* what, const std::string& path, int err)
{
    std::string line = std::string(sysop_log_name) + ": " + what;
    if (!path.empty()) line += ' ' + sysop_path(path);
    if (err != host::OK) line += std::string(": ") + host::strerr(static_cast<host::Err>(err));
    line += "\r\n";
    host::sys().stdout_write(line.data(), line.size());
}
