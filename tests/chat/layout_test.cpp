// The names below the shared directory read back: which node's ON, GONE or
// queue file a name is, for the start-up's clean-up, the listings of a
// channel and the removal of a gone node's files alike.
#include <gtest/gtest.h>

#include <string>

#include "tests/chat/chat_helper.h"

namespace {

TEST(NodeFileNames, OnlyTheNamesTheChatWritesAreANodes)
{
    ChatEnv env(12, 1, "Ann");
    struct Case {
        const char* name;
        NodeFile::Kind kind;
        int node;
    };
    const Case cases[] = {
        {"ON.3", NodeFile::On, 3},
        {"on.12", NodeFile::On, 12},  // any case, as DOS names go
        {"GONE.7", NodeFile::Gone, 7},
        {"Gone.1", NodeFile::Gone, 1},
        {"N007.MRX", NodeFile::Queue, 7},
        {"n012.mrx", NodeFile::Queue, 12},
        // Another spelling of a number is no node's name: node 3 writes,
        // reads and removes ON.3, never ON.03.
        {"ON.03", NodeFile::None, 0},
        {"GONE.007", NodeFile::None, 0},
        {"N7.MRX", NodeFile::None, 0},
        {"N0007.MRX", NodeFile::None, 0},
        {"ON.+3", NodeFile::None, 0},
        {"ON. 3", NodeFile::None, 0},
        {"ON.3x", NodeFile::None, 0},
        {"ON.", NodeFile::None, 0},
        {"N.MRX", NodeFile::None, 0},
        {"N007.MRX.BAK", NodeFile::None, 0},
        // Numbers that are no node of this BBS.
        {"ON.0", NodeFile::None, 0},
        {"N000.MRX", NodeFile::None, 0},
        {"ON.13", NodeFile::None, 0},
        {"N013.MRX", NodeFile::None, 0},
        {"ON.99999999999", NodeFile::None, 0},
        {"TOPIC.TXT", NodeFile::None, 0},
        {"ONE.3", NodeFile::None, 0},
    };
    for (const Case& c : cases) {
        const NodeFile f = node_file(c.name);
        EXPECT_EQ(f.kind, c.kind) << c.name;
        EXPECT_EQ(f.node, c.node) << c.name;
    }
}

TEST(ChannelDirectoryNames, PublicAndPrivateInAnyCase)
{
    for (const char* name : {"1CHAN", "12chan", "3Chan", "12", "7"}) EXPECT_TRUE(is_channel_dir_name(name)) << name;
    for (const char* name : {"CHAN", "1CHANX", "A12", "1 CHAN", "12.MRX", ""})
        EXPECT_FALSE(is_channel_dir_name(name)) << name;
}

}  // namespace
