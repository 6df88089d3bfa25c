/*
 * Builds a small BBS on disk and sets the chat's global variables by hand, so that a test can call
 * the chat's functions directly. The constructor installs the fake host first, then writes the
 * node records, fills the globals and enters the home directory; the destructor takes this down
 * again. Host pointer, globals and current directory belong to the whole process, so two
 * environments must not be alive at once. The file helpers look at mrx_dir at the time of the
 * call, so they follow a change of channel.
 */
#include "tests/chat/chat_helper.h"

#include "bbs/name_dat.h"
#include "bbs/node_record.h"
#include "tests/support/kit_reset.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The door form and the chat's hooks, chosen before any test runs, as the
// door's main does first.
const bool kit_chosen = (door_kit({.cleanup = cleanup, .log_name = "murmurex"}), true);

// Ann, Bob, Cid, Dee, then the caller if not one of them.
std::vector<bbs::User> users_with(const char* caller)
{
    // A listed caller is not added twice, so the position in the list stays the user number: Cid
    // is 3, a new name becomes 5.
    std::vector<bbs::User> users = {{"Ann"}, {"Bob"}, {"Cid"}, {"Dee"}};
    bool listed = false;
    for (const bbs::User& u : users) listed = listed || u.name == caller;
    if (!listed) users.push_back({caller});
    return users;
}

std::string presence_text(const std::string& name, int level)
{
    return name + "\r\n" + std::to_string(level);
}

}  // namespace

ChatEnv::ChatEnv(int nodes, int node, const char* name, int level)
    : layout(users_with(name), std::vector<bbs::NodeConf>(static_cast<std::size_t>(nodes))), root(layout.root),
      home(layout.home), shared(layout.shared), users_(static_cast<int>(layout.users.size()))
{
    host::set_host(&fake);
    quaykit_reset();
    murmurex_reset();
    old_cwd_ = fs::current_path().string();

    fs::remove(home + "/MURMUREX.CFG");  // each test writes the configuration it needs
    // Nodes and users both count from 1; with the default four nodes, node 3 is in use by user 3,
    // Cid.
    for (int n = 1; n <= nodes; ++n) {
        bbs::Record rec;
        rec.status = NS_INUSE;
        rec.useron = static_cast<std::uint16_t>(n);
        layout.set_record(n, rec);
    }
    int number = 1;
    while (layout.users.at(static_cast<std::size_t>(number - 1)).name != name) ++number;

    std::snprintf(ctrl_dir, sizeof ctrl_dir, "%s\\", dos(layout.ctrl).c_str());
    std::snprintf(data_dir, sizeof data_dir, "%s\\", dos(layout.data).c_str());
    node_num = static_cast<std::uint8_t>(node);
    sys_nodes = static_cast<std::uint8_t>(nodes);
    std::snprintf(user_name, sizeof user_name, "%s", name);
    user_number = static_cast<std::uint16_t>(number);
    user_level = static_cast<std::uint8_t>(level);
    user_misc = UM_ANSI | UM_COLOR;
    user_rows = 0;  // no automatic pause within a test's output
    nodefile = nopen((std::string(ctrl_dir) + "NODE.DAB").c_str(), int{host::RDWR} | O_DENYNONE);

    std::snprintf(mrx_root, sizeof mrx_root, "%s\\", dos(shared).c_str());
    start_in(main_channel());
    if (host::sys().chdir(dos(home)) != host::OK) throw std::runtime_error("cannot enter " + home);
}

// The resets run while the fake host is still installed, and the pointer is cleared before the
// member it points to is destroyed. The error_code form keeps a failed change of directory from
// throwing out of the destructor.
ChatEnv::~ChatEnv()
{
    murmurex_reset();
    mxtest::reset_kit();
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    host::set_host(nullptr);
}

std::string ChatEnv::dos(const std::string& hostpath) const
{
    return *host::sys().dos_path(hostpath);
}
std::string ChatEnv::hostp(const std::string& dospath) const
{
    return *host::sys().host_path(dospath);
}

std::string ChatEnv::channel_dir() const
{
    return hostp(mrx_dir) + "/";
}

void ChatEnv::write_home(const std::string& name, const std::string& bytes) const
{
    layout.write_home(name, bytes);
}

std::string ChatEnv::dir_or_mrx(const std::string& dir) const
{
    return hostp(dir.empty() ? std::string(mrx_dir) : dir) + "/";
}

void ChatEnv::place_on(int node, const std::string& name, int level, const std::string& dir) const
{
    mxtest::write_file(dir_or_mrx(dir) + "ON." + std::to_string(node), presence_text(name, level));
}

void ChatEnv::place_gone(int node, const std::string& name, int level, const std::string& dir) const
{
    mxtest::write_file(dir_or_mrx(dir) + "GONE." + std::to_string(node), presence_text(name, level));
}

static std::string queue_file(int node)
{
    char name[16];
    std::snprintf(name, sizeof name, "N%03d.MRX", node);
    return name;
}

std::optional<std::string> ChatEnv::queue(int node, const std::string& dir) const
{
    return mxtest::read_file(dir_or_mrx(dir) + queue_file(node));
}

void ChatEnv::write_queue(int node, const std::string& bytes, const std::string& dir) const
{
    mxtest::write_file(dir_or_mrx(dir) + queue_file(node), bytes);
}

node_t ChatEnv::node_record(int n) const
{
    bbs::Record rec;
    // A record that cannot be read comes back zeroed, not as an error.
    if (!bbs::read_record(layout.ctrl + "/NODE.DAB", n, rec)) return node_t{};
    return rec.as<node_t>();
}

void ChatEnv::set_node_record(int n, const node_t& rec) const
{
    layout.set_record(n, bbs::Record::of(rec));
}

// The record goes to the end of the file, so the new user's number is the count after adding: 5
// for the first call in a default environment.
int ChatEnv::add_user(const std::string& name)
{
    const std::string rec = bbs::name_record(name, MAX_NAME);
    std::ofstream f(layout.data + "/USER/NAME.DAT", std::ios::binary | std::ios::app);
    f.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    layout.users.push_back({name});
    return ++users_;
}

std::string ChatEnv::take_out()
{
    return fake.take_out();
}

// The text passes through the same output buffer as the chat's own, so earlier output has to be
// taken first, as screen does, or it would come back in front of the rendering.
std::string ChatEnv::render(const std::string& text, std::uint8_t from)
{
    std::uint8_t keep = curatr;
    curatr = from;
    bputs(text.c_str());
    curatr = keep;
    return take_out();
}

std::string ChatEnv::take_stdout()
{
    std::string s = fake.std_out;
    fake.std_out.clear();
    return s;
}
