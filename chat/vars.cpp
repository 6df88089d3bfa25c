// The chat's program-wide variables and their initial values.
#include "chat/murmurex.h"

const char close_marker[7] = "\x9F\x9B\x91\xAC\x87\x02";

std::int8_t done = 0;
std::int16_t num_of_rooms = 0;
char mrx_root[PATH_CAP];
char old_dir[PATH_CAP];

channel_s* channel[MAX_CHANNELS];
games_s games[MAX_GAMES];

actions* action[MAX_ACTIONS];
std::int16_t num_of_actions = 0;
std::int16_t actions_on = 0;

char* l[NUM_STRINGS + 1];
