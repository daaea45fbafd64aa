/*
 * Answers what the layout capture and apply ask about another program's windows and the screens,
 * by combining a window system, a process finder and Qt. Window calls check reachability or grants
 * and then pass to the window system, whose listings are reshaped into the layout's records.
 * Geometry runs in one of two coordinate systems, device pixels or Qt's scaled points, and the
 * window system's device_pixels() decides which conversion applies. Pictures are whole-screen
 * grabs cut down to the regions asked for. The set of grants already asked for is shared between
 * threads under a mutex.
 */
#include "winconfig/window_access.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

namespace winconfig {

// block_for stops at the first grant missing, so the order here decides what is reported: with
// both missing, screen contents come up once windows have been granted.
std::vector<platform::AccessGrant> grants_for(AccessStep step) {
    if (step == AccessStep::WindowsAndPictures)
        return {platform::AccessGrant::Windows, platform::AccessGrant::ScreenContents};
    return {platform::AccessGrant::Windows};
}

platform::WindowAccessBlock block_without(platform::AccessGrant grant) {
    return grant == platform::AccessGrant::Windows ? platform::WindowAccessBlock::Permission
                                                   : platform::WindowAccessBlock::ScreenRecording;
}

// The qualified name reaches the free function; unqualified, the call would find this member and
// recurse. This default takes the region as device pixels.
QRect WindowAccess::qt_geometry_of(const ScreenRecord& region) {
    return winconfig::qt_geometry_of(region);
}

std::vector<std::pair<std::string, WindowRef>> WindowAccess::window_refs_by_title(qint64 pid) {
    std::vector<std::pair<std::string, WindowRef>> out;
    const auto windows = titled_windows(pid);
    for (const auto& [title, window] : windows.entries())
        out.emplace_back(title, window.ref);
    return out;
}

namespace {

// A screen's rectangle in device pixels: Qt keeps its origin there and
// divides only its size by the scale.
QRect device_geometry(const QScreen& screen) {
    // At a ratio of 1.5, a screen Qt gives as 1280 × 720 at (1920, 0) becomes 1920 × 1080 at
    // (1920, 0).
    const QRect g = screen.geometry();
    return {g.topLeft(), (QSizeF(g.size()) * screen.devicePixelRatio()).toSize()};
}

// A screen's rectangle in the desktop's coordinates.
QRect desktop_geometry(const QScreen& screen, bool device_pixels) {
    return device_pixels ? device_geometry(screen) : screen.geometry();
}

// Gives null when the point lies in a gap between screens or outside them all. The flag must match
// the coordinates the point is in, or a scaled desktop may yield the wrong screen.
QScreen* screen_holding(QPoint point, bool device_pixels = true) {
    const QList<QScreen*> all = QGuiApplication::screens();
    const auto holder = std::find_if(all.begin(), all.end(), [&](const QScreen* screen) {
        return desktop_geometry(*screen, device_pixels).contains(point);
    });
    return holder == all.end() ? nullptr : *holder;
}

} // namespace

QRect qt_geometry_of(const ScreenRecord& region) {
    const QPoint corner(region.x, region.y);
    // The top left corner alone picks the screen, so a region reaching over two screens is
    // converted by the ratio of the one it starts on.
    const QScreen* screen = screen_holding(corner);
    if (!screen)
        return {region.x, region.y, region.w, region.h};
    const qreal ratio = screen->devicePixelRatio();
    const QPoint origin = device_geometry(*screen).topLeft();
    // Only the distance from the screen's origin is scaled. At ratio 2 on a screen at (1920, 0), a
    // region of 800 × 600 at (2120, 100) has the offset (200, 100), halved to (100, 50), and so
    // lands at (2020, 50) with 400 × 300.
    const QPointF offset = QPointF(corner - origin) / ratio;
    return {screen->geometry().topLeft() + offset.toPoint(),
            (QSizeF(region.w, region.h) / ratio).toSize()};
}

// The result may be smaller than asked on one side: 1920 × 1080 into 260 × 146 gives 259 × 146. A
// smaller picture is scaled up.
QPixmap image_to_pixmap(const QImage& image, int width, int height) {
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB888))
        .scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

