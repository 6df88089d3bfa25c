// The terminal's byte set: the CP437 table both ways, the keys of a UTF-8
// terminal as one CP437 byte per character, the translation of what is
// written for it, and how the byte set is chosen (the setting, the probe of
// the cursor position, the locale).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_host.h"

namespace {

using host::Charset;
using host::CharsetChoice;

TEST(Cp437, EveryHighByteGoesOutAsItsCharacterAndComesBack)
{
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = host::cp437_to_utf8(byte);
        EXPECT_GE(utf8.size(), 2u) << b;
        EXPECT_EQ(host::utf8_to_cp437(utf8), byte) << b;
    }
    struct {
        unsigned char byte;
        const char* utf8;
    } const spots[] = {
        {0x80, "\xC3\x87"},     {0x81, "\xC3\xBC"},     {0x82, "\xC3\xA9"},     {0x9E, "\xE2\x82\xA7"},
        {0xB0, "\xE2\x96\x91"}, {0xC4, "\xE2\x94\x80"}, {0xCD, "\xE2\x95\x90"}, {0xDB, "\xE2\x96\x88"},
        {0xE1, "\xC3\x9F"},     {0xE3, "\xCF\x80"},     {0xFE, "\xE2\x96\xA0"}, {0xFF, "\xC2\xA0"},
    };
    for (const auto& s : spots) EXPECT_EQ(host::cp437_to_utf8(std::string(1, static_cast<char>(s.byte))), s.utf8);
}

TEST(Cp437, ControlBytesAndEscapeSequencesPassUntouched)
{
    std::string low;
    for (int b = 0; b < 0x80; ++b) low += static_cast<char>(b);
    EXPECT_EQ(host::cp437_to_utf8(low), low);
    EXPECT_EQ(host::cp437_to_utf8("\x1b[1;36m\x01h\xC4\xC4\r\n\a"), "\x1b[1;36m\x01h\xE2\x94\x80\xE2\x94\x80\r\n\a");
}

