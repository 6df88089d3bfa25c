// The door kit's session variables: filled from the BBS's drop files by
// initdata and read directly by the kit and the program.
#pragma once

#include <cstdint>

// ---- sizes -------------------------------------------------------------------
constexpr int DIR_CAP = 128;  // node_dir, ctrl_dir, data_dir, ...
constexpr int USER_NAME_CAP = 45;  // user_name (at most 25 characters)
constexpr int MAX_NAME = 25;  // longest user name used
constexpr int LBUF_SIZE = 512;  // bytes of the current output line
constexpr int KEYBUF_SIZE = 256;  // push-back ring
constexpr int SLBUF_DEPTH = 4;  // interrupted-line stack
constexpr int WORDWRAP_CAP = 81;

// ---- terminal flags in user_misc -------------------------------------------
enum : std::uint8_t { UM_ANSI = 0x01, UM_COLOR = 0x02, UM_RIP = 0x04, UM_DCTERM = 0x08 };

// ---- key-mode flags --------------------------------------------------------
enum : int {
    KM_TOUPPER = 0x0001,
    KM_CAPWORDS = 0x0002,
    KM_DIGITS = 0x0004,
    KM_WRAP = 0x0008,
    KM_CODES = 0x0010,
    KM_FIELD = 0x0040,
    KM_EDIT = 0x0080,
    KM_ENDEMPTY = 0x0100,
    KM_NOCRLF = 0x0200,
    KM_LETTERS = 0x0400,
    KM_DEFAULT = 0x0800,
    KM_YIELD = 0x1000,
    KM_LINEEDIT = 0x2000,
};

// ---- session data (drop files) -----------------------------------------------
extern char node_dir[DIR_CAP];
extern char ctrl_dir[DIR_CAP];
extern char data_dir[DIR_CAP];
extern char exec_dir[DIR_CAP];
extern char text_dir[DIR_CAP];
extern char temp_dir[DIR_CAP];

extern char user_name[USER_NAME_CAP];
extern char user_realname[26];
extern std::uint16_t user_number;
extern std::uint8_t user_level;
extern std::int8_t user_rows;
extern std::uint8_t user_misc;
extern char user_sex;
extern char user_phone[13];
extern char user_birth[9];
extern char user_address[31];
extern char user_location[31];
extern char user_zipcode[11];
extern char user_flags1[27];
extern char user_flags2[27];
extern char user_flags3[27];
extern char user_flags4[27];
extern char user_exempt[27];
extern char user_rest[27];
extern std::uint32_t user_expire;
extern std::uint32_t user_cdt;
extern std::uint32_t user_dce;

extern char sys_name[41];
extern char sys_op[41];
extern char sys_guru[41];
extern char sys_id[9];
extern std::uint8_t sys_nodes;
extern std::uint8_t node_num;
extern std::uint16_t node_misc;
extern std::uint16_t timeleft;
extern std::int64_t starttime;

extern std::uint8_t com_port;
extern std::uint16_t com_irq;
extern std::uint16_t com_base;
extern std::uint32_t com_rate;
extern std::uint8_t mdm_misc;
extern char mdm_init[64];
extern char mdm_spec[64];
extern char mdm_term[64];
extern char mdm_dial[64];
extern char mdm_offh[64];
extern char mdm_answ[64];
extern std::uint32_t msr;

extern std::uint16_t total_xtrns;
extern char** xtrn;

extern std::uint16_t mswtyp;
extern std::uint16_t sec_warn;
extern std::uint16_t sec_timeout;
extern std::uint16_t sysop_level;
extern std::uint8_t mnehigh;
extern std::uint8_t mnelow;
extern int nodefile;  // NODE.DAB handle, -1 when not open
extern std::uint8_t name_len;  // 25 or 30

extern const char* const quaykit_ver;  // "2.41"

// ---- output state ------------------------------------------------------------
extern std::uint8_t curatr;
extern std::int8_t lncntr;
extern char tos;
extern char lbuf[LBUF_SIZE];
extern int lbuflen;
extern std::uint8_t latr;

// ---- input state ---------------------------------------------------------------
extern char keybuf[KEYBUF_SIZE];
extern int keybufbot;
extern int keybuftop;
extern char slbuf[SLBUF_DEPTH][LBUF_SIZE + 1];
extern std::uint8_t slatr[SLBUF_DEPTH];
extern std::uint8_t slcnt;

// ---- line editor and messages --------------------------------------------------
extern char wordwrap[WORDWRAP_CAP];
extern std::uint8_t lastnodemsg;

// The program's flag that makes its main loop show the input prompt again;
// the kit's message readers set it after they have shown something.
extern std::int16_t dots_again;

// Resets every kit variable to its initial value (tests; a fresh process
// starts with these values).
void quaykit_reset();
