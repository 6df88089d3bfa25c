// What the fuzz targets share: a scratch BBS tree under /tmp made once per
// process (removed when it ends), a fresh fake host for every input (virtual
// clock, captured output, only the keys the target types), and the reset of
// the kit's and the chat's state between inputs.
//
//   <root>/node/   a node directory        <root>/home/    the chat's home directory,
//   <root>/shared/ the shared directory                    the current directory
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fake_host.h"

namespace fuzz {

struct Scratch {
    std::string root, node, home, shared;  // host paths, no final '/'
};

// The tree, made on the first call.
const Scratch& scratch();

// Starts one input: state reset, a new fake host installed, the home
// directory current.  The fake advances its clock by `ms_per_poll` on every
// key poll, so that a wait for keys that never come ends (inactivity) after
// a bounded number of polls.
host::FakeHost& begin(unsigned ms_per_poll = 1000);
// Ends the input: the fake host removed, state reset.
void end();

// A host file with exactly these bytes.
void write_file(const std::string& hostpath, const void* data, std::size_t n);
std::string read_file(const std::string& hostpath);

// The DOS form of a host path, with a final backslash when `dir`.
std::string dos(const std::string& hostpath, bool dir = false);

// Stops the run as a finding when `ok` is false.
inline void check(bool ok)
{
    if (!ok) __builtin_trap();
}

}  // namespace fuzz
