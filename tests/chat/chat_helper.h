// The chat in-process, as node `node` of the tests' BBS (bbs/bbs.h)
// in a temporary directory.  Other nodes are simulated by their files (ON,
// GONE, queues, NODE.DAB records).  The fake host catches the caller's bytes,
// standard output and the exit.
//
//   ctrl/NODE.DAB        `nodes` records, node n: status in use, user n
//   data/USER/NAME.DAT   Ann, Bob, Cid, Dee (users 1 to 4), then the caller
//                        if not one of them, more by add_user
//   home                 the chat's home directory, the current directory;
//                        no MURMUREX.CFG (a test writes the one it needs)
//   shared               the shared directory: mrx_root and mrx_dir
#pragma once

#include <optional>
#include <string>

#include "bbs/bbs.h"
#include "bbs/files.h"
#include "chat/murmurex.h"
#include "platform/fake_host.h"

struct ChatEnv {
    explicit ChatEnv(int nodes = 4, int node = 1, const char* name = "Ann", int level = 20);
    ~ChatEnv();
    ChatEnv(const ChatEnv&) = delete;
    ChatEnv& operator=(const ChatEnv&) = delete;

    host::FakeHost fake;
    bbs::Bbs layout;
    std::string root;  // host paths, those of the layout
    std::string home;
    std::string shared;

    // DOS form of a host path and back.
    std::string dos(const std::string& hostpath) const;
    std::string hostp(const std::string& dospath) const;
    // Host path of the current channel's directory (mrx_dir), with a final '/'.
    std::string channel_dir() const;

    // A file in the chat's home directory (MURMUREX.CFG, STRINGS.DAT, ...).
    void write_home(const std::string& name, const std::string& bytes) const;

    // Another node in a channel directory (DOS path with a final backslash;
    // empty: mrx_dir): its ON or GONE file, "name\r\nlevel".
    void place_on(int node, const std::string& name, int level = 20, const std::string& dir = "") const;
    void place_gone(int node, const std::string& name, int level = 20, const std::string& dir = "") const;
    // A node's queue file in a channel directory (empty: mrx_dir); none when absent.
    std::optional<std::string> queue(int node, const std::string& dir = "") const;
    void write_queue(int node, const std::string& bytes, const std::string& dir = "") const;

    // NODE.DAB records, read and written directly.
    node_t node_record(int n) const;
    void set_node_record(int n, const node_t& rec) const;

    // Appends a user to NAME.DAT; returns its number.
    int add_user(const std::string& name);

    // The caller's bytes and standard output since the last call.
    std::string take_out();
    std::string take_stdout();

    // What the caller sees of the Ctrl-A text `text` shown from the colour
    // `from`; curatr stays as it was.
    std::string render(const std::string& text, std::uint8_t from);
    // What the caller saw while `action` ran, beside what the caller sees of
    // the Ctrl-A text `expected` shown from the colour the action started in.
    struct Screen {
        std::string got, want;
    };
    template <class F> Screen screen(F action, const std::string& expected)
    {
        take_out();
        std::uint8_t start_attr = curatr;
        action();
        Screen s;
        s.got = take_out();
        s.want = render(expected, start_attr);
        return s;
    }

private:
    std::string old_cwd_;
    int users_ = 0;
    std::string dir_or_mrx(const std::string& dir) const;
};
