// Shared pieces of the scenario tests: a BBS of a few callers without ANSI
// and the exact bytes such a caller is shown on arrival.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/node_process.h"

namespace scenario {

// Users Ann, Bob, Cid, Dee (numbers 1 to 4); Cid is a sysop.  Node n is
// used by user n; nobody has ANSI.
std::vector<bbs::User> callers();
std::vector<bbs::NodeConf> plain_nodes(int count);
// Many callers: User1, User2, ... on nodes 1, 2, ..., nobody with ANSI and no
// screen pauses (lines pour in).
std::vector<bbs::User> numbered_users(int count);
std::vector<bbs::NodeConf> unpaused_nodes(int count);

// What a caller without ANSI sees from the start of the program to the first
// prompt: `company` is the sentence about the others ("You are currently
// alone.\r\n" or "Ann is here with you.\r\n").
std::string greeting(const std::string& company);
// The sentence about the users already present, named in node order.
std::string company(const std::vector<std::string>& names);

// Starts nodes 1..count one after the other; each is through its greeting
// and every earlier node has shown its arrival before the next starts.  All
// marks are at the end of what arrived.
std::vector<std::unique_ptr<bbs::Node>> start_nodes(bbs::Bbs& b, int count);

// How a queued text appears at a receiver without ANSI: a line
// break, the text, and the prompt again.
std::string delivered(const std::string& text);

// Lines typed by callers named User1, User2, ...: sender S's line K is
// "sS lK"; a receiver without ANSI shows it as "From UserS: sS lK" CR LF.
std::string line_of(int sender, int k);
std::string shown(int sender, int k);
// What a receiver's screen holds of such lines from senders 1..senders: per
// sender the last line number seen, and how many lines came, came twice,
// came out of their sender's order or came broken.
struct Received {
    std::vector<int> last;
    long count = 0, duplicated = 0, out_of_order = 0, broken = 0;
};
Received read_lines(const std::string& out, int senders);

}  // namespace scenario
