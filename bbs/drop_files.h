// The standard drop files that today's BBS programs write for a door:
// DOOR32.SYS (11 lines), DOOR.SYS (52 lines) and DORINFOn.DEF (13 lines),
// as such a program writes them for one caller.
#pragma once

#include <string>
#include <vector>

namespace bbs {

enum class DropFormat { Door32, DoorSys, Dorinfo };

struct DropCaller {
    std::string name;  // the alias (DORINFO*.DEF: the first name, the last name empty)
    int number = 0;  // the user's record (not written into DORINFO*.DEF)
    int level = 20;
    int node = 1;
    int minutes = 60;
    bool ansi = false;
    bool local = true;  // else a caller at 38400 bps (DOOR32.SYS: by telnet)
    int handle = 0;  // DOOR32.SYS line 2: the telnet socket's descriptor
};

// Lines joined with CR LF, the last one ended too.
inline std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

inline std::vector<std::string> door32_lines(const DropCaller& c)
{
    return {c.local ? "0" : "2",
            std::to_string(c.handle),
            c.local ? "0" : "38400",
            "Fixture BBS 1.0",
            std::to_string(c.number),
            c.name + " Real",
            c.name,
            std::to_string(c.level),
            std::to_string(c.minutes),
            c.ansi ? "1" : "0",
            std::to_string(c.node)};
}

inline std::vector<std::string> door_sys_lines(const DropCaller& c)
{
    std::vector<std::string> l = {c.local ? "COM0:" : "COM1:",
                                  c.local ? "0" : "38400",
                                  "8",
                                  std::to_string(c.node),
                                  "38400",
                                  "Y",
                                  "N",
                                  "Y",
                                  "Y",
                                  c.name + " Real",
                                  "Springfield",
                                  "555-0100",
                                  "555-0101",
                                  "secret",
                                  std::to_string(c.level),
                                  "12",
                                  "01/01/24",
                                  std::to_string(c.minutes * 60),
                                  std::to_string(c.minutes),
                                  c.ansi ? "GR" : "NG",
                                  "24",
                                  "N",
                                  "1,2",
                                  "1",
                                  "12/31/99",
                                  std::to_string(c.number),
                                  "Z",
                                  "0",
                                  "0",
                                  "0",
                                  "9999",
                                  "01/01/70",
                                  "/srv/bbs/data/",
                                  "/srv/bbs/gen/",
                                  "The Sysop",
                                  c.name};
    while (l.size() < 52) l.push_back(l.size() == 37 ? "N" : "0");
    return l;
}

inline std::vector<std::string> dorinfo_lines(const DropCaller& c)
{
    return {"Fixture BBS",
            "The",
            "Sysop",
            c.local ? "COM0" : "COM1",
            c.local ? "0 BAUD,N,8,1" : "38400 BAUD,N,8,1",
            "0",
            c.name,
            "",
            "Springfield",
            c.ansi ? "1" : "0",
            std::to_string(c.level),
            std::to_string(c.minutes),
            "-1"};
}

inline std::vector<std::string> drop_lines(DropFormat f, const DropCaller& c)
{
    switch (f) {
    case DropFormat::Door32: return door32_lines(c);
    case DropFormat::DoorSys: return door_sys_lines(c);
    default: return dorinfo_lines(c);
    }
}

// The file's name as a Linux BBS program writes it (lower case for
// DOOR32.SYS, as they often do).
inline std::string drop_name(DropFormat f, int node)
{
    switch (f) {
    case DropFormat::Door32: return "door32.sys";
    case DropFormat::DoorSys: return "DOOR.SYS";
    default: return "DORINFO" + std::to_string(node) + ".DEF";
    }
}

}  // namespace bbs
