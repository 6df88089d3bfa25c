// The chat's program-wide variables and their initial values, the freeing
// of the tables they hold, and the reset of the chat's whole state, these
// variables and what the string table, the shared directory's root and the
// caller's place keep in their own files.
#include <cstring>

#include "chat/murmurex.h"

std::int8_t done = 0;
std::int16_t num_of_rooms = 0;
char old_dir[PATH_CAP];

channel_s* channel[MAX_CHANNELS];
games_s games[MAX_GAMES];

actions* action[MAX_ACTIONS];
std::int16_t num_of_actions = 0;
std::int16_t actions_on = 0;

char rooms_lst[PATH_CAP];
bool rooms_listed = false;

Pace talk_pace{TALK_BURST, TALK_INTERVAL_MS};

void free_channels()
{
    for (auto& c : channel) {
        delete c;
        c = nullptr;
    }
    num_of_rooms = 0;
}

void free_actions()
{
    for (int i = 0; i < num_of_actions; ++i) {
        delete action[i];
        action[i] = nullptr;
    }
    num_of_actions = 0;
}

void murmurex_reset()
{
    free_channels();
    free_actions();
    free_strings();
    for (auto& a : action) a = nullptr;
    for (auto& s : l) s = nullptr;
    done = 0;
    rooms_listed = false;
    num_of_actions = 0;
    actions_on = 0;
    mrx_root[0] = '\0';
    start_in(main_channel());
    old_dir[0] = '\0';
    rooms_lst[0] = '\0';
    std::memset(games, 0, sizeof games);
    talk_pace = Pace{TALK_BURST, TALK_INTERVAL_MS};
    forget_readonly_files();
}
