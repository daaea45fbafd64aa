// Qt's flags make the overlay a panel that never becomes the key window and
// is ordered in without activating this program; AppKit is told the rest:
// above other programs' windows, on every Space and over full-screen ones.
#include "platform/overlay_window.h"

#import <AppKit/AppKit.h>

#include <QWindow>

#include <stdexcept>

namespace platform {

void float_above_all_applications(QWindow& window) {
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

} // namespace platform
