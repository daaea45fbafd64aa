#pragma once

// The program against the stand-in host, seen through the session's memory
// locations and the memory-location commands the host received.
#include "app_fixture.h"

#include <string>
#include <vector>

namespace apptest {

struct Marker {
    int number = 0;
    std::string name;
    std::string comments;

    friend bool operator==(const Marker&, const Marker&) = default;
    // Prints the length in place of the text, since a chunk can run to 950 characters and would
    // bury a failure message.
    friend std::ostream& operator<<(std::ostream& out, const Marker& m) {
        return out << m.number << " " << m.name << " (" << m.comments.size() << " chars)";
    }
};

// A memory-location command as the host received it.
struct Sent {
    std::string command;
    ptlink::Json body;

    friend std::ostream& operator<<(std::ostream& out, const Sent& s) {
        return out << s.command << " " << s.body.dump();
    }
};

class SessionMarkersTest : public AppTest {
protected:
    std::unique_ptr<app::VeiloApp> window;

    void SetUp() override {
        host.start();
        window = std::make_unique<app::VeiloApp>(environment());
        ASSERT_TRUE(window->link.connected);
    }
    void TearDown() override { window.reset(); }

    app::VeiloApp& app() { return *window; }

    // Replaces whatever marker already has this number; markers of the same name under other
    // numbers stay.
    void place(int number, const std::string& name, const std::string& comments = "") {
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
    std::vector<Marker> program_markers() const {
        std::vector<Marker> markers;
        const auto session = host.session().value();
        for (const auto& [number, m] : session.memory_locations)
            if (m.name.starts_with("_VRD"))
                markers.push_back({number, m.name, m.comments});
        return markers;
    }

    // Throws when the number is not in use, so a test asks only for markers it expects to exist.
    standin::MemoryLocation marker_at(int number) const {
        return host.session()->memory_locations.at(number);
    }

    // Of several markers with the name, the one with the lowest number is returned.
    std::optional<standin::MemoryLocation> marker(const std::string& name) const {
        const auto session = host.session().value();
        for (const auto& [number, m] : session.memory_locations)
            if (m.name == name)
                return m;
        return std::nullopt;
    }

    // Memory-location commands since the last call (the event listener's
    // own traffic and the polls are left out).
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        // A command without a body becomes an empty object, because parsing an empty text would
        // throw.
        for (const auto& record : host.commands())
            if (record.command.find("MemoryLocation") != std::string::npos)
                out.push_back({record.command, record.body.empty()
                                                   ? ptlink::Json::object()
                                                   : ptlink::Json::parse(record.body)});
        // Empties the whole record, including the commands that the filter passed over.
        host.clear_commands();
        return out;
    }

    std::vector<std::string> sent_names() {
        std::vector<std::string> names;
        for (const auto& s : sent())
            names.push_back(s.command);
        return names;
    }

    std::map<std::string, int> heights() const {
        std::map<std::string, int> out;
        const auto session = host.session().value();
        for (const auto& t : session.tracks)
            out[t.name] = t.height;
        return out;
    }
};

} // namespace apptest
