// stripattr and rollover on arbitrary lines.  stripattr only removes bytes,
// keeps every Ctrl-A it leaves paired with its code, and changes nothing on
// a second pass.  rollover never writes past the buffer it is given, and
// only turns blanks into line breaks: with the breaks put back as blanks the
// line is the one it was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "chat/murmurex.h"
#include "fuzz/fuzz_env.h"

namespace {

void check_stripattr(const std::string& line)
{
    std::string s = line;
    stripattr(s.data());
    std::string once = s.c_str();
    fuzz::check(once.size() <= line.size());
    for (std::size_t i = 0; i < once.size(); ++i)
        if (once[i] == '\1') fuzz::check(++i < once.size());
    std::string again = once;
    stripattr(again.data());
    fuzz::check(std::strcmp(again.c_str(), once.c_str()) == 0);
}

void check_rollover(const std::string& line, std::size_t extra)
{
    const std::size_t cap = line.size() + 5 + extra;
    std::unique_ptr<char[]> buf(new char[cap]);  // exactly cap bytes, for the address checker
    std::memcpy(buf.get(), line.c_str(), line.size() + 1);
    rollover(buf.get(), cap);
    std::string out(buf.get(), strnlen(buf.get(), cap));
    fuzz::check(out.size() < cap);
    if (line.find('\r') != std::string::npos) return;
    std::string back;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r') {
            fuzz::check(i + 1 < out.size() && out[i + 1] == '\n');
            back += ' ';
            ++i;
        } else {
            back += out[i];
        }
    }
    fuzz::check(back == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::size_t extra = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    std::string line = in.ConsumeRemainingBytesAsString();
    line.erase(std::find(line.begin(), line.end(), '\0'), line.end());
    if (line.size() > 1024) line.resize(1024);
    fuzz::begin();
    check_stripattr(line);
    check_rollover(line, extra);
    fuzz::end();
    return 0;
}