TEST(Cp437, Utf8TextComesInWithOneQuestionMarkForWhatItLacks)
{
    struct {
        const char* what;
        std::string utf8, cp437;
    } const cases[] = {
        {"letters",
         "Gr\xC3\xBC\xC3\x9F"
         "e, caf\xC3\xA9",
         "Gr\x81\xE1"
         "e, caf\x82"},
        {"what CP437 lacks",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "?\xA2"
         "d?"},
        {"a wide character, an emoji", "\xE4\xB8\xAD\xF0\x9F\x98\x80!",
         "?"
         "?!"},
        {"look-alikes", "\xCE\xB2\xCE\xBC\xE2\x84\xA6", "\xE1\xE6\xEA"},
        {"pictures of control bytes are no control bytes", "\xE2\x98\xBA\xC2\xA7\xC2\xB6\xE2\x8C\x82", "????"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"a sequence broken off by a letter", "\xC3(x", "?(x"},
        {"overlong forms, a surrogate", "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80",
         "???"
         "?"},
        {"cut off at the end", "ok\xE2\x94", "ok?"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::utf8_to_cp437(c.utf8), c.cp437) << c.what;
}

// A name in a drop file is UTF-8 when it is well-formed UTF-8 beyond ASCII;
// the same letters in CP437 bytes almost never are.
TEST(Cp437, ATextIsUtf8OnlyWhenWellFormedBeyondAscii)
{
    struct {
        const char* text;
        bool utf8;
    } const cases[] = {
        {"J\xC3\xB6rg M\xC3\xBCller", true},
        {"J\x94rg M\x81ller", false},
        {"Plain Ann", false},
        {"", false},
        {"caf\xC3\xA9\xE2\x94", false},
        {"\xC3(x", false},
        {"\xC0\xAF", false},
        {"\xF0\x9F\x98\x80", true},
        {"\xE9t\xE9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host::utf8_valid(c.text), c.utf8) << c.text;
}

// Every key that key_take hands on for `typed` on a terminal of that byte
// set, until none is waiting.
std::vector<int> keys(const std::string& typed, Charset cs)
{
    host::FakeHost f;
    f.set_charset(cs);
    f.type(typed);
    std::vector<int> got;
    for (int k; (k = f.key_take(true)) >= 0;) got.push_back(k);
    return got;
}

std::vector<int> bytes(const std::string& s)
{
    std::vector<int> v;
    for (char c : s) v.push_back(static_cast<unsigned char>(c));
    return v;
}

TEST(Utf8Keys, OneKeyPerCharacterAndDelIsBackspace)
{
    struct {
        const char* what;
        std::string typed;
        std::string want;
    } const cases[] = {
        {"letters",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\x81\xE1"
         "e"},
        {"DEL is Backspace", "caf\xC3\xA9\x7f", "caf\x82\b"},
        {"what CP437 lacks is one ?", "\xC5\x81\xF0\x9F\x98\x80x", "??x"},
        {"a malformed sequence gives no key",
         "a\x80\xC0\xAF\xED\xA0\x80"
         "b",
         "ab"},
        {"a byte that breaks a sequence off is a key",
         "\xC3"
         "x\xE2\x94\r",
         "x\r"},
        {"controls and Enter as before", "\x01r\r\n", "\x01r\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(keys(c.typed, Charset::Utf8), bytes(c.want)) << c.what;
    EXPECT_EQ(keys("\x1b[3~\xC3\xA9\x1b[D", Charset::Utf8),
              (std::vector<int>{host::KEY_SCAN | host::SCAN_DELETE, 0x82, host::KEY_SCAN | host::SCAN_LEFT}));
    // A CP437 terminal's bytes stay as typed, DEL and all.
    EXPECT_EQ(keys("\x82\xC3\xA9\x7f", Charset::Cp437), bytes("\x82\xC3\xA9\x7f"));
}

// The bytes of one character may come in separate reads: its rest is waited
// for briefly, and a character never completed gives no key.
TEST(Utf8Keys, ACharacterCutByAReadBoundaryIsWaitedFor)
{
    host::FakeHost f;
    f.set_charset(Charset::Utf8);
    f.type("\xE2");
    f.type_at(host::KEY_SEQUENCE_WAIT_MS / 2, "\x94");
    f.type_at(host::KEY_SEQUENCE_WAIT_MS, "\x80");
    EXPECT_EQ(f.key_take(true), 0xC4);
    f.type("\xC3");
    f.type_at(f.ms + host::KEY_SEQUENCE_WAIT_MS + 50, "\xA9z");
    EXPECT_EQ(f.key_take(true), -1);  // the lead byte alone: nothing
    f.ms += 100;
    EXPECT_EQ(f.key_take(true), 'z');  // the late continuation byte is no key either
    EXPECT_EQ(f.key_take(true), -1);
}

TEST(Utf8Output, TheCallersAndTheConsolesBytesAreTranslated)
{
    host::FakeHost f;
    f.caller_write("\xC4\x1b[0m", 5);
    EXPECT_EQ(f.out, "\xC4\x1b[0m");
    f.set_charset(Charset::Utf8);
    f.caller_write("\xC4\x1b[0mok", 7);
    f.console_write("caf\x82", 4);
    EXPECT_EQ(f.out, "\xC4\x1b[0m\xE2\x94\x80\x1b[0mok");
    EXPECT_EQ(f.console, "caf\xC3\xA9");
}

const std::string PROBE = "\x1b[s\x1b[6n\xC3\xA9\x1b[6n";
const std::string PROBE_END = "\x1b[u\x1b[K";

struct ProbeCase {
    const char* what;
    std::string answer;  // typed at once
    Charset charset;
    CharsetChoice::By by;
};

// The terminal is asked where its cursor is before and after "é": one
// column further is UTF-8, two is CP437; the probe is erased, the reports
// are taken off the input, and keys typed around them stay.
TEST(CharsetChoice, TheProbeTellsTheTerminalsApart)
{
    const ProbeCase cases[] = {
        {"UTF-8", "\x1b[3;10R\x1b[3;11R", Charset::Utf8, CharsetChoice::By::Probe},
        {"CP437", "\x1b[3;10R\x1b[3;12R", Charset::Cp437, CharsetChoice::By::Probe},
        {"keys around the reports stay", "x\x1b[1;1Ry\x1b[A\x1b[1;2Rz", Charset::Utf8, CharsetChoice::By::Probe},
        {"a report broken off is typed text", "\x1b[1;q\x1b[1;1R\x1b[1;2R", Charset::Utf8, CharsetChoice::By::Probe},
        {"wrapped at the right margin: cannot tell", "\x1b[3;80R\x1b[4;2R", Charset::Cp437,
         CharsetChoice::By::NoAnswer},
        {"one report only", "\x1b[3;10R", Charset::Cp437, CharsetChoice::By::NoAnswer},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        host::FakeHost f;
        f.charset_env = "auto";
        f.type(c.answer);
        CharsetChoice got = f.choose_charset(true, false);
        EXPECT_EQ(got.charset, c.charset);
        EXPECT_EQ(got.by, c.by);
        EXPECT_EQ(f.charset(), c.charset);
        EXPECT_EQ(f.out, PROBE + PROBE_END);
        EXPECT_EQ(got.unknown, "");
    }
    host::FakeHost f;
    f.charset_env = "";
    f.type("x\x1b[1;1Ry\x1b[A\x1b[1;2Rz");
    f.choose_charset(true, false);
    std::vector<int> typed;
    for (int k; (k = f.key_take(true)) >= 0;) typed.push_back(k);
    EXPECT_EQ(typed, (std::vector<int>{'x', 'y', host::KEY_SCAN | host::SCAN_UP, 'z'}));
}

// A terminal that never answers is CP437, and the start waits no longer
// than the probe's limit.
TEST(CharsetChoice, NoAnswerIsCp437AfterTheProbesLimit)
{
    host::FakeHost f;
    f.charset_env = "auto";
    f.utf8_locale = true;  // the locale does not count for a terminal that can be asked
    const std::uint64_t start = f.ms;
    CharsetChoice got = f.choose_charset(true, false);
    EXPECT_EQ(got.charset, Charset::Cp437);
    EXPECT_EQ(got.by, CharsetChoice::By::NoAnswer);
    EXPECT_EQ(f.ms - start, host::CHARSET_PROBE_WAIT_MS);
    EXPECT_EQ(f.out, PROBE + PROBE_END);
    // The answer that comes too late is a sequence like any other: no key.
    f.type("\x1b[3;10R\x1b[3;11Rk");
    EXPECT_EQ(f.key_take(true), 'k');
}

TEST(CharsetChoice, TheSettingThenTheLocale)
{
    struct {
        const char* setting;
        bool ansi, console, raw, locale;
        Charset charset;
        CharsetChoice::By by;
        const char* unknown;
    } const cases[] = {
        {"cp437", true, false, false, true, Charset::Cp437, CharsetChoice::By::Setting, ""},
        {"UTF8", true, false, false, false, Charset::Utf8, CharsetChoice::By::Setting, ""},
        {"utf-8", false, false, false, false, Charset::Utf8, CharsetChoice::By::Setting, ""},
        {"auto", false, false, false, true, Charset::Utf8, CharsetChoice::By::Locale, ""},
        {"", false, false, false, false, Charset::Cp437, CharsetChoice::By::Default, ""},
        {"latin1", false, false, false, true, Charset::Utf8, CharsetChoice::By::Locale, "latin1"},
        // The console is asked only when it is a terminal.
        {"auto", true, true, false, true, Charset::Utf8, CharsetChoice::By::Locale, ""},
        {"auto", true, true, true, true, Charset::Cp437, CharsetChoice::By::NoAnswer, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.console ? " console" : "") + (c.raw ? " raw" : ""));
        host::FakeHost f;
        f.charset_env = c.setting;
        f.utf8_locale = c.locale;
        f.raw_terminal = c.raw;
        CharsetChoice got = f.choose_charset(c.ansi, c.console);
        EXPECT_EQ(got.charset, c.charset);
        EXPECT_EQ(got.by, c.by);
        EXPECT_EQ(got.unknown, c.unknown);
        const bool probed = c.by == CharsetChoice::By::Probe || c.by == CharsetChoice::By::NoAnswer;
        EXPECT_EQ(c.console ? f.console : f.out, probed ? PROBE + PROBE_END : "");
    }
}

// The locale's variables in their order: LC_ALL, else LC_CTYPE, else LANG.
TEST(CharsetChoice, TheLocaleOfTheDoor)
{
    struct {
        const char *all, *ctype, *lang;
        Charset want;
    } const cases[] = {
        {nullptr, nullptr, "C.UTF-8", Charset::Utf8}, {nullptr, nullptr, "de_DE.utf8", Charset::Utf8},
        {nullptr, "C", "C.UTF-8", Charset::Cp437},    {"C", "C.UTF-8", nullptr, Charset::Cp437},
        {"", "en_US.UTF-8", "C", Charset::Utf8},      {nullptr, nullptr, nullptr, Charset::Cp437},
    };
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG", "DOSCHARSET"};
    std::vector<std::string> saved;
    for (const char* n : names) saved.push_back(getenv(n) ? getenv(n) : std::string("\x01"));
    for (const auto& c : cases) {
        const char* values[] = {c.all, c.ctype, c.lang, "auto"};
        for (int i = 0; i < 4; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        host::PosixHost h;
        EXPECT_EQ(h.choose_charset(false, false).charset, c.want)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 4; ++i) saved[i] == "\x01" ? unsetenv(names[i]) : setenv(names[i], saved[i].c_str(), 1);
}

}  // namespace
