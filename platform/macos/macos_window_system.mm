// Other programs' windows on macOS. The window server lists the frames of
// those on screen (their titles only once Screen Recording is allowed); the
// accessibility service lists every window that can be moved, on screen or
// not, with its title, frame, zoom and minimised states, and moves them.
// winconfig/ pairs the two by frame. Both speak the global display space in
// points, origin at the top-left corner of the display with the menu bar, y
// downwards, and the screens are given in it too.
#include "platform/macos/accessibility.h"
#include "platform/macos/cf_ref.h"
#include "platform/window_system.h"

#import <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform::macos {
namespace {

// No constant of the SDK names it.
const CFStringRef ZOOMED = CFSTR("AXZoomed");
// A Pro Tools busy with a modal dialog or a long operation answers the
// accessibility service late or never; the default wait is six seconds
// for each request.
constexpr float MESSAGING_TIMEOUT_S = 1.0f;
constexpr auto ACTIVATION_WAIT = std::chrono::milliseconds(500);
constexpr auto ACTIVATION_POLL = std::chrono::milliseconds(10);

CFRef<CFTypeRef> attribute(AXUIElementRef element, CFStringRef name) {
    CFRef<CFTypeRef> value;
    if (AXUIElementCopyAttributeValue(element, name, value.out()) != kAXErrorSuccess)
        return {};
    return value;
}

std::string text_of(AXUIElementRef element, CFStringRef name) {
    const CFRef<CFTypeRef> value = attribute(element, name);
    return utf8(as<CFStringRef>(value.get(), CFStringGetTypeID()));
}

bool flag_of(AXUIElementRef element, CFStringRef name) {
    const CFRef<CFTypeRef> value = attribute(element, name);
    const auto flag = as<CFBooleanRef>(value.get(), CFBooleanGetTypeID());
    return flag && CFBooleanGetValue(flag);
}

// Where the element's AXValue attribute of that type reads; absent when it
// does not.
template <class Value>
std::optional<Value> value_of(AXUIElementRef element, CFStringRef name, AXValueType type) {
    const CFRef<CFTypeRef> read = attribute(element, name);
    const auto value = as<AXValueRef>(read.get(), AXValueGetTypeID());
    Value out{};
    if (!value || AXValueGetType(value) != type || !AXValueGetValue(value, type, &out))
        return std::nullopt;
    return out;
}

// 0 when absent.
template <class Number> Number number_of(CFDictionaryRef dictionary, CFStringRef key) {
    const auto number = as<CFNumberRef>(CFDictionaryGetValue(dictionary, key), CFNumberGetTypeID());
    double value = 0;
    if (number)
        CFNumberGetValue(number, kCFNumberDoubleType, &value);
    return Number(value);
}

// The window server's windows of the process, front to back: those on its
// own levels, below the menu bar's, where its open menus and tool tips are.
std::vector<SystemWindow> server_windows(qint64 pid) {
    const CFRef<CFArrayRef> listing(CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID));
    if (!listing)
        return {};
    const CGWindowLevel menu_bar = CGWindowLevelForKey(kCGMainMenuWindowLevelKey);
    std::vector<SystemWindow> out;
    for (CFIndex i = 0, n = CFArrayGetCount(listing.get()); i < n; ++i) {
        const auto info =
            as<CFDictionaryRef>(CFArrayGetValueAtIndex(listing.get(), i), CFDictionaryGetTypeID());
        if (!info || number_of<qint64>(info, kCGWindowOwnerPID) != pid ||
            number_of<CGWindowLevel>(info, kCGWindowLayer) >= menu_bar)
            continue;
        SystemWindow w;
        if (const auto bounds = as<CFDictionaryRef>(CFDictionaryGetValue(info, kCGWindowBounds),
                                                    CFDictionaryGetTypeID())) {
            w.x = number_of<double>(bounds, CFSTR("X"));
            w.y = number_of<double>(bounds, CFSTR("Y"));
            w.w = number_of<double>(bounds, CFSTR("Width"));
            w.h = number_of<double>(bounds, CFSTR("Height"));
        }
        // Absent without Screen Recording.
        w.title =
            utf8(as<CFStringRef>(CFDictionaryGetValue(info, kCGWindowName), CFStringGetTypeID()));
        out.push_back(std::move(w));
    }
    return out;
}

