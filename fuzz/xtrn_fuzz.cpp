// XTRN.DAT as the BBS might leave it, read by initdata from a node directory
// that also holds NODE.DAB and USER\NAME.DAT (a directory line ".\" names
// the node directory itself).  Whatever the lines hold, every session value
// stays within its buffer and the directories end in a backslash.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_env.h"
#include "sdk/quaykit.h"

namespace {

// strnlen stops at cap, so a buffer without a NUL fails the test instead of being read past its
// end. With cap 41 and longest 40, 41 non-zero bytes give n = 41 and false.
bool fits(const char* s, std::size_t cap, std::size_t longest)
{
    std::size_t n = strnlen(s, cap);
    return n < cap && n <= longest;
}

// An empty string fails: n > 0 is tested before s[n - 1] is read.
bool is_dir(const char* s)
{
    std::size_t n = strnlen(s, DIR_CAP);
    return n < DIR_CAP && n > 0 && s[n - 1] == '\\';
}

// total_xtrns keeps its value, so a loop over the entries has to test xtrn first. The null pointer
// also keeps a second call from freeing the list twice.
void free_xtrns()
{
    if (!xtrn) return;
    for (unsigned i = 0; i < total_xtrns; ++i) std::free(xtrn[i]);
    std::free(xtrn);
    xtrn = nullptr;
}

void make_node_files(const fuzz::Scratch& s)
{
    static bool made = false;
    if (made) return;
    made = true;
    std::string dab(4 * 15, '\0');
    fuzz::write_file(s.node + "/NODE.DAB", dab.data(), dab.size());
    std::filesystem::create_directory(s.node + "/USER");
    const char name[] = "Ann\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\r\n";
    // The size less one leaves the literal's closing NUL out of the file.
    fuzz::write_file(s.node + "/USER/NAME.DAT", name, sizeof name - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Scratch& s = fuzz::scratch();
    make_node_files(s);
    fuzz::begin();
    fuzz::write_file(s.node + "/XTRN.DAT", data, size);
    std::string nd = fuzz::dos(s.node, true);
    std::snprintf(node_dir, sizeof node_dir, "%s", nd.c_str());
    bool ended = false;
    try {
        initdata();
    } catch (const host::ExitEvent&) {
        ended = true;
    }
    // A run that ended early may have stopped before it opened the node file or set the
    // directories, so these two checks apply only to a full return. The length checks below hold
    // either way.
    if (!ended) {
        fuzz::check(nodefile >= 0);
        for (const char* d : {ctrl_dir, data_dir, exec_dir, text_dir, temp_dir}) fuzz::check(is_dir(d));
    }
    fuzz::check(fits(user_name, sizeof user_name, MAX_NAME));
    fuzz::check(fits(user_realname, sizeof user_realname, 25));
    // The loop sees plain pointers, for which sizeof would give the pointer's size, so the
    // capacities are written out as numbers here and in the loops below.
    for (const char* t : {sys_name, sys_op, sys_guru}) fuzz::check(fits(t, 41, 40));
    fuzz::check(fits(sys_id, sizeof sys_id, 8));
    fuzz::check(fits(user_phone, sizeof user_phone, 12));
    fuzz::check(fits(user_birth, sizeof user_birth, 8));
    for (const char* t : {user_address, user_location}) fuzz::check(fits(t, 31, 30));
    fuzz::check(fits(user_zipcode, sizeof user_zipcode, 10));
    for (const char* t : {user_flags1, user_flags2, user_flags3, user_flags4, user_exempt, user_rest})
        fuzz::check(fits(t, 27, 26));
    for (const char* t : {mdm_init, mdm_spec, mdm_term, mdm_dial, mdm_offh, mdm_answ}) fuzz::check(fits(t, 64, 63));
    for (unsigned i = 0; xtrn && i < total_xtrns; ++i) fuzz::check(std::strlen(xtrn[i]) <= 80);
    free_xtrns();
    fuzz::end();
    return 0;
}
