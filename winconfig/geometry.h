#pragma once

// The pure side of carrying window layouts between machines: records of
// screens and windows, which screen holds a window, where a window goes on
// another screen, and the joining of the window server's list with the
// titles the window-access service gives.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace winconfig {

// A screen's full geometry in desktop coordinates; index is its position in
// the screen list.
struct ScreenRecord {
    int index = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const ScreenRecord&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool operator==(const Rect&) const = default;
};

// A window as read from the desktop.
struct WindowRecord {
    std::string title;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool zoomed = false;
    bool operator==(const WindowRecord&) const = default;
};

// A window as the window server lists it: the title may be empty.
struct ServerWindow {
    std::string title;
    Rect frame;
};

// A titled window as the window-access service lists it.
struct TitledWindow {
    std::string title;
    bool zoomed = false;
    // Where the service says the window is, when it says so.
    std::optional<Rect> frame;
    // Minimised: listed, but nowhere on screen.
    bool minimized = false;
};

// The index of the first screen whose half-open area holds (x, y); 0 when
// none does.
int screen_for(double x, double y, const std::vector<ScreenRecord>& screens);

// Where a window saved on screen `from` goes on screen `to`: the same
// relative centre, then clamped so that at least 50 points of it stay on
// the screen sideways and its top stays between the top and 30 points above
// the bottom. The size is kept.
Rect remap(const Rect& window, const ScreenRecord& from, const ScreenRecord& to);

// A list in first-seen order where storing a present key replaces its value
// in place.
template <class Value> class OrderedByTitle {
public:
    void store(const std::string& title, Value value) {
        for (auto& entry : entries_)
            if (entry.first == title) {
                entry.second = std::move(value);
                return;
            }
        entries_.emplace_back(title, std::move(value));
    }
    const Value* find(const std::string& title) const {
        for (const auto& entry : entries_)
            if (entry.first == title)
                return &entry.second;
        return nullptr;
    }
    const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, Value>> entries_;
};

// The titled windows in front-to-back order, one per title (a later window
// of a title replaces an earlier one where that stood); untitled ones are
// left out.
OrderedByTitle<TitledWindow> titles_of(const std::vector<TitledWindow>& windows);

// Whether two frames of one window, read from two services, agree: within
// a point either way, for the rounding of either.
bool same_frame(const Rect& a, const Rect& b);

// Joins the window server's windows (front to back) with the titled ones
// (front to back): named windows first, under their titles; then the
// unnamed windows take the titles not yet used, in the titles' order. A
// titled window whose frame is known takes the unnamed window of the same
// frame, or none: without one it is not on screen (on another Space, say).
// Those whose frame is unknown take the unnamed windows left, in order,
// first with first. Minimised windows take none. Windows of zero width or
// height are never reported; what is left over on either side is dropped.
std::vector<WindowRecord> merge_windows(const std::vector<ServerWindow>& server,
                                        const std::vector<TitledWindow>& titled);

} // namespace winconfig
