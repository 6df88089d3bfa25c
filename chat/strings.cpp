// The string table l[1] .. l[80]: the built-in texts, STRINGS.DAT, and the
// checks that keep a sysop's text from being used with the wrong arguments.
#include <cstdarg>
#include <cstring>
#include <new>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

#define LINE20 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"

struct slot_s {
    const char* text;  // built-in text
    bool crlf;  // STRINGS.DAT text gets CR LF appended
    const char* sig;  // arguments when used as a format, nullptr for plain text
};

constexpr int BUILTIN_SLOTS = 62;

const slot_s slots[BUILTIN_SLOTS] = {
    {"\1h\1wWelcome to Murmurex!\r\n", true, ""},  // l1
    {"\1h\1y" LINE20 "\r\n\1w", true, ""},  // l2
    {"\1n\1gYou are currently alone.\r\n", true, nullptr},  // l3
    {"\1h\1cType \"?\" if you need help.\r\n", true, ""},  // l4
    {"\1_\1n\1gFrom %s\1h\1c: \1w%s\r\n", true, "ss"},  // l5
    {"\1_\1n\1gFrom %s (to %s)\1h\1c:\1w%s\r\n", true, "sss"},  // l6
    {"\1_\1n\1gFrom %s (to you)\1h\1c:\1w%s\r\n", true, "ss"},  // l7
    {"\1_\1n\1gFrom %s (whispered to you)\1h\1c:\1w%s\r\n", true, "ss"},  // l8
    {"\1_\1n\1gFrom %s (whispered to %s)\1h\1c:\1w%s\r\n", true, "sss"},  // l9
    {"\1nThere are no actions available.\r\n", true, ""},  // l10
    {"\1nYou are in the \1h\1c%s \1npublic channel.\r\n", true, "s"},  // l11
    {"\1nYou are in your private channel.\r\n", true, ""},  // l12
    {"\1h\1mCurrent Topic\1w:\1c", false, nullptr},  // l13
    {"\1nThere is no topic for this room yet.", false, nullptr},  // l14
    {"\1h\1mTopic\1w:\1b", false, nullptr},  // l15
    {"\1n\1gTopic changed to\1h\1w: \1c", false, ""},  // l16
    {"\1h\1mEnter new topic\r\n", true, ""},  // l17
    {"\1h\1w:\1c", false, ""},  // l18
    {"\1nNo such channel.\r\n", true, ""},  // l19
    {"\1nYou are in \1h\1c%s\1n's private channel.\r\n", true, "s"},  // l20
    {"\1h\1g", false, nullptr},  // l21
    {"\1n\1g", false, nullptr},  // l22
    {"\1n\1g are here with you.", false, nullptr},  // l23
    {"\1n\1g is here with you.", false, nullptr},  // l24
    {"\1h\1g%s \1n\1ghas entered.\r\n", true, "s"},  // l25
    {"\1nIf you just type \1h\1b\"\1c%s\1b\"\1n, others will see this:\r\n", true, "s"},  // l26
    {"\1nIf you type something like \1h\1b\"\1c%s SYSOP\1b\"\1n, others will see this:\r\n", true, "s"},  // l27
    {"\1n%s is not in Murmurex.\r\n", true, nullptr},  // l28
    {"\1nNode %i doesn't exist!\r\n", true, "i"},  // l29
    {"\1nNode %i is not in Murmurex.\r\n", true, "i"},  // l30
    {"\1h\1g%s \1n\1ghas left.\r\n", true, "s"},  // l31
    {"\1h\1y%s has left Murmurex, switching channels...\r\n", true, "s"},  // l32
    {"\1h\1bChange Topic", false, nullptr},  // l33
    {"\1h\1b%s changed the topic of this channel to: \1c\r\n", true, "s"},  // l34
    {"\1nYou are not in your private channel.\r\n", true, ""},  // l35
    {"You can't change the topic of this channel.", true, ""},  // l36
    {"\1h\1g%s \1n\1gleft the channel.\r\n", true, "s"},  // l37
    {"\1h\1g%s \1n\1gentered the channel.\r\n", true, "s"},  // l38
    {"\1n-- Message Sent --\r\n", true, nullptr},  // l39
    {"\1n-- Message Sent To %s --\r\n", true, "s"},  // l40
    {"\1n-- Message Sent Only To %s --\r\n", true, "s"},  // l41
    {"\1nYou are already in your private channel!\r\n", true, ""},  // l42
    {"\1nYou are already in \1h\1c%s\1n's private channel!\r\n", true, "s"},  // l43
    {"\1h\1w:\1c", false, nullptr},  // l44
    {"\1h\1cGames:\1w\r\n", true, nullptr},  // l45
    {"\1n\1g[\1h\1c%i\1n\1g] \1h\1w%s\r\n", true, "is"},  // l46
    {"\1h\1mSelection: \1h\1w", false, nullptr},  // l47
    {"\1n", false, nullptr},  // l48
    {"\1h\1k", false, nullptr},  // l49
    {"\1h\1k are off playing games.", false, nullptr},  // l50
    {"\1h\1k is off playing a game.", false, nullptr},  // l51
    {"\1h\1g%s \1n\1gwent off to play \1h\1w%s\1n\1g...\r\n", true, "ss"},  // l52
    {"\1h\1g%s \1n\1gis back from playing \1h\1w%s\1n\1g...\r\n", true, "ss"},  // l53
    {"\1nNo games available - Tell your SysOp to set a few up!\r\n", true, nullptr},  // l54
    {"\1nSorry, \"%s\" is not the User-ID of anyone present in Murmurex.\r\n", true, "s"},  // l55
    {"\1_\1b\1h%s (Y/n) ? \1w", false, "s"},  // l56
    {"\1_\1b\1h%s (y/N) ? \1w", false, "s"},  // l57
    {"\1h\1wYou only have \1i\1h\1r%s\1n\1h\1w minutes left.\r\n", true, "s"},  // l58
    {"\1h\1wYou only have \1i\1h\1r%s\1n\1h\1w minute left.\r\n", true, "s"},  // l59
    {"\1h\1cPublic Channels:\r\n", true, nullptr},  // l60
    {"\1n\1g(\1h\1c%i\1n\1g) %s\r\n", true, "is"},  // l61
    {"\1h\1wSelection: \1h\1y", false, nullptr},  // l62

};

