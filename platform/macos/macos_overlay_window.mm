// Qt's flags make the overlay a panel that never becomes the key window and
// is ordered in without activating this program; AppKit is told the rest:
// above other programs' windows, on every Space and over full-screen ones.
// Qt sets a window's level again each time it orders the window in, so the
// rest is told again whenever the overlay is exposed.
#include "platform/overlay_window.h"

#import <AppKit/AppKit.h>

#include <QEvent>
#include <QObject>
#include <QWindow>

#include <stdexcept>

namespace platform {
namespace {

void float_native(QWindow& window) {
    NSView* view = (__bridge NSView*)reinterpret_cast<void*>(window.winId());
    NSWindow* native = view.window;
    if (!native)
        throw std::runtime_error("the overlay has no native window");
    native.level = NSStatusWindowLevel;
    native.collectionBehavior = NSWindowCollectionBehaviorCanJoinAllSpaces |
                                NSWindowCollectionBehaviorTransient |
                                NSWindowCollectionBehaviorFullScreenAuxiliary;
    native.ignoresMouseEvents = YES;
    native.hasShadow = YES;
    native.opaque = NO;
}

// Owned by the window it watches.
class KeepFloating final : public QObject {
public:
    explicit KeepFloating(QWindow& window) : QObject(&window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* window = static_cast<QWindow*>(watched);
            if (window->isExposed())
                float_native(*window);
        }
        return false;
    }
};

} // namespace

void float_above_all_applications(QWindow& window) {
    float_native(window);
    window.installEventFilter(new KeepFloating(window));
}

} // namespace platform
