// The kit's session variables and their initial values.
#include <cstring>
#include <initializer_list>

#include "sdk/common/internal.h"
#include "sdk/quaykitvars.h"

// Holds the state the kit's routines share as plain globals, from the caller's data and the drop
// directories to the line counter and pushed-back keys. Variables without an initializer start at
// zero, which for the text buffers means an empty string. quaykit_reset puts the state back to its
// starting values between runs in one process, calling set_session_defaults for the five settings
// a program may change. A variable added here needs a matching line there, or its old value
// survives the reset.
char node_dir[DIR_CAP];
char ctrl_dir[DIR_CAP];
char data_dir[DIR_CAP];
char exec_dir[DIR_CAP];
char text_dir[DIR_CAP];
char temp_dir[DIR_CAP];

char user_name[USER_NAME_CAP];
char user_realname[26];
std::uint16_t user_number;
std::uint8_t user_level;
// count_line pauses when lncntr reaches user_rows - 1, so 24 rows pause after 23 line feeds; at 0
// or 1 there is no automatic pause.
std::int8_t user_rows;
std::uint8_t user_misc;
char user_sex;
char user_phone[13];
char user_birth[9];
char user_address[31];
char user_location[31];
char user_zipcode[11];
char user_flags1[27];
char user_flags2[27];
char user_flags3[27];
char user_flags4[27];
char user_exempt[27];
char user_rest[27];
std::uint32_t user_expire;
std::uint32_t user_cdt;
std::uint32_t user_dce;

char sys_name[41];
char sys_op[41];
char sys_guru[41];
char sys_id[9];
std::uint8_t sys_nodes;
std::uint8_t node_num;
std::uint16_t node_misc;
std::uint16_t timeleft;
std::int64_t starttime;

std::uint8_t com_port;
std::uint16_t com_irq;
std::uint16_t com_base;
std::uint32_t com_rate;
std::uint8_t mdm_misc;
char mdm_init[64];
char mdm_spec[64];
char mdm_term[64];
char mdm_dial[64];
char mdm_offh[64];
char mdm_answ[64];
std::uint32_t msr;

std::uint16_t total_xtrns;
char** xtrn;

std::uint16_t mswtyp;
// The settings a program may change and every session starts with.
constexpr std::uint16_t SEC_WARN = 180;
constexpr std::uint16_t SEC_TIMEOUT = 300;
constexpr std::uint16_t SYSOP_LEVEL = 90;
constexpr std::uint8_t MNEHIGH = 15;
constexpr std::uint8_t MNELOW = 2;
std::uint16_t sec_warn = SEC_WARN;
std::uint16_t sec_timeout = SEC_TIMEOUT;
std::uint16_t sysop_level = SYSOP_LEVEL;
std::uint8_t mnehigh = MNEHIGH;
std::uint8_t mnelow = MNELOW;

// Uses the same constants as the initializers above, so a later session starts with the values of
// a fresh process; other session state is left alone.
void set_session_defaults()
{
    sec_warn = SEC_WARN;
    sec_timeout = SEC_TIMEOUT;
    sysop_level = SYSOP_LEVEL;
    mnehigh = MNEHIGH;
    mnelow = MNELOW;
}
int nodefile = -1;
std::uint8_t name_len = 25;

const char* const quaykit_ver = "2.41";

std::uint8_t curatr;
std::int8_t lncntr;
char tos;
char lbuf[LBUF_SIZE];
int lbuflen;
std::uint8_t latr;
int cursor_col = 1;

// A ring: keybufbot is the next key to read, keybuftop the next free slot. Equal indices mean
// empty, so it holds at most KEYBUF_SIZE - 1 keys.
char keybuf[KEYBUF_SIZE];
int keybufbot;
int keybuftop;
char slbuf[SLBUF_DEPTH][LBUF_SIZE + 1];
std::uint8_t slatr[SLBUF_DEPTH];
std::uint8_t slcnt;

char wordwrap[WORDWRAP_CAP];
std::uint8_t lastnodemsg;
std::int16_t dots_again = 1;
char cleanup_started;
unsigned failure_generation;
Pace page_all_pace{PAGE_ALL_BURST, PAGE_ALL_INTERVAL_MS};
Pace page_one_pace{PAGE_ONE_BURST, PAGE_ONE_INTERVAL_MS};

void quaykit_reset()
{
    for (char* s : {node_dir, ctrl_dir, data_dir, exec_dir, text_dir, temp_dir}) s[0] = 0;
    std::memset(user_name, 0, sizeof user_name);
    std::memset(user_realname, 0, sizeof user_realname);
    user_number = 0;
    user_level = 0;
    user_rows = 0;
    user_misc = 0;
    user_sex = 0;
    for (char* s : {user_phone, user_birth, user_address, user_location, user_zipcode, user_flags1, user_flags2,
                    user_flags3, user_flags4, user_exempt, user_rest})
        s[0] = 0;
    user_expire = user_cdt = user_dce = 0;
    sys_name[0] = sys_op[0] = sys_guru[0] = sys_id[0] = 0;
    sys_nodes = node_num = 0;
    node_misc = 0;
    timeleft = 0;
    starttime = 0;
    com_port = 0;
    com_irq = com_base = 0;
    com_rate = 0;
    mdm_misc = 0;
    for (char* s : {mdm_init, mdm_spec, mdm_term, mdm_dial, mdm_offh, mdm_answ}) s[0] = 0;
    msr = 0;
    total_xtrns = 0;
    xtrn = nullptr;  // a test that loaded a table owns it
    mswtyp = 0;
    set_session_defaults();
    nodefile = -1;
    name_len = 25;
    curatr = 0;
    lncntr = 0;
    tos = 0;
    // Length zero is enough: the next character stored overwrites lbuf from the start and takes
    // latr from curatr again.
    lbuflen = 0;
    latr = 0;
    cursor_col = 1;
    keybufbot = keybuftop = 0;
    slcnt = 0;
    wordwrap[0] = 0;
    lastnodemsg = 0;
    dots_again = 1;
    cleanup_started = 0;
    // Counts on instead of returning to zero, so a value remembered before the reset no longer
    // matches.
    ++failure_generation;
    page_all_pace = Pace{PAGE_ALL_BURST, PAGE_ALL_INTERVAL_MS};
    page_one_pace = Pace{PAGE_ONE_BURST, PAGE_ONE_INTERVAL_MS};
    more_waiting = false;
    // Held bytes are dropped, not written. No OutHold may be alive here: its destructor would take
    // the depth to -1 and skip the flush.
    outbuf_len = 0;
    outbuf_depth = 0;
    yesno_prompt = KIT_YESNO_PROMPT;
    noyes_prompt = KIT_NOYES_PROMPT;
    form_reset();
}
