// ACTIONS.LST: five-line records, their limits, the counting rule at the end
// of the file, and texts whose conversions do not fit their names.
#include <gtest/gtest.h>

#include <string>

#include "tests/chat/chat_helper.h"
#include "tests/support/case_name.h"

namespace {

// The example record, in file order: word, response, others, all, reciever.
std::string hf_record(const char* eol = "\r\n", bool last_eol = true)
{
    // The line end goes between the five lines and, with last_eol false, not after the fifth, so
    // the last line then ends at the end of the file.
    std::string e = eol;
    return "HF" + e + "You give a high five!" + e + "%s gives %s a high five!" + e + "%s gives everybody a high five!" +
        e + "%s gives you a high five!" + (last_eol ? e : "");
}

class Actions : public ::testing::Test {
protected:
    // Built anew for each test; its constructor and destructor both call murmurex_reset, so no
    // test sees the table another one loaded.
    ChatEnv env;
};

TEST_F(Actions, ExampleRecord)
{
    env.write_home("ACTIONS.LST", hf_record());
    get_actions();
    ASSERT_EQ(num_of_actions, 1);
    EXPECT_EQ(actions_on, 1);
    const actions& a = *action[0];
    EXPECT_STREQ(a.action_word, "HF");
    EXPECT_STREQ(a.response, "You give a high five!");
    EXPECT_STREQ(a.others, "%s gives %s a high five!");
    EXPECT_STREQ(a.all, "%s gives everybody a high five!");
    EXPECT_STREQ(a.reciever, "%s gives you a high five!");
    // A literal flag marks a text that is shown as it stands instead of being used as a format.
    // Here the texts take two names, one and one, so no flag may be set.
    EXPECT_FALSE(a.all_literal || a.others_literal || a.reciever_literal);
    EXPECT_EQ(action[1], nullptr);  // the entry of the read that met the end is not kept
    EXPECT_EQ(env.take_stdout(), "");
}

struct CountCase {
    const char* what;
    std::string file;
    int count;
};

class ActionCount : public Actions, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ActionCount, FollowsTheEndOfFileRule)
{
    const CountCase& c = GetParam();
    env.write_home("ACTIONS.LST", c.file);
    get_actions();
    EXPECT_EQ(num_of_actions, c.count) << c.what;
    // The switch follows the presence of the file, not the count: it is 1 for the empty file too.
    EXPECT_EQ(actions_on, 1) << c.what;
    for (int i = 0; i < c.count; ++i) EXPECT_STREQ(action[i]->action_word, "HF") << c.what;
}

// A record counts once its fifth line has its line end. Cut short there, a lone record counts 0
// and the second of two leaves the count at 1. Four empty lines after a record are one line short
// of another record, so the count stays 1.
INSTANTIATE_TEST_SUITE_P(Files, ActionCount,
                         ::testing::Values(CountCase{"CR LF after the last line", hf_record(), 1},
                                           CountCase{"no line end after the last line", hf_record("\r\n", false), 0},
                                           CountCase{"LF line ends", hf_record("\n"), 1},
                                           CountCase{"two records", hf_record() + hf_record(), 2},
                                           CountCase{"second without its last line end",
                                                     hf_record() + hf_record("\r\n", false), 1},
                                           CountCase{"one empty line after", hf_record() + "\r\n", 1},
                                           CountCase{"four empty lines after", hf_record() + "\r\n\r\n\r\n\r\n", 1},
                                           CountCase{"empty file", "", 0}),
                         NamedBy<&CountCase::what>());

// A word of 10 characters and CR LF: the CR is read with the word, the LF is
// an empty response, and every later line moves one member down.
TEST_F(Actions, LongWordLineShiftsTheRecord)
{
    env.write_home("ACTIONS.LST", "ABCDEFGHIJ\r\nresponse\r\nothers %s %s\r\nall %s\r\nrec %s\r\n");
    get_actions();
    // Only a lower bound: with every line moved down by one, "rec %s" is left over and starts a
    // further record.
    ASSERT_GE(num_of_actions, 1);
    const actions& a = *action[0];
    EXPECT_STREQ(a.action_word, "ABCDEFGHIJ");
    EXPECT_STREQ(a.response, "");
    EXPECT_STREQ(a.others, "response");
    EXPECT_STREQ(a.all, "others %s %s");
    EXPECT_STREQ(a.reciever, "all %s");
    EXPECT_FALSE(a.others_literal);  // "response" takes no names, which is allowed
    // The text "others %s %s" has moved into all, where it asks for two names and gets one.
    EXPECT_TRUE(a.all_literal);
    EXPECT_FALSE(a.reciever_literal);
}

