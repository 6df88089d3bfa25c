/*
 * Builds the callers, node settings and expected screen bytes for the scenario tests, and tallies
 * chat lines found in captured output. Starting nodes ties these together: each new node must show
 * the greeting for those already present, and each earlier node must then show the arrival. The
 * same line format is used for composing typed lines and for parsing them back, so the two must
 * change together.
 */
#include "tests/e2e/scenario_helper.h"

#include <cstdio>

namespace scenario {

std::vector<bbs::User> callers()
{
    return {{"Ann", 20, 'F'}, {"Bob", 20, 'M'}, {"Cid", 90, 'M'}, {"Dee", 20, 'F'}};
}

std::vector<bbs::NodeConf> plain_nodes(int count)
{
    std::vector<bbs::NodeConf> nodes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) nodes[static_cast<std::size_t>(i)].user = i + 1;
    return nodes;
}

std::vector<bbs::User> numbered_users(int count)
{
    std::vector<bbs::User> users;
    for (int n = 1; n <= count; ++n) users.push_back({"User" + std::to_string(n), 20, 'M'});
    return users;
}

std::vector<bbs::NodeConf> unpaused_nodes(int count)
{
    std::vector<bbs::NodeConf> nodes = plain_nodes(count);
    for (bbs::NodeConf& n : nodes) n.rows = 0;
    return nodes;
}

std::string greeting(const std::string& company)
{
    return "\x0c"
           "Murmurex v1.4 written using Quaykit v2.41.\r\n"
           "\r\n"
           "Welcome to Murmurex!\r\n" +
        std::string(20, '\xC4') +
        "\r\n"
        "You are in the Main public channel.\r\n"
        "There is no topic for this room yet.\r\n" +
        company + "Type \"?\" if you need help.\r\n:";
}

std::string company(const std::vector<std::string>& names)
{
    if (names.empty()) return "You are currently alone.\r\n";
    if (names.size() == 1) return names[0] + " is here with you.\r\n";
    std::string s = names[0];
    // Stops before the last name, which is joined by "and": three names give "Ann, Bob and Cid are
    // here with you."
    for (std::size_t i = 1; i + 1 < names.size(); ++i) s += ", " + names[i];
    return s + " and " + names.back() + " are here with you.\r\n";
}

std::vector<std::unique_ptr<bbs::Node>> start_nodes(bbs::Bbs& b, int count)
{
    std::vector<std::unique_ptr<bbs::Node>> nodes;
    std::vector<std::string> present;
    for (int n = 1; n <= count; ++n) {
        nodes.push_back(std::make_unique<bbs::Node>(b, n));
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value; a failed greeting doesn't stop the loop.
        EXPECT_TRUE(nodes.back()->next_is(greeting(company(present))));
        const std::string& name = b.user_on(n).name;
        for (int k = 0; k + 1 < n; ++k)
            EXPECT_TRUE(nodes[static_cast<std::size_t>(k)]->next_is(delivered(name + " has entered.\r\n")));
        // Added only after the greeting check, so a node's own name isn't expected in its company.
        present.push_back(name);
    }
    return nodes;
}

std::string delivered(const std::string& text)
{
    return "\r\n" + text + ":";
}

std::string line_of(int sender, int k)
{
    char s[32];
    std::snprintf(s, sizeof s, "s%d l%d", sender, k);
    return s;
}

std::string shown(int sender, int k)
{
    return "From User" + std::to_string(sender) + ": " + line_of(sender, k) + "\r\n";
}

Received read_lines(const std::string& out, int senders)
{
    Received r;
    // One slot more than senders, so a sender's number is its index; 0 means nothing seen yet.
    r.last.assign(static_cast<std::size_t>(senders) + 1, 0);
    const std::string lead = "From User";
    for (std::size_t at = out.find(lead); at != std::string::npos; at = out.find(lead, at + 1)) {
        int s = 0, s2 = 0, k = 0, used = 0;
        // %n isn't counted in the result of 3; it gives the offset where CR LF must follow, so
        // "l2" cut from "l25" counts as broken.
        if (std::sscanf(out.c_str() + at + lead.size(), "%d: s%d l%d%n", &s, &s2, &k, &used) != 3 || s != s2 || s < 1 ||
            s > senders || out.compare(at + lead.size() + static_cast<std::size_t>(used), 2, "\r\n") != 0) {
            ++r.broken;
            continue;
        }
        ++r.count;
        int& last = r.last[static_cast<std::size_t>(s)];
        // Only an immediate repeat is a duplicate: 1, 2, 1 counts the second 1 as out of order.
        if (k == last)
            ++r.duplicated;
        else if (k != last + 1)
            ++r.out_of_order;
        last = k;
    }
    return r;
}

}  // namespace scenario
