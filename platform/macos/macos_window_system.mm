// Other programs' windows on macOS. The window server lists the frames of
// those on screen (their titles only once Screen Recording is allowed); the
// accessibility service lists every window of the current Space that can be
// moved, on screen or minimised, with its title, frame, zoom, full-screen
// and minimised states, and moves them.
// winconfig/ pairs the two by frame. Both speak the global display space in
// points, origin at the top-left corner of the display with the menu bar, y
// downwards, and the screens are given in it too.
#include "platform/macos/accessibility.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/code_signature.h"
#include "platform/window_system.h"

#import <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform::macos {
namespace {

Q_LOGGING_CATEGORY(windows_log, "vr.windows")

// Not among the SDK's named constants, but what AppKit's windows answer
// for the green button's full-screen state.
const CFStringRef FULL_SCREEN = CFSTR("AXFullScreen");
// A Pro Tools busy with a modal dialog or a long operation answers the
// accessibility service late or never; the default wait is six seconds
// for each request, and the wait counts per request: a listing reads
// each window's attributes in one request and stops at the first that
// could not complete.
constexpr float MESSAGING_TIMEOUT_S = 1.0f;
constexpr auto ACTIVATION_WAIT = std::chrono::milliseconds(500);
constexpr auto ACTIVATION_POLL = std::chrono::milliseconds(10);
// Leaving full screen is animated, and the window moves to the Space it came
// from: a move is made once it has.
constexpr auto FULL_SCREEN_EXIT_WAIT = std::chrono::seconds(3);
// A zoomed window fills its screen's usable area, give or take this.
constexpr double ZOOM_SLACK = 4.0;

const char* const NOT_ANSWERING =
    "Pro Tools did not answer the Accessibility service in time (a dialog open, or busy): "
    "close any dialog in Pro Tools and try again";

// Absent when the element does not answer; throws when its program could
// not answer in time, which the next request would wait for again.
CFRef<CFTypeRef> attribute(AXUIElementRef element, CFStringRef name) {
    CFRef<CFTypeRef> value;
    const AXError error = AXUIElementCopyAttributeValue(element, name, value.out());
    if (error == kAXErrorCannotComplete)
        throw std::runtime_error(NOT_ANSWERING);
    if (error != kAXErrorSuccess)
        return {};
    return value;
}

bool flag_in(CFTypeRef value) {
    const auto flag = as<CFBooleanRef>(value, CFBooleanGetTypeID());
    return flag && CFBooleanGetValue(flag);
}

bool flag_of(AXUIElementRef element, CFStringRef name) {
    return flag_in(attribute(element, name).get());
}

// Where an AXValue of that type reads; absent when it does not.
template <class Value> std::optional<Value> value_in(CFTypeRef read, AXValueType type) {
    const auto value = as<AXValueRef>(read, AXValueGetTypeID());
    Value out{};
    if (!value || AXValueGetType(value) != type || !AXValueGetValue(value, type, &out))
        return std::nullopt;
    return out;
}

// A window's attributes as one request reads them.
struct WindowAttributes {
    std::string title;
    std::optional<CGPoint> position;
    std::optional<CGSize> size;
    bool minimized = false;
    bool full_screen = false;
};

// Throws when the window's program could not answer in time.
WindowAttributes attributes_of(AXUIElementRef element) {
    const void* names[] = {kAXTitleAttribute, kAXPositionAttribute, kAXSizeAttribute,
                           kAXMinimizedAttribute, FULL_SCREEN};
    const CFRef<CFArrayRef> asked(
        CFArrayCreate(nullptr, names, CFIndex(std::size(names)), &kCFTypeArrayCallBacks));
    CFRef<CFArrayRef> values;
    const AXError error =
        AXUIElementCopyMultipleAttributeValues(element, asked.get(), 0, values.out());
    if (error == kAXErrorCannotComplete)
        throw std::runtime_error(NOT_ANSWERING);
    WindowAttributes out;
    if (error != kAXErrorSuccess || !values ||
        CFArrayGetCount(values.get()) != CFIndex(std::size(names)))
        return out;
    // An attribute that could not be read comes as an AXValue holding its
    // error.
    for (CFIndex i = 0; i < CFIndex(std::size(names)); ++i) {
        const auto failed =
            value_in<AXError>(CFArrayGetValueAtIndex(values.get(), i), kAXValueTypeAXError);
        if (failed == kAXErrorCannotComplete)
            throw std::runtime_error(NOT_ANSWERING);
    }
    out.title = utf8(as<CFStringRef>(CFArrayGetValueAtIndex(values.get(), 0), CFStringGetTypeID()));
    out.position = value_in<CGPoint>(CFArrayGetValueAtIndex(values.get(), 1), kAXValueTypeCGPoint);
    out.size = value_in<CGSize>(CFArrayGetValueAtIndex(values.get(), 2), kAXValueTypeCGSize);
    out.minimized = flag_in(CFArrayGetValueAtIndex(values.get(), 3));
    out.full_screen = flag_in(CFArrayGetValueAtIndex(values.get(), 4));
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

// How many of the process's ordinary windows the window server holds off
// screen though not minimised: those on another Space, which the
// accessibility service does not list.
int windows_on_other_spaces(qint64 pid, int minimized) {
    const CFRef<CFArrayRef> listing(
        CGWindowListCopyWindowInfo(kCGWindowListExcludeDesktopElements, kCGNullWindowID));
    if (!listing)
        return 0;
    int off_screen = 0;
    for (CFIndex i = 0, n = CFArrayGetCount(listing.get()); i < n; ++i) {
        const auto info =
            as<CFDictionaryRef>(CFArrayGetValueAtIndex(listing.get(), i), CFDictionaryGetTypeID());
        if (!info || number_of<qint64>(info, kCGWindowOwnerPID) != pid ||
            number_of<CGWindowLevel>(info, kCGWindowLayer) != kCGNormalWindowLevel ||
            flag_in(CFDictionaryGetValue(info, kCGWindowIsOnscreen)))
            continue;
        ++off_screen;
    }
    return std::max(0, off_screen - minimized);
}

// macOS ties the Accessibility grant to the program's code signature: a
// build signed otherwise (an ad hoc signed update) is no longer trusted,
// though System Settings still shows its switch on. The build last seen
// trusted is remembered to tell that apart from a grant never given.
NSString* const GRANTED_BUILD = @"AccessibilityGrantedBuild";

const char* const RENEW_GRANT =
    "the Accessibility permission was given to an earlier build of Veilo Rendavo and no longer "
    "holds for this one, even if its switch shows on: in System Settings → Privacy & Security → "
    "Accessibility, select Veilo Rendavo, remove it with −, add it again with + and turn it on";

// Whether the grant held for an earlier build and not for this one;
// remembers this build while it holds.
bool grant_lapsed(bool trusted) {
    const auto signature = own_code_signature();
    if (!signature)
        return false;
    @autoreleasepool {
        NSString* build = [NSString stringWithUTF8String:signature->unique.c_str()];
        NSUserDefaults* defaults = NSUserDefaults.standardUserDefaults;
        if (trusted) {
            [defaults setObject:build forKey:GRANTED_BUILD];
            return false;
        }
        NSString* earlier = [defaults stringForKey:GRANTED_BUILD];
        return earlier != nil && ![earlier isEqualToString:build];
    }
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
        if (grant != AccessGrant::Windows)
            return CGPreflightScreenCaptureAccess();
        const bool trusted = AXIsProcessTrusted();
        if (grant_lapsed(trusted))
            qCWarning(windows_log).noquote() << "Window access:" << RENEW_GRANT;
        return trusted;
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
        const bool trusted = AXIsProcessTrusted();
        return std::string("AXIsProcessTrusted() = ") + (trusted ? "True" : "False") +
               (CGPreflightScreenCaptureAccess() ? "; screen recording allowed"
                                                 : "; screen recording not allowed") +
               (grant_lapsed(trusted) ? std::string("; ") + RENEW_GRANT : std::string());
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
        std::vector<CGRect> usable;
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
                usable.push_back(CGRectMake(NSMinX(visible), top - NSMaxY(visible),
                                            NSWidth(visible), NSHeight(visible)));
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
        std::lock_guard lock(mutex_);
        usable_ = std::move(usable);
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
        int minimized = 0;
        for (CFIndex i = 0, n = list ? CFArrayGetCount(list) : 0; i < n; ++i) {
            const auto element =
                as<AXUIElementRef>(CFArrayGetValueAtIndex(list, i), AXUIElementGetTypeID());
            if (!element)
                continue;
            // Each window element answers on its own timeout.
            AXUIElementSetMessagingTimeout(element, MESSAGING_TIMEOUT_S);
            const WindowAttributes read = attributes_of(element);
            SystemWindow w;
            w.title = read.title;
            w.minimized = read.minimized;
            minimized += read.minimized ? 1 : 0;
            // The frame pairs the window with the window server's; one that
            // cannot be read is left at no size, which pairs by position.
            if (read.position && read.size) {
                w.x = read.position->x;
                w.y = read.position->y;
                w.w = read.size->width;
                w.h = read.size->height;
            }
            w.zoomed = read.full_screen || fills_usable_area(w);
            out.push_back(std::move(w));
            listed.push_back({0, pid_t(pid), CFRef<AXUIElementRef>::retained(element)});
        }
        if (const int elsewhere = windows_on_other_spaces(pid, minimized))
            qCInfo(windows_log).noquote()
                << elsewhere
                << "of Pro Tools' windows are off screen without being minimised: those on "
                   "another Space are left where they are (bring them to this Space to move "
                   "them)";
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

    // A full-screen window has a Space of its own and cannot be moved: it
    // leaves full screen first, which the log tells.
    int move(WindowHandle window, double x, double y) override {
        const auto listed = find(window);
        if (!listed)
            return kAXErrorInvalidUIElement;
        leave_full_screen(listed->element.get());
        const CGPoint position{x, y};
        return set_value(window, kAXPositionAttribute,
                         CFRef<AXValueRef>(AXValueCreate(kAXValueTypeCGPoint, &position)));
    }

    int resize(WindowHandle window, double w, double h) override {
        const CGSize size{w, h};
        return set_value(window, kAXSizeAttribute,
                         CFRef<AXValueRef>(AXValueCreate(kAXValueTypeCGSize, &size)));
    }

    // Zoom is the green button's (AXZoomButton), pressed when the window
    // is not as asked; a window is zoomed when it fills its screen's usable
    // area. Unzooming a full-screen window leaves full screen.
    void set_zoomed(WindowHandle window, bool zoomed) override {
        const auto listed = find(window);
        if (!listed)
            throw std::runtime_error("Accessibility: the window is gone");
        AXUIElementRef element = listed->element.get();
        if (!zoomed && leave_full_screen(element))
            return;
        const WindowAttributes read = attributes_of(element);
        SystemWindow now;
        if (read.position && read.size)
            now = {0, {}, read.position->x, read.position->y, read.size->width, read.size->height};
        if (read.full_screen || fills_usable_area(now) == zoomed)
            return;
        const CFRef<CFTypeRef> button = attribute(element, kAXZoomButtonAttribute);
        const auto pressable = as<AXUIElementRef>(button.get(), AXUIElementGetTypeID());
        const AXError error = pressable ? AXUIElementPerformAction(pressable, kAXPressAction)
                                        : kAXErrorAttributeUnsupported;
        if (error != kAXErrorSuccess)
            throw std::runtime_error("Accessibility: the window's zoom button could not be "
                                     "pressed (error " +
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

    // Whether the window fills the usable area (without menu bar and Dock)
    // of a screen, as the last screens() read them.
    bool fills_usable_area(const SystemWindow& w) {
        std::lock_guard lock(mutex_);
        return std::any_of(usable_.begin(), usable_.end(), [&](const CGRect& area) {
            return std::abs(w.x - area.origin.x) <= ZOOM_SLACK &&
                   std::abs(w.y - area.origin.y) <= ZOOM_SLACK &&
                   std::abs(w.w - area.size.width) <= ZOOM_SLACK &&
                   std::abs(w.h - area.size.height) <= ZOOM_SLACK;
        });
    }

    // Takes the window out of full screen and waits, a few seconds at most,
    // for it to be back on its Space; whether it was in full screen.
    bool leave_full_screen(AXUIElementRef element) {
        if (!flag_of(element, FULL_SCREEN))
            return false;
        const std::string title = attributes_of(element).title;
        qCWarning(windows_log).noquote()
            << "Pro Tools' window" << QString::fromStdString(title)
            << "was in full screen: it leaves full screen to be placed";
        const AXError error = AXUIElementSetAttributeValue(element, FULL_SCREEN, kCFBooleanFalse);
        if (error != kAXErrorSuccess)
            throw std::runtime_error("Accessibility: the window could not leave full screen "
                                     "(error " +
                                     std::to_string(error) + ")");
        const auto deadline = std::chrono::steady_clock::now() + FULL_SCREEN_EXIT_WAIT;
        while (flag_of(element, FULL_SCREEN) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(ACTIVATION_POLL * 10);
        // The animation ends a moment after the attribute turns.
        std::this_thread::sleep_for(ACTIVATION_POLL * 50);
        return true;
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
    // The screens' usable areas in the window server's space, read with
    // the screens on the GUI thread: AppKit's screens are not to be asked
    // from the workers that list windows.
    std::vector<CGRect> usable_;
};

} // namespace
} // namespace platform::macos

namespace platform {

std::unique_ptr<WindowSystem> make_window_system() {
    return std::make_unique<macos::MacWindowSystem>();
}

} // namespace platform
