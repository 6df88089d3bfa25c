// Texts with Ctrl-A codes shown to a caller with or without ANSI, colour and
// a screen of a few rows (pauses answered by the keys that follow the text,
// or ended by inactivity on the virtual clock).  A caller without ANSI never
// receives an escape sequence the text did not hold, and the tracked cursor
// column stays in its range.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

#include "fuzz/fuzz_env.h"
#include "sdk/common/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint8_t terminal = in.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t rows = in.ConsumeIntegralInRange<std::uint8_t>(0, 30);
    std::string text = in.ConsumeRandomLengthString(4096);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    std::string keys = in.ConsumeRemainingBytesAsString();

    host::FakeHost& fake = fuzz::begin(20000);
    user_misc = terminal & (UM_ANSI | UM_COLOR);
    user_rows = static_cast<std::int8_t>(rows);
    curatr = terminal & 0x80 ? 7 : terminal;  // whatever the last text left
    timeleft = 0xFFFF;
    starttime = fake.now();
    fake.type(keys);
    try {
        bputs(text.c_str());
        outbuf_flush();
    } catch (const host::ExitEvent&) {
    }
    if (!(user_misc & UM_ANSI) && text.find('\x1b') == std::string::npos && keys.find('\x1b') == std::string::npos)
        fuzz::check(fake.out.find('\x1b') == std::string::npos);
    fuzz::check(cursor_col >= 1 && cursor_col <= 1000);
    fuzz::check(lbuflen >= 0 && lbuflen <= LBUF_SIZE);
    fuzz::end();
    return 0;
}
