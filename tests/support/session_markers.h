#pragma once

// A stand-in session seen through its memory locations and the
// memory-location commands the host received.
#include "standin/host.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct Marker {
    int number = 0;
    std::string name;
    std::string comments;

    friend bool operator==(const Marker&, const Marker&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Marker& m) {
        return out << m.number << " " << m.name << " (" << m.comments.size() << " chars)";
    }
};

// A memory-location command as the host received it.
struct Sent {
    std::string command;
    nlohmann::ordered_json body;

    friend std::ostream& operator<<(std::ostream& out, const Sent& s) {
        return out << s.command << " " << s.body.dump();
    }
};

// Each track's hidden flag and height, by name.
using Layout = std::map<std::string, std::pair<bool, int>>;

inline Layout layout_of(const standin::Host& host) {
    Layout out;
    const standin::Session session = host.session().value();
    for (const auto& t : session.tracks)
        out[t.name] = {t.hidden, t.height};
    return out;
}

inline void place(standin::Host& host, int number, const std::string& name,
                  const std::string& comments = "") {
    host.with_session([&](standin::Session& s) {
        standin::MemoryLocation m;
        m.number = number;
        m.name = name;
        m.comments = comments;
        m.time_properties = "TP_None";
        s.memory_locations[number] = m;
    });
}

// The program's own markers, by ascending number.
inline std::vector<Marker> program_markers(const standin::Host& host) {
    std::vector<Marker> markers;
    const standin::Session session = host.session().value();
    for (const auto& [number, m] : session.memory_locations)
        if (m.name.starts_with("_VRD"))
            markers.push_back({number, m.name, m.comments});
    return markers;
}

inline std::optional<standin::MemoryLocation> marker(const standin::Host& host,
                                                     const std::string& name) {
    const standin::Session session = host.session().value();
    for (const auto& [number, m] : session.memory_locations)
        if (m.name == name)
            return m;
    return std::nullopt;
}

// Memory-location commands since the last call; the polls are left out.
inline std::vector<Sent> sent(standin::Host& host) {
    std::vector<Sent> out;
    for (const auto& record : host.commands())
        if (record.command.find("MemoryLocation") != std::string::npos)
            out.push_back({record.command, record.body.empty()
                                               ? nlohmann::ordered_json::object()
                                               : nlohmann::ordered_json::parse(record.body)});
    host.clear_commands();
    return out;
}

// The memory locations recalled since the last look.
inline std::vector<int> recalled(standin::Host& host) {
    std::vector<int> numbers;
    for (const Sent& s : sent(host))
        if (s.command == "CId_SelectMemoryLocation")
            numbers.push_back(s.body["number"].get<int>());
    return numbers;
}

// The commands the host was sent, in order, but those of the event stream,
// which a client sends on a thread of its own, at its own time.
inline std::vector<std::string> session_commands(const standin::Host& host) {
    std::vector<std::string> out;
    for (const auto& c : host.commands())
        if (c.command != "CId_PollEvents" && c.command != "CId_SubscribeToEvents")
            out.push_back(c.command);
    return out;
}

inline std::vector<std::string> sent_names(standin::Host& host) {
    std::vector<std::string> names;
    for (const auto& s : sent(host))
        names.push_back(s.command);
    return names;
}

inline std::map<std::string, int> heights(const standin::Host& host) {
    std::map<std::string, int> out;
    const standin::Session session = host.session().value();
    for (const auto& t : session.tracks)
        out[t.name] = t.height;
    return out;
}

} // namespace testsupport
