// The two byte sets of a caller's terminal.  Inside the programs and in
// every file the chat's text is CP437; a terminal is CP437 (the bytes pass
// as they are) or UTF-8, for which the terminal edge of the host layer
// translates: bytes 0x80-0xFF go out as their CP437 characters in UTF-8,
// and what the terminal sends is decoded into one CP437 byte per character.
//
// The conversions are plain functions of a text, for any other place where
// UTF-8 meets the chat's bytes (a name in a drop file, say).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

enum class Charset { Cp437, Utf8 };

// What a character CP437 lacks becomes.
constexpr char CP437_MISSING = '?';

// The Unicode character that a CP437 byte 0x80-0xFF stands for.
char32_t cp437_unicode(unsigned char byte);
// The CP437 byte 0x80-0xFF of a Unicode character (a few look-alikes
// included: Greek beta is the sharp s, micro and mu are one); 0 when CP437
// has none.  Characters below 0x80 are not looked up here, and the pictures
// CP437 gives its control bytes are none: a typed smiley never becomes a
// Ctrl-A.
unsigned char cp437_byte(char32_t c);

// Appends the bytes as a UTF-8 terminal is to get them: 0x80-0xFF as their
// CP437 characters in UTF-8, every other byte (control bytes, escape
// sequences, ASCII) as it is.
void cp437_to_utf8(const char* bytes, std::size_t n, std::string& out);
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 text in CP437: ASCII as it is, a character CP437 has as its byte,
// any other character and every malformed or cut sequence as one
// CP437_MISSING.
std::string utf8_to_cp437(std::string_view text);

// The text holds a character beyond ASCII and is well-formed UTF-8 through
// and through (a CP437 text with bytes above 0x7F almost never is).
bool utf8_valid(std::string_view text);

// The length of the UTF-8 sequence that a byte begins: 1 for ASCII, 2 to 4
// for a lead byte, 0 for a byte that begins none (a continuation byte,
// 0xC0, 0xC1, 0xF5 and above).
int utf8_sequence_length(unsigned char lead);
inline bool utf8_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}
// The character of a whole sequence of utf8_sequence_length(bytes[0])
// bytes; false for an overlong form, a surrogate or a value past U+10FFFF.
bool utf8_decode(const unsigned char* bytes, int n, char32_t* c);

}  // namespace host
