// The door form's primitives, which its table (sdk/door/form.cpp) hands
// the kit's shared code; nothing else calls them by these names.
#pragma once

namespace door {

void outchar(char ch);
void bputs(const char* str);
void center(const char* str);
void attr(int atr);
void cls();
void pause();
void cursor_right(unsigned n);
void clear_to_eol();
char inkey(int mode);
int getkey_whole(int mode);
char ask(const char* question, char dflt);
int getstr(char* str, int maxlen, int mode);

}  // namespace door
