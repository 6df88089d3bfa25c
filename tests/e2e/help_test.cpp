// The help screens of "?" as a caller without ANSI sees them: the built-in
// one, which waits for a key between its two blocks, and a sysop's file.
#include <gtest/gtest.h>

#include "tests/e2e/scenario_helper.h"

using scenario::callers;
using scenario::plain_nodes;

// Walks through the built-in help as one exchange: command, first block, key, second block,
// prompt. No help file is written to the home directory here, unlike in the test below.
TEST(Help, BuiltInPausesBetweenItsBlocks)
{
    bbs::Bbs b(callers(), plain_nodes(1));
    auto n = scenario::start_nodes(b, 1);
    bbs::Node& ann = *n[0];
    ann.type("?\r");
    // The rule under each heading is as long as the heading: "Murmurex Commands" has 17
    // characters, and the second block's heading has 42. A reworded heading needs its count
    // changed too.
    EXPECT_TRUE(ann.next_is("?\r\n"
                            "Murmurex Commands\r\n" +
                            std::string(17, '\xC4') +
                            "\r\n\r\n"
                            "[W] Who's Online\r\n"
                            "[P] Page Someone\r\n"
                            "[A] Actions - List And Help\r\n"
                            "[G] Games!\r\n"
                            "[J] Join A Public Channel.\r\n"
                            "    Type 'J <username>' to join someone's PRIVATE channel.\r\n"
                            "    Note: The user must be in Murmurex to join their channel!\r\n"
                            "[T] Topic - Change Channel Topic.\r\n"
                            "[X] Exit\r\n"
                            "\r\n"
                            "[Hit a key] "));
    // Nothing of the second block may be sent before a key arrives.
    EXPECT_EQ(ann.pending(), "");  // waiting for the key
    ann.type(" ");
    std::string erase;
    // "[Hit a key] " is 12 characters with its trailing space, so 12 times back, blank, back wipes
    // the prompt. The space typed as the key is not echoed, so the erasure comes first.
    for (int i = 0; i < 12; ++i) erase += "\b \b";
    EXPECT_TRUE(ann.next_is(erase + "Other cool things you can do with Murmurex\r\n" + std::string(42, '\xC4') +
                            "\r\n\r\n"
                            "To direct a message to someone use the \">\" character.\r\n"
                            "For example, to direct a message to Oriander, type:\r\n"
                            ">ori What's Up?\r\n"
                            "To whisper (send private message) to someone use the \"/\" character.\r\n"
                            "For example, to whisper to Oriander, type:\r\n"
                            "/ori What's Up?\r\n"
                            "\r\n"
                            "REMEMBER! You ONLY need to use FIRST THREE letters of someone's handle\r\n"
                            "when used with commands like \"J\", \">\", etc...  This makes things a lot easier!\r\n"
                            "Try it!\r\n:"));
}

TEST(Help, SysopsFileReplacesTheBuiltInScreen)
{
    bbs::Bbs b(callers(), plain_nodes(1));
    // Each \1 and the letter after it must vanish for this caller, so "\1hx\1n" is shown as plain
    // "x".
    b.write_home("HELP.ASC", "\1h\1cOur help\1n: type \1h>\1n, \1h/\1n or \1hx\1n.\r\n");
    // Both files exist, so the exact match below also proves that the ANSI one is not picked.
    b.write_home("HELP.ANS", "\x1b[2J only for ANSI callers\r\n");
    auto n = scenario::start_nodes(b, 1);
    n[0]->type("?\r");
    // The sysop's text follows an empty line and runs straight to the ":" prompt, with no key to
    // hit.
    EXPECT_TRUE(n[0]->next_is("?\r\n\r\nOur help: type >, / or x.\r\n:"));
}
