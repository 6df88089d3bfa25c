// The line editor fed arbitrary keys, with any mode, length, carried-over
// word and initial content, for callers with and without ANSI.  When the
// keys run out the virtual clock runs on to the inactivity time-out, which
// ends the session (caught here).  The keys come from a CP437 or a UTF-8
// terminal.  The line never outgrows its buffer or the length asked for,
// and the carry-over stays within its own.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_env.h"
#include "sdk/quaykit.h"

namespace {

constexpr int LONGEST_LINE = 81;

std::string text(FuzzedDataProvider& in, std::size_t most)
{
    std::string s = in.ConsumeRandomLengthString(most);
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int maxlen = in.ConsumeIntegralInRange<int>(0, LONGEST_LINE);
    const int mode = in.ConsumeIntegral<std::uint16_t>() & ~KM_LINEEDIT;
    const std::uint8_t terminal = in.ConsumeIntegral<std::uint8_t>();
    const std::string carried = text(in, WORDWRAP_CAP - 1);
    const std::string initial = text(in, static_cast<std::size_t>(maxlen));
    const std::string keys = in.ConsumeRemainingBytesAsString();

    host::FakeHost& fake = fuzz::begin(1000);
    user_misc = terminal & (UM_ANSI | UM_COLOR);
    fake.set_charset(terminal & 0x40 ? host::Charset::Utf8 : host::Charset::Cp437);
    node_misc = terminal & 0x80 ? 0x8000 : 0;
    timeleft = 0xFFFF;
    starttime = fake.now();
    std::snprintf(wordwrap, sizeof wordwrap, "%s", carried.c_str());
    std::unique_ptr<char[]> str(new char[static_cast<std::size_t>(maxlen) + 1]);
    std::memcpy(str.get(), initial.c_str(), initial.size() + 1);
    fake.type(keys);

    int len = -1;
    try {
        len = getstr(str.get(), maxlen, mode);
    } catch (const host::ExitEvent& e) {
        fuzz::check(e.code == 0);
    }
    if (len >= 0) {
        fuzz::check(len <= maxlen);
        fuzz::check(strnlen(str.get(), static_cast<std::size_t>(maxlen) + 1) <= static_cast<std::size_t>(maxlen));
    }
    fuzz::check(strnlen(wordwrap, WORDWRAP_CAP) < static_cast<std::size_t>(WORDWRAP_CAP));
    fuzz::end();
    return 0;
}
