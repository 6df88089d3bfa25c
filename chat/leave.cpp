// The leave procedure: goodbye to the channel, back to the main channel,
// the ON file removed, the caller's private channel closed, the tables freed
// and the caller taken off ROOMS.LST.  It runs once per visit, whoever ends
// it, and undoes only what the start-up got as far as doing.  The kit runs
// it, the chat's leaving routine, before it ends a session, after a fatal
// failure as well.
#include <string>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

// Steps taken while the caller is visible in a channel.
void leave_channel()
{
    if (alone() == 1) delete_topic();
    if (l[L_LEFT]) {  // the table is loaded: deliver what is waiting, say goodbye
        deliver_queue();
        deliver_queue();
        announce(l[L_LEFT]);
    }
    // A failed move is reported by goto_main_checked; onfile then still
    // names the ON file where it is, and it is removed there.
    goto_main_checked();
    delete_if_present(onfile);
}

// Everybody in the caller's own private channel is sent back to the main
// channel; the directory goes once the last of them has moved.
void close_private_channel()
{
    const Channel own = private_channel(user_number);
    delete_if_present((own.dir + TOPIC_TXT).c_str());
    print_closing_marker(own.dir);
    // Queued for callers who had moved on: nobody will read it now, and
    // the directory must go once its members have left.
    drop_queues_of_absent(own.dir);
    // What was queued for this caller anywhere is for nobody now, and no
    // presence file of this node stays behind (a GONE file whose ON file
    // could not be written back after a game).
    drop_own_files(true);
    (void)host::sys().rmdir(
        private_dir(user_number));  // fails while a member has not moved out yet: the last one's start-up clears it
}

}  // namespace

void cleanup()
{
    if (!begin_cleanup()) return;
    if (onfile[0]) leave_channel();
    if (mrx_root[0]) close_private_channel();
    free_actions();
    free_channels();
    free_strings();
    if (rooms_listed) {
        removefrom_rooms_lst();
        rooms_listed = false;
    }
}
