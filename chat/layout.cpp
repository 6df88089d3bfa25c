// The shared directory's layout: the name of every file and directory below
// it, built here and read back here, so that the copies of every node, and
// each copy's clean-ups and listings, agree on what a name stands for.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

constexpr std::size_t NODE_DIGITS_MAX = 5;  // beyond any node number

bool all_digits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
}

// The name a node's file of this kind has.
std::string name_of(NodeFile::Kind kind, int node)
{
    switch (kind) {
    case NodeFile::On: return on_name(node);
    case NodeFile::Gone: return gone_name(node);
    case NodeFile::Queue: return queue_name(node);
    case NodeFile::None: break;
    }
    return std::string();
}

}  // namespace

char mrx_root[PATH_CAP];

const char TOPIC_TXT[] = "TOPIC.TXT";
const char ON_FILES[] = "ON.*";
const char GONE_FILES[] = "GONE.*";
const char QUEUE_FILES[] = "N*.MRX";

std::string on_name(int node)
{
    char name[24];
    std::snprintf(name, sizeof name, "ON.%i", node);
    return name;
}

std::string gone_name(int node)
{
    char name[24];
    std::snprintf(name, sizeof name, "GONE.%i", node);
    return name;
}

std::string queue_name(int node)
{
    char name[16];
    std::snprintf(name, sizeof name, "N%3.3u.MRX", static_cast<unsigned>(node));
    return name;
}

NodeFile node_file(const std::string& name)
{
    struct Form {
        NodeFile::Kind kind;
        const char* head;
        const char* tail;
    };
    static const Form forms[] = {
        {NodeFile::On, "ON.", ""}, {NodeFile::Gone, "GONE.", ""}, {NodeFile::Queue, "N", ".MRX"}};
    for (const Form& f : forms) {
        const std::size_t head = std::strlen(f.head), tail = std::strlen(f.tail);
        if (name.size() <= head + tail || !eq_nocase_n(name.c_str(), f.head, head) ||
            !eq_nocase(name.c_str() + name.size() - tail, f.tail))
            continue;
        const std::string digits = name.substr(head, name.size() - head - tail);
        if (digits.size() > NODE_DIGITS_MAX || !all_digits(digits)) continue;
        const int node = std::stoi(digits);
        // Only the name as the chat writes it: ON.03 and N7.MRX are nobody's.
        if (node < 1 || node > sys_nodes || !eq_nocase(name.c_str(), name_of(f.kind, node).c_str())) continue;
        return {f.kind, node};
    }
    return {};
}

std::string public_dir(int i)
{
    return std::string(mrx_root) + std::to_string(i) + "CHAN";
}

std::string private_dir(unsigned user)
{
    return std::string(mrx_root) + std::to_string(user);
}

bool is_channel_dir_name(const std::string& name)
{
    std::size_t digits = 0;
    while (digits < name.size() && is_digit(name[digits])) ++digits;
    if (digits == 0) return false;
    return digits == name.size() || (name.size() == digits + 4 && eq_nocase(name.c_str() + digits, "CHAN"));
}

std::vector<std::string> channel_dirs()
{
    // The directories are what a listing of everything finds beyond a
    // listing of the files: two readings of the shared directory, not a
    // look-up of each name.
    const std::string root = mrx_root;
    std::vector<std::string> files = host::sys().find(root + "*").value_or({});
    std::sort(files.begin(), files.end());
    std::vector<std::string> dirs{root};
    for (const std::string& name : host::sys().find(root + "*", true).value_or({}))
        if (is_channel_dir_name(name) && !std::binary_search(files.begin(), files.end(), name))
            dirs.push_back(root + name + "\\");
    return dirs;
}

bool is_private_dir(const std::string& dir)
{
    return dir.size() >= 2 && dir.back() == '\\' && marks_private_channel(dir);
}

unsigned private_dir_owner(const std::string& dir)
{
    if (!is_private_dir(dir)) return 0;
    const std::size_t start = dir.find_last_of('\\', dir.size() - 2) + 1;  // npos + 1: from the start
    return static_cast<unsigned>(std::strtoul(dir.c_str() + start, nullptr, 10));
}

bool is_directory(const std::string& dir)
{
    auto fi = host::sys().stat(dir);
    return fi && fi->is_dir;
}

void hold_shared_dir()
{
    host::sys().guard_directory(mrx_root);
}
