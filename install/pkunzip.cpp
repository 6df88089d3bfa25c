// The extractor that the installer starts as PKUNZIP.EXE: unpacks an archive
// into a directory (or the current one) with Debian's unzip, overwriting
// without asking.  Paths are DOS or host paths, mapped by the host layer.
//
//   PKUNZIP.EXE archive [directory]
#include <string>
#include <vector>

#include "platform/host.h"

namespace {

void report(const std::string& text)
{
    host::sys().caller_write(text.data(), text.size());
}

// The host path of an argument; empty (with a report) when it has none.
std::string mapped(const char* arg)
{
    auto hp = host::sys().host_path(arg);
    if (!hp || hp->empty()) report(std::string("PKUNZIP: no drive for ") + arg + "\n");
    return hp.value_or("");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        report("Usage: PKUNZIP.EXE archive [directory]\n");
        return 1;
    }
    std::string archive = mapped(argv[1]);
    if (archive.empty()) return 1;
    auto fi = host::sys().stat(argv[1]);
    if (!fi || fi->is_dir) {
        report(std::string("PKUNZIP: archive ") + argv[1] + " not found\n");
        return 1;
    }
    std::string dir = mapped(argc == 3 ? argv[2] : ".");
    if (dir.empty()) return 1;
    const host::Result<int> run = host::sys().run_program("unzip", {"-o", "-qq", archive, "-d", dir});
    if (!run) {
        report("PKUNZIP: cannot start unzip (Debian's package unzip)\n");
        return 1;
    }
    const int status = *run;
    if (status != 0) {
        report("PKUNZIP: unzip could not unpack " + archive + " into " + dir + " (exit status " +
               std::to_string(status) + ")\n");
        return 1;
    }
    return 0;
}
