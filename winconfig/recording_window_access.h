#pragma once

// Stands in for the desktop in tests: windows, screens and pictures as set,
// and a record of every change asked for.
#include "winconfig/window_access.h"

#include <QCoreApplication>
#include <QThread>

#include <stdexcept>

namespace winconfig {

class RecordingWindowAccess final : public WindowAccess {
public:
    struct Window {
        std::string title; // may be empty, as for palettes
        WindowRef ref = 0;
        Rect frame;
        bool zoomed = false;
    };
    struct Move {
        WindowRef window = 0;
        Rect to;
        bool operator==(const Move&) const = default;
    };
    struct Zoom {
        WindowRef window = 0;
        bool zoomed = false;
        bool operator==(const Zoom&) const = default;
    };

    std::optional<qint64> pro_tools_pid() override {
        note_thread();
        return pid;
    }
    bool available() override {
        note_thread();
        return permitted;
    }
    std::string diagnostics() override {
        note_thread();
        return diag;
    }
    platform::WindowAccessBlock block() override {
        note_thread();
        return permitted ? platform::WindowAccessBlock::None : blocked_by;
    }
    platform::WindowAccessBlock block_for(AccessStep step) override {
        note_thread();
        if (!permitted)
            return blocked_by;
        return step == AccessStep::WindowsAndPictures && !pictures_permitted
                   ? platform::WindowAccessBlock::ScreenRecording
                   : platform::WindowAccessBlock::None;
    }

    OrderedByTitle<AccessWindow> titled_windows(qint64 of) override {
        note_thread();
        OrderedByTitle<AccessWindow> out;
        if (permitted && of == pid)
            for (const Window& w : windows)
                if (!w.title.empty())
                    out.store(w.title, {w.title, w.ref, w.zoomed});
        return out;
    }

    std::vector<WindowRecord> windows_of(qint64 of) override {
        note_thread();
        if (!permitted || of != pid)
            return {};
        std::vector<ServerWindow> server;
        std::vector<TitledWindow> titled;
        for (const Window& w : windows) {
            server.push_back({w.title, w.frame});
            titled.push_back({w.title, w.zoomed, std::nullopt, false});
        }
        return merge_windows(server, titled);
    }

    // Moves the window of that handle when there is one and no failure is
    // set.
    MoveStatus move_window(WindowRef window, double x, double y, double w, double h) override {
        note_thread();
        if (!permitted)
            return {MoveStatus::NOT_AVAILABLE, MoveStatus::NOT_AVAILABLE};
        moves.push_back({window, {x, y, w, h}});
        if (move_failure == MoveStatus{})
            for (Window& held : windows)
                if (held.ref == window)
                    held.frame = {x, y, w, h};
        return move_failure;
    }

    void set_zoomed(WindowRef window, bool zoomed) override {
        note_thread();
        zooms.push_back({window, zoomed});
        for (Window& held : windows)
            if (held.ref == window)
                held.zoomed = zoomed;
    }

    std::vector<ScreenRecord> screens() override { return screen_list; }
    Units units() override { return counted_in; }
    System system() override { return system_of_desktop; }

    std::vector<QImage> take_screenshots(const std::vector<ScreenRecord>& of) override {
        if (!capture_failure.empty())
            throw std::runtime_error(capture_failure);
        std::vector<QImage> out;
        for (const ScreenRecord& s : of) {
            QImage picture(s.w, s.h, QImage::Format_RGB888);
            picture.fill(screen_colour);
            out.push_back(std::move(picture));
        }
        return out;
    }

    void bring_to_front(bool wait) override {
        note_thread();
        fronts.push_back(wait);
        if (!front_failure.empty())
            throw std::runtime_error(front_failure);
    }

    // What the desktop holds.
    std::optional<qint64> pid = 4242;
    bool permitted = true;
    // Whether the screens may be pictured (macOS: Screen Recording).
    bool pictures_permitted = true;
    std::string diag = "recording desktop";
    platform::WindowAccessBlock blocked_by = platform::WindowAccessBlock::Permission;
    std::vector<Window> windows; // front to back
    std::vector<ScreenRecord> screen_list;
    Units counted_in = Units::Pixels;
    System system_of_desktop = this_system();
    QColor screen_colour = QColor(0x33, 0x66, 0x99);
    // When set, the answer of every move, which then moves nothing.
    MoveStatus move_failure;
    // When set, capturing fails with this text.
    std::string capture_failure;
    // When set, bringing Pro Tools to the front fails with this text.
    std::string front_failure;

    // What was asked.
    std::vector<Move> moves;
    std::vector<Zoom> zooms;
    std::vector<bool> fronts; // whether each call waited
    // Calls that reach the windows or the processes made on the GUI
    // thread, which the program must never wait for.
    int calls_on_gui_thread = 0;

private:
    void note_thread() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++calls_on_gui_thread;
    }
};

} // namespace winconfig
