// The kit's routines that each form does its own way, defined once on top of
// the form's table, and the Ctrl-A codes, which both forms share but for
// the form's part of them.
#include <cstdio>
#include <cstdlib>

#include "platform/host.h"
#include "sdk/common/internal.h"

namespace {

const KitForm* form = nullptr;
KitHooks hooks;

}  // namespace

void kit_start(const KitForm& f, const KitHooks& h)
{
    form = &f;
    hooks = h;
}

const KitForm& kit_form()
{
    if (!form) {
        // A program that does not choose its form first cannot write a byte.
        std::fputs("quaykit: no form of the kit chosen (door_kit or console_kit comes first)\n", stderr);
        std::abort();
    }
    return *form;
}

const KitHooks& kit_hooks()
{
    return hooks;
}

// ---- output ----------------------------------------------------------------------

void outchar(char ch)
{
    kit_form().outchar(ch);
}

void bputs(const char* str)
{
    kit_form().bputs(str);
}

void center(const char* str)
{
    kit_form().center(str);
}

void attr(int atr)
{
    kit_form().attr(atr);
}

void cls()
{
    kit_form().cls();
}

void quaykit::pause()
{
    kit_form().pause();
}

namespace {

void wait_ms(unsigned ms)
{
    outbuf_flush();
    mswait(ms);
}

}  // namespace

void ctrl_a(char code)
{
    const KitForm& f = kit_form();
    auto c = static_cast<unsigned char>(code);
    if (c >= 0x7F) {
        f.cursor_right(c - 127u);
        return;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (ctrl_a_colour(c)) return;
    switch (c) {
    case 'L': cls(); break;
    case 'P': pause(); break;
    case 'Q': lncntr = 0; break;
    case 'S':
        if (f.sync) f.sync();
        break;
    case ',': wait_ms(100); break;
    case ';': wait_ms(500); break;
    case '.': wait_ms(2000); break;
    case '<': outchar('\b'); break;
    case '[': outchar('\r'); break;
    case ']': outchar('\n'); break;
    case '>': f.clear_to_eol(); break;
    case 'A': outchar('\1'); break;
    default: break;
    }
}

// ---- keys ------------------------------------------------------------------------

char inkey(int mode)
{
    return kit_form().inkey(mode);
}

int getkey_whole(int mode)
{
    return kit_form().getkey_whole(mode);
}

char getkey(int mode)
{
    return static_cast<char>(getkey_whole(mode));
}

char yesno(const char* str)
{
    return kit_form().ask(str, 'Y');
}

char noyes(const char* str)
{
    return kit_form().ask(str, 'N');
}

int getstr(char* str, int maxlen, int mode)
{
    return kit_form().getstr(str, maxlen, mode);
}
