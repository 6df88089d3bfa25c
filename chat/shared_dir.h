// What the chat asks of its shared directory (line 4 of MURMUREX.CFG), which
// the installer and MCONFIG check before the chat has to: how long it may be
// (the chat builds the path of this node's ON file below it, in its deepest
// channel, in ONFILE_CAP bytes), and the private-channel rule, by which its
// last name must not end in a digit.
#pragma once

#include <string_view>

constexpr int ONFILE_CAP = 81;
// The longest name a channel adds under the shared directory, with this
// node's ON file in it: a private channel (a user number) or a public one.
constexpr int LONGEST_CHANNEL_TAIL = sizeof("nnnnnCHAN\\ON.255") - 1;
// The longest shared directory, its final backslash included.
constexpr int SHARED_DIR_MAX = ONFILE_CAP - 1 - LONGEST_CHANNEL_TAIL;

static_assert(SHARED_DIR_MAX == 64, "SYSOP.DOC gives the limit as 64 characters");

// The private-channel rule: a channel directory whose last name ends in a
// digit is a private channel, and that name is its owner's user number
// (C:\CHAT\12\ belongs to user 12).  So the shared directory's own last
// name must not end in one.  The directory with or without its final
// separator.
constexpr bool marks_private_channel(std::string_view dir)
{
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
    return !dir.empty() && dir.back() >= '0' && dir.back() <= '9';
}
