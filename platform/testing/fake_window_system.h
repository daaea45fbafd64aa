#pragma once

// Stands in for the window system in tests: the windows of one process as
// set, front to back, and a record of every call that changes them.
#include "platform/process_finder.h"
#include "platform/window_system.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class FakeWindowSystem final : public WindowSystem {
public:
    struct Call {
        std::string what; // "move", "resize", "zoom", "activate"
        WindowHandle window = 0;
        double a = 0;
        double b = 0;
        bool operator==(const Call&) const = default;
    };

    bool available() override { return usable; }
    WindowAccessBlock block() override { return usable ? WindowAccessBlock::None : blocked_by; }
    bool granted(AccessGrant grant) override {
        return grant == AccessGrant::Windows ? windows_granted : screen_contents_granted;
    }
    void ask_for(AccessGrant grant) override { asked.push_back(grant); }
    std::string diagnostics() override { return diag; }
    bool device_pixels() const override { return !in_points; }
    std::vector<SystemScreen> screens() override { return screen_list; }
    std::vector<SystemWindow> windows_of(qint64 of) override {
        return usable && of == pid ? windows : std::vector<SystemWindow>{};
    }
    std::optional<std::vector<SystemWindow>> server_windows_of(qint64 of) override {
        if (!server_windows)
            return std::nullopt;
        return usable && of == pid ? *server_windows : std::vector<SystemWindow>{};
    }
    int move(WindowHandle window, double x, double y) override {
        calls.push_back({"move", window, x, y});
        return move_error;
    }
    int resize(WindowHandle window, double w, double h) override {
        calls.push_back({"resize", window, w, h});
        return resize_error;
    }
    void set_zoomed(WindowHandle window, bool zoomed) override {
        calls.push_back({"zoom", window, zoomed ? 1.0 : 0.0, 0});
    }
    void activate(WindowHandle window, bool wait) override {
        calls.push_back({"activate", window, wait ? 1.0 : 0.0, 0});
    }

    bool usable = true;
    bool windows_granted = true;
    bool screen_contents_granted = true;
    // The prompts shown, in order.
    std::vector<AccessGrant> asked;
    WindowAccessBlock blocked_by = WindowAccessBlock::Unavailable;
    std::string diag = "fake window system";
    // Counting in the desktop's points, as macOS does.
    bool in_points = false;
    std::vector<SystemScreen> screen_list;
    qint64 pid = 0;
    std::vector<SystemWindow> windows;
    // Set for a window server that lists frames apart, as macOS does.
    std::optional<std::vector<SystemWindow>> server_windows;
    int move_error = 0;
    int resize_error = 0;
    std::vector<Call> calls;
};

// Finds the process it is given, or fails as set.
class FixedProcessFinder final : public ProcessFinder {
public:
    explicit FixedProcessFinder(std::optional<qint64> pid) : pid_(pid) {}
    std::optional<qint64> find_pro_tools() override {
        if (!failure.empty())
            throw std::runtime_error(failure);
        return pid_;
    }

    std::string failure;

private:
    std::optional<qint64> pid_;
};

} // namespace platform
