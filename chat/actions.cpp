// ACTIONS.LST: records of five lines (word, response, others, all, reciever).
#include <cstring>
#include <new>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

const char* const ACTIONS_FILE = "ACTIONS.LST";
// One entry is needed for the read that meets the end of the file.
constexpr int MAX_LOADED = MAX_ACTIONS - 1;

// Reads the record's lines in file order; reads after the end are skipped.
void read_record(Stream& in, actions* a)
{
    char* const lines[] = {a->action_word, a->response, a->others, a->all, a->reciever};
    const int caps[] = {sizeof a->action_word, sizeof a->response, sizeof a->others, sizeof a->all, sizeof a->reciever};
    for (int i = 0; i < 5; ++i) {
        if (in.eof()) break;
        in.gets(lines[i], caps[i]);
    }
    for (char* line : lines) truncsp(line);
}

// Marks the texts whose conversions do not fit the names they are given.
void check_formats(int i)
{
    actions* a = action[i];
    struct {
        const char* member;
        const char* text;
        const char* sig;
        bool* literal;
    } const texts[] = {
        {"all", a->all, "s", &a->all_literal},
        {"others", a->others, "ss", &a->others_literal},
        {"reciever", a->reciever, "s", &a->reciever_literal},
    };
    for (const auto& t : texts) {
        *t.literal = !format_fits(t.text, t.sig);
        if (*t.literal)
            sprint("ACTIONS.LST: the %s text of %s does not fit the names it is given, it is shown as it stands\r\n",
                   t.member, a->action_word);
    }
}

}  // namespace

void get_actions()
{
    int h = nopen(ACTIONS_FILE, host::RD);
    if (h == -1) return;
    Stream in(h);
    int i = 0;
    for (;;) {
        num_of_actions = static_cast<std::int16_t>(i);
        if (i >= MAX_LOADED) break;
        action[i] = new (std::nothrow) actions();
        if (action[i] == nullptr) {
            bputs("Error: Out Of Memory");
            sysop_note("out of memory loading", "ACTIONS.LST", 0);
            kit_exit(2);
        }
        read_record(in, action[i]);
        ++i;
        if (in.eof()) break;
    }
    // The entry of the read that met the end is not an action.
    if (num_of_actions < i) {
        delete action[num_of_actions];
        action[num_of_actions] = nullptr;
    }
    for (int k = 0; k < num_of_actions; ++k) check_formats(k);
    actions_on = 1;
    in.close();
}
