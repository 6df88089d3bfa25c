// The chat's program-wide variables and their initial values.
#include <cstring>

#include "chat/murmurex.h"
#include "platform/host.h"

const char close_marker[7] = "\x9F\x9B\x91\xAC\x87\x02";

std::int8_t done = 0;
std::int16_t cur_room_num = 0;
std::int16_t num_of_rooms = 0;
char mrx_root[PATH_CAP];
char mrx_dir[PATH_CAP];
char old_dir[PATH_CAP];
char onfile[ONFILE_CAP];

channel_s* channel[MAX_CHANNELS];
games_s games[MAX_GAMES];

actions* action[MAX_ACTIONS];
std::int16_t num_of_actions = 0;
std::int16_t actions_on = 0;

char* l[NUM_STRINGS + 1];

void murmurex_reset()
{
    free_channels();
    free_actions();
    free_strings();
    for (auto& c : channel)
        c = nullptr;
    for (auto& a : action)
        a = nullptr;
    for (auto& s : l)
        s = nullptr;
    done = 0;
    rooms_listed = false;
    cur_room_num = 0;
    num_of_rooms = 0;
    num_of_actions = 0;
    actions_on = 0;
    mrx_root[0] = '\0';
    mrx_dir[0] = '\0';
    old_dir[0] = '\0';
    onfile[0] = '\0';
    rooms_lst[0] = '\0';
    std::memset(games, 0, sizeof games);
    reset_queue_reports();
    talk_pace = Pace{TALK_BURST, TALK_INTERVAL_MS};
}
