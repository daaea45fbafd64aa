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

// The systems a layout may come from.
enum class System { MacOS, Windows, Linux };
// The system this program was built for.
System this_system();

// What a desktop's coordinates count: macOS's points, one per logical unit
// whatever the screen's scale, or device pixels (Windows, X11).
enum class Units { Points, Pixels };

// A rectangle of the desktop, in its coordinates.
struct Area {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Area&) const = default;
};

// A screen's full geometry in desktop coordinates; index is its position in
// the screen list.
struct ScreenRecord {
    int index = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    // Device pixels per logical unit.
    double scale = 1;
    // Where windows go, without menu bar, Dock or taskbar; absent: the
    // whole screen.
    std::optional<Area> usable = std::nullopt;
    bool operator==(const ScreenRecord&) const = default;
};

// The scales a screen may have: Windows goes from 100 % to 500 %, an X11
// desktop may count fewer than 96 dpi.
constexpr double MIN_SCALE = 0.25;
constexpr double MAX_SCALE = 8;

// The screen's usable area, the whole screen where none is known.
Area usable_area(const ScreenRecord& screen);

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

// Where a window saved on screen `from`, counted in from_units, goes on
// screen `to`, counted in to_units: its centre at the same place relative
// to the two usable areas; its logical size kept (each side's units
// converted through its screen's scale), but no larger than the usable
// area; and the whole of it inside that area. A zoomed (maximised) window
// fills the usable area, where zooming it there puts it.
Rect place(const Rect& window, bool zoomed, const ScreenRecord& from, Units from_units,
           const ScreenRecord& to, Units to_units);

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
