/*
 * Carries window rectangles from one screen to another and merges two lists of windows into one
 * set of records by title. Both remap and place keep the window's centre at the same relative
 * position; remap uses whole screens and leaves the size alone, while place uses usable areas,
 * converts units and shrinks what does not fit. merge_windows takes frames from the server list
 * and zoom states from the titled list, pairing untitled server windows with leftover titles.
 */
#include "winconfig/geometry.h"

#include <algorithm>
#include <cmath>

namespace winconfig {

namespace {

// What stays of a window on its destination screen.
constexpr double KEEP_VISIBLE_SIDEWAYS = 50;
constexpr double KEEP_ABOVE_BOTTOM = 30;

WindowRecord record_of(const std::string& title, const Rect& r, bool zoomed) {
    return {title, r.x, r.y, r.w, r.h, zoomed};
}

} // namespace

int screen_for(double x, double y, const std::vector<ScreenRecord>& screens) {
    // The right and bottom edges are exclusive, so a point on the border between two adjoining
    // screens belongs to the right or lower one. Where screens overlap, the first listed wins.
    for (const auto& s : screens)
        if (s.x <= x && x < double(s.x) + s.w && s.y <= y && y < double(s.y) + s.h)
            return s.index;
    return 0;
}

Rect remap(const Rect& window, const ScreenRecord& from, const ScreenRecord& to) {
    const double cx = (window.x - from.x) + window.w / 2;
    const double cy = (window.y - from.y) + window.h / 2;
    // A centre 960 into a screen 1920 wide lands 1280 into one 2560 wide.
    const double ncx = to.x + cx / from.w * to.w;
    const double ncy = to.y + cy / from.h * to.h;
    double nx = ncx - window.w / 2;
    double ny = ncy - window.h / 2;
    // The lower bound is applied last, so it wins on a screen too small for
    // both.
    nx = std::max(to.x - window.w + KEEP_VISIBLE_SIDEWAYS,
                  std::min(nx, double(to.x) + to.w - KEEP_VISIBLE_SIDEWAYS));
    // The top edge stays on the screen, unlike the sides, which may hang over.
    ny = std::max(double(to.y), std::min(ny, double(to.y) + to.h - KEEP_ABOVE_BOTTOM));
    return {nx, ny, window.w, window.h};
}

System this_system() {
#if defined(__APPLE__)
    return System::MacOS;
#elif defined(_WIN32)
    return System::Windows;
#else
    return System::Linux;
#endif
}

Area usable_area(const ScreenRecord& screen) {
    return screen.usable.value_or(Area{screen.x, screen.y, screen.w, screen.h});
}

Rect place(const Rect& window, bool zoomed, const ScreenRecord& from, Units from_units,
           const ScreenRecord& to, Units to_units) {
    const Area src = usable_area(from);
    const Area dst = usable_area(to);
    if (zoomed)
        return {double(dst.x), double(dst.y), double(dst.w), double(dst.h)};
    // A point is a logical unit on any screen; a logical unit is `scale`
    // pixels.
    const auto per_logical = [](const ScreenRecord& s, Units u) {
        return u == Units::Pixels ? s.scale : 1;
    };
    // From pixels at scale 2 to points the factor is 1/2, so a width of 800 becomes 400.
    const double factor = per_logical(to, to_units) / per_logical(from, from_units);
    // Capping the size also keeps the upper bounds below from falling under the lower ones, which
    // std::clamp requires.
    const double w = std::min(window.w * factor, double(dst.w));
    const double h = std::min(window.h * factor, double(dst.h));
    // The centre as a fraction of the source area needs no unit conversion, since position and
    // size share the source's units.
    const double cx = (window.x - src.x + window.w / 2) / src.w;
    const double cy = (window.y - src.y + window.h / 2) / src.h;
    const double x = std::clamp(dst.x + cx * dst.w - w / 2, double(dst.x), dst.x + dst.w - w);
    const double y = std::clamp(dst.y + cy * dst.h - h / 2, double(dst.y), dst.y + dst.h - h);
    return {x, y, w, h};
}

OrderedByTitle<TitledWindow> titles_of(const std::vector<TitledWindow>& windows) {
    OrderedByTitle<TitledWindow> titles;
    for (const auto& w : windows)
        if (!w.title.empty())
            titles.store(w.title, w);
    return titles;
}

bool same_frame(const Rect& a, const Rect& b) {
    constexpr double SLACK = 1;
    return std::abs(a.x - b.x) <= SLACK && std::abs(a.y - b.y) <= SLACK &&
           std::abs(a.w - b.w) <= SLACK && std::abs(a.h - b.h) <= SLACK;
}

std::vector<WindowRecord> merge_windows(const std::vector<ServerWindow>& server,
                                        const std::vector<TitledWindow>& titled) {
    const OrderedByTitle<TitledWindow> titles = titles_of(titled);
    auto zoomed = [&](const std::string& title) {
        const TitledWindow* w = titles.find(title);
        return w && w->zoomed;
    };
    OrderedByTitle<WindowRecord> merged;
    std::vector<const ServerWindow*> unnamed;
    for (const auto& w : server) {
        // Written as a negated test so that a NaN size is dropped too.
        if (!(w.frame.w > 0) || !(w.frame.h > 0))
            continue;
        if (w.title.empty())
            unnamed.push_back(&w);
        else
            merged.store(w.title, record_of(w.title, w.frame, zoomed(w.title)));
    }
    // Each unused title's unnamed window: by frame where the frame is
    // known, then by position among those left.
    std::vector<const TitledWindow*> unused;
    // Minimized windows are left out so that they do not claim an unnamed window belonging to
    // another title.
    for (const auto& entry : titles.entries())
        if (!merged.find(entry.first) && !entry.second.minimized)
            unused.push_back(&entry.second);
    // Runs parallel to unused; null means that no window has been found for that title.
    std::vector<const ServerWindow*> taken_by(unused.size(), nullptr);
    std::vector<bool> taken(unnamed.size(), false);
    // Exact evidence goes first: were positions handed out before frames, a title without a frame
    // could take a window that another title's frame identifies.
    for (std::size_t t = 0; t < unused.size(); ++t) {
        if (!unused[t]->frame)
            continue;
        for (std::size_t u = 0; u < unnamed.size() && !taken_by[t]; ++u)
            if (!taken[u] && same_frame(*unused[t]->frame, unnamed[u]->frame)) {
                taken[u] = true;
                taken_by[t] = unnamed[u];
            }
    }
    std::size_t next = 0;
    for (std::size_t t = 0; t < unused.size(); ++t) {
        // A title whose known frame matched nothing stays without a window; it does not fall back
        // to position.
        if (unused[t]->frame)
            continue;
        // With unnamed windows A, B and C and B already taken by frame, the first two titles
        // without a frame get A and C.
        while (next < unnamed.size() && taken[next])
            ++next;
        if (next == unnamed.size())
            break;
        taken[next] = true;
        taken_by[t] = unnamed[next];
    }
    // Titles still without a window give no record, and unnamed windows nobody claimed are
    // dropped.
    for (std::size_t t = 0; t < unused.size(); ++t)
        if (taken_by[t])
            merged.store(unused[t]->title,
                         record_of(unused[t]->title, taken_by[t]->frame, unused[t]->zoomed));
    std::vector<WindowRecord> out;
    out.reserve(merged.entries().size());
    for (const auto& entry : merged.entries())
        out.push_back(entry.second);
    return out;
}

} // namespace winconfig
