// The windows of the current window configuration as real top-level
// windows, titled as Pro Tools titles them, so that desktop tools can read
// and move them. The entry titled like the Edit window places the Edit
// window itself.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "standin/session.h"

namespace standin::window {

class ConfigurationWindows {
public:
    explicit ConfigurationWindows(QWidget& edit_window) : edit_window_(edit_window) {}

    // Opens, moves and closes windows when the session's current
    // configuration (or what it holds) changed since the last call, and
    // leaves them where the user put them otherwise.
    void follow(const std::optional<Session>& s);

    // How many windows besides the Edit window the configuration opened.
    size_t count() const { return windows_.size(); }

private:
    using Key = std::pair<std::string, int>; // title, occurrence of that title
    struct Applied {
        std::string session;
        int index = 0;
        std::vector<WindowPlacement> windows;
        bool operator==(const Applied&) const = default;
    };

    void apply(const std::vector<WindowPlacement>& placements, const std::string& edit_title);

    QWidget& edit_window_;
    std::optional<Applied> applied_;
    std::vector<std::pair<Key, std::unique_ptr<QWidget>>> windows_;
};

} // namespace standin::window
