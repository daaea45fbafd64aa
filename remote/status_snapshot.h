#pragma once

#include <QString>

#include <mutex>
#include <optional>

namespace remote {

// The program's state as the status routes report it. Absent names mean
// "nothing shown" and go with index and total 0.
struct StatusSnapshot {
    bool focused = false;
    bool autopilot_enabled = false;
    std::optional<QString> page;
    int page_index = 0;
    int page_total = 0;
    std::optional<QString> window_config;
    int window_config_index = 0;
    int window_config_total = 0;

    friend bool operator==(const StatusSnapshot&, const StatusSnapshot&) = default;
};

// The latest snapshot, written by the GUI thread and read by the server
// thread: each read copies one whole snapshot, never parts of two.
class StatusBoard {
public:
    void publish(StatusSnapshot snapshot);
    StatusSnapshot read() const;

private:
    mutable std::mutex mutex_;
    StatusSnapshot snapshot_;
};

} // namespace remote