TEST_F(Actions, TextLinesLongerThanTheirLimitContinue)
{
    // 127 characters fit, so the line of 130 leaves three, and "rrr" is read as the next line. The
    // rest of the record moves down by one, and "%s hugs you" is left over.
    const std::string r(130, 'r');
    env.write_home("ACTIONS.LST", "HUG\r\n" + r + "\r\n%s hugs %s\r\n%s hugs all\r\n%s hugs you\r\n");
    get_actions();
    ASSERT_GE(num_of_actions, 1);
    EXPECT_EQ(std::string(action[0]->response), r.substr(0, 127));
    EXPECT_STREQ(action[0]->others, "rrr");
    EXPECT_STREQ(action[0]->all, "%s hugs %s");
    EXPECT_STREQ(action[0]->reciever, "%s hugs all");
}

TEST_F(Actions, TabStartsAComment)
{
    // The text from a tab on is dropped, and so are blanks at the end of a line. The fourth line
    // keeps only its first %s, so it still fits the one name that all gets.
    env.write_home("ACTIONS.LST", "HF\t;hi 5\r\nYou do it.\t(response)\r\n%s and %s   \r\n%s\t%s\r\n%s\r\n");
    get_actions();
    ASSERT_EQ(num_of_actions, 1);
    EXPECT_STREQ(action[0]->action_word, "HF");
    EXPECT_STREQ(action[0]->response, "You do it.");
    EXPECT_STREQ(action[0]->others, "%s and %s");
    EXPECT_STREQ(action[0]->all, "%s");
    EXPECT_STREQ(action[0]->reciever, "%s");
}

TEST_F(Actions, AtMost164AreLoaded)
{
    std::string file;
    // 170 records are six more than the table takes.
    for (int i = 0; i < 170; ++i) file += hf_record();
    env.write_home("ACTIONS.LST", file);
    get_actions();
    EXPECT_EQ(num_of_actions, MAX_ACTIONS - 1);
    for (int i = 0; i < MAX_ACTIONS - 1; ++i) ASSERT_NE(action[i], nullptr) << i;
    // The last entry stays null even when the file has more records than fit.
    EXPECT_EQ(action[MAX_ACTIONS - 1], nullptr);
}

TEST_F(Actions, TextsThatDoNotFitTheirNamesAreShownLiterally)
{
    // The others text takes its two names. The all text asks for two where one is given, and %n is
    // no name at all: as a format it would make printf write through an argument.
    env.write_home("ACTIONS.LST", "WAVE\r\n100% done %n\r\n%s waves at %s\r\n%s%s waves\r\n%n\r\n");
    get_actions();
    ASSERT_EQ(num_of_actions, 1);
    const actions& a = *action[0];
    EXPECT_STREQ(a.response, "100% done %n");  // never a format
    EXPECT_FALSE(a.others_literal);
    EXPECT_TRUE(a.all_literal);
    EXPECT_TRUE(a.reciever_literal);
    // One line for each text flagged, in record order. The response gets none, although it holds a
    // %n, because it is not used as a format.
    EXPECT_EQ(
        env.take_stdout(),
        "ACTIONS.LST: the all text of WAVE does not fit the names it is given, it is shown as it stands\r\n"
        "ACTIONS.LST: the reciever text of WAVE does not fit the names it is given, it is shown as it stands\r\n");
}

// A text may leave out the names at the end; it is still a format.
TEST_F(Actions, TextsWithoutTheLastNamesAreFormats)
{
    // The others text uses one of its two names and the all text none, and neither flag is set:
    // too few names is allowed, too many is not.
    env.write_home("ACTIONS.LST", "HUG\r\nYou hug.\r\n%s hugs everyone\r\nA hug for all.\r\n%s hugs you\r\n");
    get_actions();
    ASSERT_EQ(num_of_actions, 1);
    EXPECT_FALSE(action[0]->others_literal);
    EXPECT_FALSE(action[0]->all_literal);
    EXPECT_FALSE(action[0]->reciever_literal);
    EXPECT_EQ(env.take_stdout(), "");
}

TEST_F(Actions, NoFileNoActions)
{
    get_actions();
    // The same count as for an empty file, but here actions_on is 0 as well.
    EXPECT_EQ(num_of_actions, 0);
    EXPECT_EQ(actions_on, 0);
}

TEST_F(Actions, FreeReleasesTheTable)
{
    env.write_home("ACTIONS.LST", hf_record() + hf_record());
    get_actions();
    ASSERT_EQ(num_of_actions, 2);
    free_actions();
    // The entries must be null and not just freed, so that nothing can reach a released record
    // through the table.
    EXPECT_EQ(action[0], nullptr);
    EXPECT_EQ(action[1], nullptr);
    EXPECT_EQ(num_of_actions, 0);
}

}  // namespace
