// The installer's questions that repeat until they get an answer.
#include <cstring>
#include <string>

#include "install/install.h"
#include "sdk/console/console.h"

// Puts questions to the sysop on the console and repeats each until the answer can be used. A name
// only has to be non-empty. A directory is first expanded against a base directory, then checked
// for length and for the mark of a private channel; a refusal is explained in red before the
// question comes again.
void say(int colour, const char* text)
{
    console_color(colour);
    console_puts(text);
}

void prompt(const char* text)
{
    console_crlf();
    say(YELLOW, text);
    console_color(GREEN);
    bprintf(":\1h\1w");
}

void ask_name(const char* text, char* buf)
{
    do {
        prompt(text);
    } while (getstr(buf, NAME_MAX, KM_YIELD) == 0);
}

bool temp_dir_too_long(const char* dir)
{
    std::size_t len = std::strlen(dir);
    // The backslash still to be added counts: 63 characters without one make 64 and pass, 64
    // without one make 65 and are refused.
    bool needs_backslash = len == 0 || dir[len - 1] != '\\';
    return len + (needs_backslash ? 1 : 0) > static_cast<std::size_t>(SHARED_DIR_MAX);
}

static_assert(SHARED_DIR_MAX == 64, "the refusal below names the limit");

const char* temp_dir_refusal(const char* dir)
{
    if (temp_dir_too_long(dir))
        return "That directory is too long for Murmurex: at most 64 characters,\r\n"
               "the final backslash included.\r\n";
    if (marks_private_channel(dir))
        return "That directory ends in a digit, which Murmurex takes for a private channel.\r\n";
    return nullptr;
}

bool is_relative_dir(const std::string& dir)
{
    if (dir.empty() || dir[0] == '\\' || dir[0] == '/') return false;
    return !(dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/'));
}

std::string full_dir(const std::string& answer, const std::string& base)
{
    if (!is_relative_dir(answer)) return answer;
    auto found = host::sys().fullpath(base + answer);
    if (!found || found->empty()) return answer;
    std::string full = *found;
    // Restores a final backslash that the expansion dropped. An empty answer has already returned
    // above, so back() has a character to read.
    if (answer.back() == '\\' && full.back() != '\\') full += '\\';
    return full;
}

std::string ask_temp_dir(const std::string& base, const char* example)
{
    const std::string question = std::string("Enter temporary directory\r\n") + example + "\r\n";
    for (;;) {
        char buf[TEMP_DIR_MAX + 2] = "";
        prompt(question.c_str());
        if (getstr(buf, TEMP_DIR_MAX, KM_YIELD | KM_TOUPPER) == 0) continue;
        std::string dir = full_dir(buf, base);
        // Checked after the expansion, because a short relative answer can exceed the limit once
        // base stands before it.
        const char* why = temp_dir_refusal(dir.c_str());
        if (why) {
            say(RED, why);
            continue;
        }
        if (dir.back() == '/') dir.pop_back();
        if (dir.back() != '\\') dir += '\\';
        return dir;
    }
}
