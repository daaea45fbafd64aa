// Qt makes a Qt::Tool window an NSPanel, which AppKit hides whenever this
// program is not the active one: exactly while Pro Tools is in front, when
// the overlay is wanted. AppKit is told to keep it, and the rest: above
// other programs' windows, on every Space and over full-screen ones, which
// only a non-activating panel joins. Qt sets a window's level again each
// time it orders the window in, so the rest is told again whenever the
// overlay is exposed.
#include "platform/overlay_window.h"

#include "platform/macos/cf_ref.h"
#include "platform/process_finder.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QPoint>
#include <QScreen>
#include <QWindow>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

Q_LOGGING_CATEGORY(overlay_log, "vr.overlay")

// Off Cocoa (the offscreen plug-in of the tests) a window's id is no NSView.
bool on_cocoa() {
    return QGuiApplication::platformName() == QLatin1String("cocoa");
}

NSWindow* native_of(QWindow& window) {
    NSView* view = (__bridge NSView*)reinterpret_cast<void*>(window.winId());
    NSWindow* native = view.window;
    if (!native)
        throw std::runtime_error("the overlay has no native window");
    return native;
}

void float_native(QWindow& window) {
    NSWindow* native = native_of(window);
    if ([native isKindOfClass:[NSPanel class]])
        native.styleMask |= NSWindowStyleMaskNonactivatingPanel;
    else
        qCWarning(overlay_log) << "The busy overlay is no panel: it cannot show over a "
                                  "full-screen Pro Tools";
    native.hidesOnDeactivate = NO;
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

    // An event filter must not throw into Qt's event loop: a failure here
    // leaves the overlay as Qt made it, and says so.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* window = static_cast<QWindow*>(watched);
            try {
                if (window->isExposed())
                    float_native(*window);
            } catch (const std::exception& e) {
                qCWarning(overlay_log) << "The busy overlay could not be floated:" << e.what();
            }
        }
        return false;
    }
};

} // namespace

void float_above_all_applications(QWindow& window) {
    if (!on_cocoa())
        return;
    float_native(window);
    window.installEventFilter(new KeepFloating(window));
}

// In front of every window without making this program the active one, as
// QWindow::raise() would.
void raise_without_activating(QWindow& window) {
    if (!on_cocoa())
        return;
    NSView* view = (__bridge NSView*)reinterpret_cast<void*>(window.winId());
    [view.window orderFrontRegardless];
}

// The window server's frames are in global display points from the top
// left of the display with the menu bar, as Qt's screens are; titles show
// only with Screen Recording allowed, else the window in front is taken.
QScreen* pro_tools_screen() {
    const auto pid = make_process_finder()->find_pro_tools();
    if (!pid)
        return nullptr;
    using macos::as;
    using macos::CFRef;
    const CFRef<CFArrayRef> listing(CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID));
    if (!listing)
        return nullptr;
    std::vector<std::string> titles;
    std::vector<CGRect> frames;
    for (CFIndex i = 0, n = CFArrayGetCount(listing.get()); i < n; ++i) {
        const auto info =
            as<CFDictionaryRef>(CFArrayGetValueAtIndex(listing.get(), i), CFDictionaryGetTypeID());
        if (!info)
            continue;
        const auto owner =
            as<CFNumberRef>(CFDictionaryGetValue(info, kCGWindowOwnerPID), CFNumberGetTypeID());
        const auto layer =
            as<CFNumberRef>(CFDictionaryGetValue(info, kCGWindowLayer), CFNumberGetTypeID());
        const auto bounds = as<CFDictionaryRef>(CFDictionaryGetValue(info, kCGWindowBounds),
                                                CFDictionaryGetTypeID());
        long long owner_pid = 0;
        int level = -1;
        CGRect frame{};
        if (!owner || !layer || !bounds ||
            !CFNumberGetValue(owner, kCFNumberLongLongType, &owner_pid) ||
            !CFNumberGetValue(layer, kCFNumberIntType, &level) || owner_pid != *pid ||
            level != kCGNormalWindowLevel ||
            !CGRectMakeWithDictionaryRepresentation(bounds, &frame))
            continue;
        titles.push_back(macos::utf8(
            as<CFStringRef>(CFDictionaryGetValue(info, kCGWindowName), CFStringGetTypeID())));
        frames.push_back(frame);
    }
    const auto anchor = overlay_anchor(titles);
    if (!anchor)
        return nullptr;
    const CGRect& frame = frames[*anchor];
    return QGuiApplication::screenAt(QPoint(int(CGRectGetMidX(frame)), int(CGRectGetMidY(frame))));
}

} // namespace platform
