/*
 * Surrounds each fuzz input with a fresh fake host and reset kit and chat state. begin installs
 * the host first, since its change of directory goes through it, and end drops the host last. The
 * scratch tree is shared by all inputs, so a file stays on disk until it is overwritten or
 * removed.
 */
#include "fuzz/fuzz_env.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "chat/murmurex.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

std::unique_ptr<host::FakeHost> current;

void remove_scratch()
{
    // With an error code, a failed removal is ignored; an exception leaving an exit handler would
    // terminate the process.
    std::error_code ec;
    fs::remove_all(scratch().root, ec);
}

Scratch make_scratch()
{
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/mxfuzzXXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    Scratch s{tmpl, std::string(tmpl) + "/node", std::string(tmpl) + "/home", std::string(tmpl) + "/shared"};
    for (const std::string& d : {s.node, s.home, s.shared}) fs::create_directory(d);
    return s;
}

}  // namespace

const Scratch& scratch()
{
    static const Scratch s = make_scratch();
    // Registered after s is built, so the handler runs before s is destroyed and can still read
    // its root.
    static const bool registered = std::atexit(remove_scratch) == 0;
    (void)registered;
    return s;
}

host::FakeHost& begin(unsigned ms_per_poll)
{
    const Scratch& s = scratch();
    current = std::make_unique<host::FakeHost>();
    host::FakeHost* fake = current.get();
    fake->on_poll = [fake, ms_per_poll] { fake->advance(ms_per_poll); };
    door_kit({.cleanup = cleanup, .log_name = "murmurex"});
    quaykit_reset();
    murmurex_reset();
    // Every input runs in the chat's home directory; without it no run means anything.
    if (host::sys().chdir(dos(s.home)) != host::OK) throw std::runtime_error("cannot change to " + s.home);
    return *fake;
}

void end()
{
    murmurex_reset();
    if (nodefile >= 0) nclose(nodefile);
    quaykit_reset();
    current.reset();
}

void write_file(const std::string& hostpath, const void* data, std::size_t n)
{
    std::ofstream f(hostpath, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!f) throw std::runtime_error("cannot write " + hostpath);
}

std::string read_file(const std::string& hostpath)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(hostpath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string dos(const std::string& hostpath, bool dir)
{
    std::string d = *host::sys().dos_path(hostpath);
    if (dir && (d.empty() || d.back() != '\\')) d += '\\';
    return d;
}

}  // namespace fuzz
