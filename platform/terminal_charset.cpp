// The byte set of the terminal: the setting, the probe, the locale, and the
// translation of what is written for a UTF-8 terminal.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/posix.h"

namespace host {

namespace {

constexpr int ESC = 0x1B;
// The cursor's place is saved and asked; then comes "é" in UTF-8, one
// column there and two CP437 characters ("├⌐") elsewhere, and the place is
// asked again.
const char PROBE[] = "\x1b[s\x1b[6n\xC3\xA9\x1b[6n";
// Back to the saved place, the probe's character erased.
const char PROBE_END[] = "\x1b[u\x1b[K";

bool has_high(const void* buf, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(buf);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] >= 0x80) return true;
    return false;
}

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A cursor position report, ESC [ row ; column R, read byte by byte.
struct ReportReader {
    std::string part;  // the bytes that may still become a report
    int row = 0, col = 0;

    enum class Step { More, Report, NotOne };
    Step feed(unsigned char b)
    {
        part += static_cast<char>(b);
        if (part.size() == 1) return b == ESC ? Step::More : Step::NotOne;
        if (part.size() == 2) return b == '[' ? Step::More : Step::NotOne;
        if ((b >= '0' && b <= '9') || b == ';') return part.size() < 16 ? Step::More : Step::NotOne;
        if (b != 'R') return Step::NotOne;
        const char* body = part.c_str() + 2;
        const char* semi = std::strchr(body, ';');
        if (!semi || semi == body || semi[1] == 'R' || std::strchr(semi + 1, ';')) return Step::NotOne;
        row = std::atoi(body);
        col = std::atoi(semi + 1);
        part.clear();
        return Step::Report;
    }
};

}  // namespace

// The bytes as the terminal is to get them, into its sink.
void PosixHost::write_translated(bool console, const void* buf, std::size_t n)
{
    if (charset_ != Charset::Utf8 || !has_high(buf, n)) return sink(console, buf, n);
    translated_.clear();
    cp437_to_utf8(static_cast<const char*>(buf), n, translated_);
    sink(console, translated_.data(), translated_.size());
}

void PosixHost::caller_write(const void* buf, std::size_t n)
{
    write_translated(false, buf, n);
}

void PosixHost::console_write(const void* buf, std::size_t n)
{
    write_translated(true, buf, n);
}

Charset PosixHost::charset()
{
    return charset_;
}

void PosixHost::set_charset(Charset c)
{
    charset_ = c;
}

std::string PosixHost::charset_setting()
{
    const char* v = std::getenv("DOSCHARSET");
    return v ? v : "";
}

bool PosixHost::locale_utf8()
{
    const char* v = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        v = std::getenv(name);
        if (v && *v) break;
    }
    if (!v || !*v) return false;
    const std::string s = lower(v);
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

std::uint64_t PosixHost::clock_ms()
{
    return posix::mono_us() / 1000;
}

void PosixHost::sink(bool console, const void* buf, std::size_t n)
{
    if (console)
        console_sink(buf, n);
    else
        caller_sink(buf, n);
}

// The columns the probe's character took: 1 or more; 0 when the answer
// cannot tell (it wrapped at the right margin), -1 when none came in time.
int PosixHost::probe_columns(bool console)
{
    sink(console, PROBE, sizeof PROBE - 1);
    const std::uint64_t end = clock_ms() + CHARSET_PROBE_WAIT_MS;
    ReportReader reader;
    int rows[2] = {}, cols[2] = {};
    int reports = 0;
    // Bytes that are no report are keys typed meanwhile, in their order.
    std::string typed;
    while (reports < 2) {
        int b = key_poll();
        if (b < 0) {
            if (input_closed()) break;
            const std::uint64_t now = clock_ms();
            if (now >= end) break;
            key_wait(static_cast<unsigned>(end - now));
            continue;
        }
        switch (reader.feed(static_cast<unsigned char>(b))) {
        case ReportReader::Step::More: break;
        case ReportReader::Step::Report:
            rows[reports] = reader.row;
            cols[reports] = reader.col;
            ++reports;
            break;
        case ReportReader::Step::NotOne: {
            // Its last byte may begin a report of its own.
            const char last = reader.part.back();
            typed.append(reader.part, 0, reader.part.size() - 1);
            reader.part.clear();
            if (last == ESC)
                reader.feed(ESC);
            else
                typed += last;
            break;
        }
        }
    }
    typed += reader.part;
    unread_.insert(unread_.end(), typed.begin(), typed.end());
    sink(console, PROBE_END, sizeof PROBE_END - 1);
    if (reports < 2) return -1;
    if (rows[1] != rows[0] || cols[1] <= cols[0]) return 0;
    return cols[1] - cols[0];
}

CharsetChoice PosixHost::choose_charset(bool ansi, bool console)
{
    CharsetChoice choice;
    const std::string raw = charset_setting();
    const std::string setting = lower(raw);
    if (setting == "cp437") {
        choice.charset = Charset::Cp437;
        choice.by = CharsetChoice::By::Setting;
    } else if (setting == "utf8" || setting == "utf-8") {
        choice.charset = Charset::Utf8;
        choice.by = CharsetChoice::By::Setting;
    } else {
        if (!setting.empty() && setting != "auto") choice.unknown = raw;
        if (ansi && (!console || terminal_raw())) {
            const int columns = probe_columns(console);
            choice.by = columns > 0 ? CharsetChoice::By::Probe : CharsetChoice::By::NoAnswer;
            choice.charset = columns == 1 ? Charset::Utf8 : Charset::Cp437;
        } else if (locale_utf8()) {
            choice.charset = Charset::Utf8;
            choice.by = CharsetChoice::By::Locale;
        }
    }
    set_charset(choice.charset);
    return choice;
}

}  // namespace host