void wait_until_frontmost(pid_t pid) {
    const CFRef<AXUIElementRef> application(AXUIElementCreateApplication(pid));
    AXUIElementSetMessagingTimeout(application.get(), MESSAGING_TIMEOUT_S);
    const auto deadline = std::chrono::steady_clock::now() + ACTIVATION_WAIT;
    while (!flag_of(application.get(), kAXFrontmostAttribute) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(ACTIVATION_POLL);
}

class MacWindowSystem final : public WindowSystem {
public:
    // The frameworks are linked: the user's grants decide the rest.
    bool available() override { return true; }
    WindowAccessBlock block() override { return WindowAccessBlock::None; }

    bool granted(AccessGrant grant) override {
        return grant == AccessGrant::Windows ? AXIsProcessTrusted()
                                             : CGPreflightScreenCaptureAccess();
    }

    // Each prompt sends the user to System Settings; macOS shows the Screen
    // Recording one once per program, whatever is asked later.
    void ask_for(AccessGrant grant) override {
        if (grant == AccessGrant::Windows)
            accessibility_trusted(true);
        else
            CGRequestScreenCaptureAccess();
    }

    std::string diagnostics() override {
        return std::string("AXIsProcessTrusted() = ") + (AXIsProcessTrusted() ? "True" : "False") +
               (CGPreflightScreenCaptureAccess() ? "; screen recording allowed"
                                                 : "; screen recording not allowed");
    }

    // Global display points, as Qt counts them.
    bool device_pixels() const override { return false; }

    // NSScreen's order, which is Qt's, the display with the menu bar first;
    // the bounds in the window server's space rather than NSScreen's,
    // whose origin is at the bottom left of that first display, y upwards.
    // The usable area is the visible frame, without the menu bar and the
    // Dock, turned into the same space.
    std::vector<SystemScreen> screens() override {
        std::vector<SystemScreen> out;
        @autoreleasepool {
            NSArray<NSScreen*>* screens = NSScreen.screens;
            if (screens.count == 0)
                return out;
            const CGFloat top = NSMaxY(screens[0].frame);
            for (NSScreen* screen in screens) {
                NSNumber* display = screen.deviceDescription[@"NSScreenNumber"];
                const CGRect b = CGDisplayBounds(display.unsignedIntValue);
                SystemScreen s{int(std::lround(b.origin.x)), int(std::lround(b.origin.y)),
                               int(std::lround(b.size.width)), int(std::lround(b.size.height))};
                s.scale = screen.backingScaleFactor;
                const NSRect visible = screen.visibleFrame;
                const long left = std::lround(NSMinX(visible));
                const long right = std::lround(NSMaxX(visible));
                const long upper = std::lround(top - NSMaxY(visible));
                const long lower = std::lround(top - NSMinY(visible));
                if (right > left && lower > upper)
                    s.usable =
                        ScreenArea{int(left), int(upper), int(right - left), int(lower - upper)};
                out.push_back(s);
            }
        }
        return out;
    }

    std::vector<SystemWindow> windows_of(qint64 pid) override {
        const CFRef<AXUIElementRef> application(AXUIElementCreateApplication(pid_t(pid)));
        if (application)
            AXUIElementSetMessagingTimeout(application.get(), MESSAGING_TIMEOUT_S);
        const CFRef<CFTypeRef> windows =
            application ? attribute(application.get(), kAXWindowsAttribute) : CFRef<CFTypeRef>();
        const auto list = as<CFArrayRef>(windows.get(), CFArrayGetTypeID());
        std::vector<Listed> listed;
        std::vector<SystemWindow> out;
        for (CFIndex i = 0, n = list ? CFArrayGetCount(list) : 0; i < n; ++i) {
            const auto element =
                as<AXUIElementRef>(CFArrayGetValueAtIndex(list, i), AXUIElementGetTypeID());
            if (!element)
                continue;
            // Each window element answers on its own timeout.
            AXUIElementSetMessagingTimeout(element, MESSAGING_TIMEOUT_S);
            SystemWindow w;
            w.title = text_of(element, kAXTitleAttribute);
            w.zoomed = flag_of(element, ZOOMED);
            w.minimized = flag_of(element, kAXMinimizedAttribute);
            // The frame pairs the window with the window server's; one that
            // cannot be read is left at no size, which pairs by position.
            const auto position =
                value_of<CGPoint>(element, kAXPositionAttribute, kAXValueTypeCGPoint);
            const auto size = value_of<CGSize>(element, kAXSizeAttribute, kAXValueTypeCGSize);
            if (position && size) {
                w.x = position->x;
                w.y = position->y;
                w.w = size->width;
                w.h = size->height;
            }
            out.push_back(std::move(w));
            listed.push_back({0, pid_t(pid), CFRef<AXUIElementRef>::retained(element)});
        }
        std::lock_guard lock(mutex_);
        // A window keeps its handle from one listing to the next.
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto known = std::find_if(listed_.begin(), listed_.end(), [&](const Listed& l) {
                return CFEqual(l.element.get(), listed[i].element.get());
            });
            listed[i].handle = known != listed_.end() ? known->handle : next_handle_++;
            out[i].handle = listed[i].handle;
        }
        std::erase_if(listed_, [&](const Listed& l) { return l.pid == pid_t(pid); });
        listed_.insert(listed_.end(), listed.begin(), listed.end());
        return out;
    }

    std::optional<std::vector<SystemWindow>> server_windows_of(qint64 pid) override {
        return server_windows(pid);
    }

    int move(WindowHandle window, double x, double y) override {
        const CGPoint position{x, y};
        return set_value(window, kAXPositionAttribute,
                         CFRef<AXValueRef>(AXValueCreate(kAXValueTypeCGPoint, &position)));
    }

    int resize(WindowHandle window, double w, double h) override {
        const CGSize size{w, h};
        return set_value(window, kAXSizeAttribute,
                         CFRef<AXValueRef>(AXValueCreate(kAXValueTypeCGSize, &size)));
    }

    void set_zoomed(WindowHandle window, bool zoomed) override {
        const auto listed = find(window);
        const AXError error =
            listed ? AXUIElementSetAttributeValue(listed->element.get(), ZOOMED,
                                                  zoomed ? kCFBooleanTrue : kCFBooleanFalse)
                   : kAXErrorInvalidUIElement;
        if (error != kAXErrorSuccess)
            throw std::runtime_error("Accessibility: zooming the window failed (error " +
                                     std::to_string(error) + ")");
    }

    void activate(WindowHandle window, bool wait) override {
        const auto listed = find(window);
        if (!listed)
            return;
        // The window to the front of its program, then the program to the
        // front. This program is the active one when the user acts in it,
        // which the plain request needs; macOS 14 ignores the option to
        // push past another active program.
        AXUIElementPerformAction(listed->element.get(), kAXRaiseAction);
        @autoreleasepool {
            [[NSRunningApplication runningApplicationWithProcessIdentifier:listed->pid]
                activateWithOptions:0];
        }
        if (wait)
            wait_until_frontmost(listed->pid);
    }

private:
    // A window of the latest listing of its process; its element is kept
    // until the process is listed again without it.
    struct Listed {
        WindowHandle handle = 0;
        pid_t pid = 0;
        CFRef<AXUIElementRef> element;
    };

    std::optional<Listed> find(WindowHandle window) {
        std::lock_guard lock(mutex_);
        const auto at = std::find_if(listed_.begin(), listed_.end(),
                                     [&](const Listed& l) { return l.handle == window; });
        return at == listed_.end() ? std::nullopt : std::optional<Listed>(*at);
    }

    int set_value(WindowHandle window, CFStringRef name, const CFRef<AXValueRef>& value) {
        const auto listed = find(window);
        if (!listed)
            return kAXErrorInvalidUIElement;
        if (!value)
            return kAXErrorIllegalArgument;
        return AXUIElementSetAttributeValue(listed->element.get(), name, value.get());
    }

    // The capture's worker and the window's thread may both reach windows.
    std::mutex mutex_;
    std::vector<Listed> listed_;
    WindowHandle next_handle_ = 1;
};

} // namespace
} // namespace platform::macos

namespace platform {

std::unique_ptr<WindowSystem> make_window_system() {
    return std::make_unique<macos::MacWindowSystem>();
}

} // namespace platform