DesktopWindowAccess::DesktopWindowAccess(std::unique_ptr<platform::WindowSystem> windows,
                                         std::unique_ptr<platform::ProcessFinder> processes,
                                         System system)
    : windows_(std::move(windows)), processes_(std::move(processes)), system_(system) {}

DesktopWindowAccess::~DesktopWindowAccess() = default;

std::optional<qint64> DesktopWindowAccess::pro_tools_pid() {
    return processes_->find_pro_tools();
}

bool DesktopWindowAccess::reachable() {
    return windows_->available() && windows_->granted(platform::AccessGrant::Windows);
}

bool DesktopWindowAccess::available() {
    return reachable();
}

std::string DesktopWindowAccess::diagnostics() {
    return windows_->diagnostics();
}

// Looks at the windows grant alone and shows no prompt; missing screen contents are reported by
// block_for.
platform::WindowAccessBlock DesktopWindowAccess::block() {
    if (!windows_->available())
        return windows_->block();
    return windows_->granted(platform::AccessGrant::Windows)
               ? platform::WindowAccessBlock::None
               : platform::WindowAccessBlock::Permission;
}

platform::WindowAccessBlock DesktopWindowAccess::block_for(AccessStep step) {
    if (!windows_->available())
        return windows_->block();
    for (const platform::AccessGrant grant : grants_for(step)) {
        if (windows_->granted(grant))
            continue;
        bool ask = false;
        {
            // The lock covers the set alone, so a prompt that takes its time does not hold up
            // another thread's check.
            const std::lock_guard lock(asked_mutex_);
            // The insert succeeds the first time a grant is missing; later calls return the same
            // block without a prompt.
            ask = asked_.insert(grant).second;
        }
        if (ask)
            windows_->ask_for(grant);
        return block_without(grant);
    }
    return platform::WindowAccessBlock::None;
}

OrderedByTitle<AccessWindow> DesktopWindowAccess::titled_windows(qint64 pid) {
    OrderedByTitle<AccessWindow> out;
    for (const platform::SystemWindow& w : windows_->windows_of(pid))
        if (!w.title.empty())
            out.store(w.title, {w.title, w.handle, w.zoomed});
    return out;
}

std::vector<WindowRecord> DesktopWindowAccess::windows_of(qint64 pid) {
    // Where the window system names a window the same way for every reader,
    // both sides of the join come from one listing.
    const std::vector<platform::SystemWindow> reachable = windows_->windows_of(pid);
    const auto listed = windows_->server_windows_of(pid);
    std::vector<ServerWindow> server;
    std::vector<TitledWindow> titled;
    // An empty server listing is still used as it is; the reachable windows stand in only when
    // there is none. Untitled windows are passed on too, unlike in titled_windows.
    for (const platform::SystemWindow& w : listed ? *listed : reachable)
        server.push_back({w.title, {w.x, w.y, w.w, w.h}});
    for (const platform::SystemWindow& w : reachable) {
        // Where the frames come from the window server, those the
        // reachable windows give pair the two; a frame of no size is none.
        std::optional<Rect> frame;
        if (listed && w.w > 0 && w.h > 0)
            frame = Rect{w.x, w.y, w.w, w.h};
        titled.push_back({w.title, w.zoomed, frame, w.minimized});
    }
    return merge_windows(server, titled);
}

MoveStatus DesktopWindowAccess::move_window(WindowRef window, double x, double y, double w,
                                            double h) {
    if (!reachable())
        return {MoveStatus::NOT_AVAILABLE, MoveStatus::NOT_AVAILABLE};
    // The position first: a window manager may refuse a size that does not
    // fit where the window still is.
    MoveStatus status;
    status.position = windows_->move(window, x, y);
    // The resize is tried even when the move failed, and both codes are kept apart for the caller.
    status.size = windows_->resize(window, w, h);
    return status;
}