#undef LINE20

const char* const STRINGS_FILE = "STRINGS.DAT";
const char* const MSG_NO_MEMORY = "Error: Out Of Memory";
#define MSG_BAD_FORMAT "STRINGS.DAT line %d does not fit the values shown with it, the built-in text is used\r\n"

char* block = nullptr;  // the 80 buffers, one after the other
const char* kit_yesno = nullptr;
const char* kit_noyes = nullptr;

const slot_s* slot(int n)
{
    return n >= 1 && n <= BUILTIN_SLOTS ? &slots[n - 1] : nullptr;
}

// Appends CR LF within the buffer: a longer text loses its last characters
// (and a Ctrl-A that the cut would leave without its code).
void append_crlf(char* s)
{
    std::size_t len = std::strlen(s);
    if (len > STRING_CAP - 3) {
        len = STRING_CAP - 3;
        if (s[len - 1] == '\1') --len;
    }
    std::memcpy(s + len, "\r\n", 3);
}

void set_builtin(int n)
{
    const char* t = builtin_string(n);
    std::strcpy(l[n], t ? t : "");
}

// Reads STRINGS.DAT into the slots; loaded[n] tells which got a line.
void load_file(bool* loaded)
{
    if (!fexist(STRINGS_FILE)) return;
    int h = nopen(STRINGS_FILE, host::RD);
    if (h == -1) return;
    Stream in(h);
    for (int n = 1; n <= NUM_STRINGS; ++n) {
        if (!in.gets(l[n], STRING_CAP)) break;
        loaded[n] = true;
    }
    in.close();
    for (int n = 1; n <= NUM_STRINGS; ++n) {
        if (!loaded[n]) continue;
        truncsp(l[n]);
        const slot_s* s = slot(n);
        if (s && s->crlf) append_crlf(l[n]);
    }
}

}  // namespace

char* l[NUM_STRINGS + 1];

const char* builtin_string(int n)
{
    const slot_s* s = slot(n);
    return s ? s->text : nullptr;
}

const char* string_signature(int n)
{
    const slot_s* s = slot(n);
    return s ? s->sig : nullptr;
}

void get_strings()
{
    free_strings();
    block = new (std::nothrow) char[NUM_STRINGS * STRING_CAP];
    if (block == nullptr) {
        bputs(MSG_NO_MEMORY);
        sysop_note("out of memory for the string table", "", 0);
        kit_exit(2);
    }
    std::memset(block, 0, NUM_STRINGS * STRING_CAP);
    for (int n = 1; n <= NUM_STRINGS; ++n) l[n] = block + (n - 1) * STRING_CAP;

    bool loaded[NUM_STRINGS + 1] = {};
    load_file(loaded);
    for (int n = 1; n <= NUM_STRINGS; ++n) {
        if (!loaded[n]) {
            set_builtin(n);
            continue;
        }
        const char* sig = string_signature(n);
        if (sig && !format_fits(l[n], sig)) {
            sprint(MSG_BAD_FORMAT, n);
            set_builtin(n);
        }
    }

    kit_yesno = yesno_prompt;
    kit_noyes = noyes_prompt;
    yesno_prompt = l[L_YESNO];
    noyes_prompt = l[L_NOYES];
}

void free_strings()
{
    if (block == nullptr) return;
    yesno_prompt = kit_yesno;
    noyes_prompt = kit_noyes;
    delete[] block;
    block = nullptr;
    for (int n = 1; n <= NUM_STRINGS; ++n) l[n] = nullptr;
}

int lprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vbprintf(fmt, ap);
    va_end(ap);
    return n;
}
