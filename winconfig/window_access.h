#pragma once

// What the layout capture and apply ask of the desktop, behind one interface
// so that they run against a fake as well as the real window system. The
// calls that reach windows or processes may take longer than a frame: the
// program makes them off the GUI thread. The screens and pictures are asked
// for on the GUI thread, where a backend may ask Qt.
#include "winconfig/geometry.h"

#include "platform/process_finder.h"
#include "platform/window_system.h"

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace winconfig {

// The size of the screen thumbnails.
constexpr int THUMB_W = 260;
constexpr int THUMB_H = 146;

// A handle of one window of another program, valid while that window lives.
using WindowRef = std::uint64_t;

// One window of the window-access service, front to back.
struct AccessWindow {
    std::string title;
    WindowRef ref = 0;
    bool zoomed = false;
};

// The outcome of a move, for setting the position and then the size: 0 for
// success, else the window system's error code, or NOT_AVAILABLE when
// windows cannot be reached here at all.
struct MoveStatus {
    static constexpr int NOT_AVAILABLE = -1;
    int position = 0;
    int size = 0;
    bool operator==(const MoveStatus&) const = default;
};

// What a step of the transfer reaches for.
enum class AccessStep {
    // Pro Tools' windows, read and moved: applying a layout.
    Windows,
    // The windows, and pictures of the screens: capturing one.
    WindowsAndPictures,
};

// The grants a step takes, in the order they are asked for: the windows
// for both, screen contents for the pictures alone.
std::vector<platform::AccessGrant> grants_for(AccessStep step);
// What a grant missing blocks as.
platform::WindowAccessBlock block_without(platform::AccessGrant grant);

class WindowAccess {
public:
    virtual ~WindowAccess() = default;

    // Pro Tools' process id (the first when several run); absent when it is
    // not running. Throws std::runtime_error when the process list cannot
    // be read.
    virtual std::optional<qint64> pro_tools_pid() = 0;
    // Whether other programs' windows can be read and moved here.
    virtual bool available() = 0;
    // One line on the state of window access, for error messages.
    virtual std::string diagnostics() = 0;
    // What keeps windows out of reach when available is false.
    virtual platform::WindowAccessBlock block() = 0;
    // What keeps the step out of reach, None when nothing does; the
    // system's prompt for the first grant missing is shown, once a run.
    virtual platform::WindowAccessBlock block_for(AccessStep step) = 0;
    // The process's titled windows, one per title, front to back.
    virtual OrderedByTitle<AccessWindow> titled_windows(qint64 pid) = 0;
    // The process's windows with their desktop geometry including the
    // frame, front to back (merge_windows).
    virtual std::vector<WindowRecord> windows_of(qint64 pid) = 0;
    // Moves, then resizes the window; x, y, w, h include the frame.
    virtual MoveStatus move_window(WindowRef window, double x, double y, double w, double h) = 0;
    virtual void set_zoomed(WindowRef window, bool zoomed) = 0;
    // The screens in the desktop's order with their full geometry, scale
    // and usable area, in the coordinates windows are read and moved in
    // (GUI thread).
    virtual std::vector<ScreenRecord> screens() = 0;
    // What those coordinates count.
    virtual Units units() = 0;
    // The system whose desktop this is.
    virtual System system() = 0;
    // One RGB picture per screen region, same order, a pixel for each
    // device pixel (GUI thread). Throws std::runtime_error when a screen cannot
    // be captured.
    virtual std::vector<QImage> take_screenshots(const std::vector<ScreenRecord>& screens) = 0;
    // Brings Pro Tools' front window to the front; with wait, returns once
    // the window system has taken the request.
    virtual void bring_to_front(bool wait) = 0;
    // Where a screen region lies in Qt's coordinates, which widgets are
    // placed in (GUI thread).
    virtual QRect qt_geometry_of(const ScreenRecord& region);

    // Titles to windows, in the order of titled_windows.
    std::vector<std::pair<std::string, WindowRef>> window_refs_by_title(qint64 pid);
};

// Window access over the desktop's window system: the rules that hold on
// every desktop (which of a process's windows count, how titles pair, a
// move before a resize), with pictures through Qt.
class DesktopWindowAccess : public WindowAccess {
public:
    // `system` names the desktop's system in the layouts captured here.
    DesktopWindowAccess(std::unique_ptr<platform::WindowSystem> windows,
                        std::unique_ptr<platform::ProcessFinder> processes,
                        System system = this_system());
    ~DesktopWindowAccess() override;

    std::optional<qint64> pro_tools_pid() override;
    bool available() override;
    std::string diagnostics() override;
    platform::WindowAccessBlock block() override;
    platform::WindowAccessBlock block_for(AccessStep step) override;
    OrderedByTitle<AccessWindow> titled_windows(qint64 pid) override;
    std::vector<WindowRecord> windows_of(qint64 pid) override;
    MoveStatus move_window(WindowRef window, double x, double y, double w, double h) override;
    void set_zoomed(WindowRef window, bool zoomed) override;
    std::vector<ScreenRecord> screens() override;
    Units units() override;
    System system() override;
    std::vector<QImage> take_screenshots(const std::vector<ScreenRecord>& screens) override;
    void bring_to_front(bool wait) override;
    QRect qt_geometry_of(const ScreenRecord& region) override;

private:
    // Reachable with what the user has granted, without asking.
    bool reachable();

    std::unique_ptr<platform::WindowSystem> windows_;
    std::unique_ptr<platform::ProcessFinder> processes_;
    System system_;
    // The grants asked for this run: the system's prompt sends the user to
    // its settings, once is enough.
    std::mutex asked_mutex_;
    std::set<platform::AccessGrant> asked_;
};

// Where a region of device pixels lies in Qt's device-independent
// coordinates, which widgets are placed in (GUI thread).
QRect qt_geometry_of(const ScreenRecord& region);

// A thumbnail of the picture that fits width × height, aspect kept (GUI
// thread).
QPixmap image_to_pixmap(const QImage& image, int width, int height);

} // namespace winconfig
