// How long the shared directory (line 4 of MURMUREX.CFG) may be.  The chat
// builds the path of this node's ON file below it, in its deepest channel,
// in ONFILE_CAP bytes; the installer and MCONFIG refuse a longer directory
// before the chat has to.
#pragma once

constexpr int ONFILE_CAP = 81;
// The longest name a channel adds under the shared directory, with this
// node's ON file in it: a private channel (a user number) or a public one.
constexpr int LONGEST_CHANNEL_TAIL = sizeof("nnnnnCHAN\\ON.255") - 1;
// The longest shared directory, its final backslash included.
constexpr int SHARED_DIR_MAX = ONFILE_CAP - 1 - LONGEST_CHANNEL_TAIL;

static_assert(SHARED_DIR_MAX == 64, "SYSOP.DOC gives the limit as 64 characters");
