// Channel topics: TOPIC.TXT in the channel's directory, one line of at most
// 79 characters without a line end.  Every copy in the channel reads it; the
// last write wins; the last user to leave a channel deletes it.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "chat/murmurex.h"
#include "platform/host.h"

namespace {

constexpr int TOPIC_MAX = 79;

// Shown when TOPIC.TXT cannot be written; nothing is announced then.
const char TOPIC_NOT_SAVED[] = "\1n\1rCouldn't save the topic.\r\n";

std::string topic_path()
{
    return std::string(mrx_dir) + TOPIC_TXT;
}

// Writes the whole topic or nothing: a short write takes the partial file
// away again.
bool save_topic(const std::string& path, const char* topic)
{
    int h = nopen(path.c_str(), host::WR | host::CREAT | host::TRUNC);
    if (h < 0) return false;
    std::size_t n = std::strlen(topic);
    const host::Result<long> written = host::sys().write(h, topic, n);
    const bool whole = written && *written == static_cast<long>(n);
    nclose(h);
    if (!whole) delete_if_present(path.c_str());
    return whole;
}

}  // namespace

void print_topic(const char* prefix)
{
    std::string path = topic_path();
    if (fexist(path.c_str())) {
        auto h = nopen_result(path.c_str(), host::RD);
        if (!h) {
            if (fexist(path.c_str())) fail_session(h.err, "cannot read", path);
            bputs(l[L_NO_TOPIC]);  // deleted meanwhile by the last user leaving
        } else {
            char topic[TOPIC_MAX + 1] = {};
            Stream in(*h);
            in.gets(topic, sizeof topic);
            in.close();
            truncsp(topic);
            strip_screen_codes(topic);  // an older TOPIC.TXT may hold them
            bputs(prefix);
            bputs(" ");
            bputs(topic);
        }
    } else {
        bputs(l[L_NO_TOPIC]);
    }
    crlf();
}

void change_topic()
{
    crlf();
    lprintf(l[L_ENTER_TOPIC]);
    lprintf(l[L_TOPIC_PROMPT]);
    char topic[TOPIC_MAX + 1] = {};
    getstr(topic, TOPIC_MAX, KM_YIELD | KM_CODES);
    if (!topic[0]) return;
    strip_screen_codes(topic);  // everybody who enters the channel sees it
    if (!save_topic(topic_path(), topic)) {
        bputs(TOPIC_NOT_SAVED);
        return;
    }
    crlf();
    lprintf(l[L_TOPIC_CHANGED]);
    bputs(topic);
    crlf();
    // The announcement, the topic and the line end go into each queue in one
    // append, so that no other node's text falls between them.
    std::string text = with_user_name(l[L_TOPIC_ANNOUNCED]) + topic + "\r\n";
    printall(text.c_str());
}

void delete_topic()
{
    delete_if_present(topic_path().c_str());
}