void DesktopWindowAccess::set_zoomed(WindowRef window, bool zoomed) {
    if (reachable())
        windows_->set_zoomed(window, zoomed);
}

std::vector<ScreenRecord> DesktopWindowAccess::screens() {
    std::vector<ScreenRecord> out;
    for (const platform::SystemScreen& s : windows_->screens()) {
        // What a layout file may hold, whatever a desktop says.
        const double scale = s.scale >= MIN_SCALE && s.scale <= MAX_SCALE ? s.scale : 1;
        ScreenRecord r{int(out.size()), s.x, s.y, s.w, s.h, scale};
        if (s.usable) {
            // A usable area reaching past its screen is cut to it: 1920 × 1080 at (0, 40) on a
            // 1920 × 1080 screen at (0, 0) becomes 1920 × 1040. With nothing left, none is
            // recorded.
            const QRect on_screen = QRect(s.usable->x, s.usable->y, s.usable->w, s.usable->h)
                                        .intersected(QRect(s.x, s.y, s.w, s.h));
            if (!on_screen.isEmpty())
                r.usable =
                    Area{on_screen.x(), on_screen.y(), on_screen.width(), on_screen.height()};
        }
        out.push_back(r);
    }
    return out;
}

Units DesktopWindowAccess::units() {
    return windows_->device_pixels() ? Units::Pixels : Units::Points;
}

System DesktopWindowAccess::system() {
    return system_;
}

std::vector<QImage>
DesktopWindowAccess::take_screenshots(const std::vector<ScreenRecord>& screens) {
    std::vector<QImage> out;
    const bool device_pixels = windows_->device_pixels();
    for (const ScreenRecord& s : screens) {
        QScreen* holder = screen_holding({s.x, s.y}, device_pixels);
        if (!holder)
            throw std::runtime_error("no screen at " + std::to_string(s.x) + ", " +
                                     std::to_string(s.y) + " to capture");
        // The whole screen comes in device pixels, where the region is cut
        // out exactly; a region in Qt's scaled coordinates would round.
        const QPixmap grab = holder->grabWindow(0);
        if (grab.isNull())
            throw std::runtime_error("screen " + std::to_string(s.index) +
                                     " could not be captured");
        // Regions in points need scaling up to the grab's pixels. At ratio 2 on a screen at (1440,
        // 0), 800 × 600 at (1440, 100) is cut out at (0, 200) with 1600 × 1200.
        const qreal scale = device_pixels ? 1 : holder->devicePixelRatio();
        const QPointF offset =
            QPointF(QPoint(s.x, s.y) - desktop_geometry(*holder, device_pixels).topLeft()) * scale;
        QImage picture =
            grab.toImage().copy(QRect(offset.toPoint(), (QSizeF(s.w, s.h) * scale).toSize()));
        // The grab may carry the screen's ratio, which would make Qt treat the picture as smaller
        // than its pixel count when drawn.
        picture.setDevicePixelRatio(1);
        out.push_back(picture.convertToFormat(QImage::Format_RGB888));
    }
    return out;
}

QRect DesktopWindowAccess::qt_geometry_of(const ScreenRecord& region) {
    // Where the desktop counts points, the region is already in Qt's coordinates, and dividing
    // again would shrink it.
    if (!windows_->device_pixels())
        return {region.x, region.y, region.w, region.h};
    return winconfig::qt_geometry_of(region);
}

void DesktopWindowAccess::bring_to_front(bool wait) {
    if (!reachable())
        return;
    const auto pid = pro_tools_pid();
    if (!pid)
        return;
    const auto windows = windows_->windows_of(*pid);
    // The listing runs front to back, so the first entry is the front window, titled or not.
    if (!windows.empty())
        windows_->activate(windows.front().handle, wait);
}

} // namespace winconfig
