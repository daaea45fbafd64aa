// The fit keystroke on macOS: Control-Option-Command-Down Arrow as Quartz
// key events posted to the Pro Tools process, which takes them whether or
// not it is the front application. Posting to another process needs the
// accessibility permission.
#include "platform/fit_keystroke.h"
#include "platform/macos/accessibility.h"
#include "platform/macos/cf_ref.h"
#include "platform/process_finder.h"

#include <ApplicationServices/ApplicationServices.h>

#include <stdexcept>

namespace platform {
namespace {

// kVK_DownArrow: a key's place on the keyboard, the same on every layout.
constexpr CGKeyCode DOWN_ARROW = 125;
constexpr CGEventFlags FIT_FLAGS =
    kCGEventFlagMaskControl | kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand;

void post_key(pid_t pid, bool down) {
    const macos::CFRef<CGEventRef> event(CGEventCreateKeyboardEvent(nullptr, DOWN_ARROW, down));
    if (!event)
        throw std::runtime_error("Quartz: the key event could not be made");
    CGEventSetFlags(event.get(), FIT_FLAGS);
    CGEventPostToPid(pid, event.get());
}

class MacFitKeystroke final : public FitKeystroke {
public:
    bool post_fit_keystroke() override {
        if (!macos::accessibility_trusted(false))
            return false;
        const auto pid = finder_->find_pro_tools();
        if (!pid)
            return false;
        post_key(pid_t(*pid), true);
        post_key(pid_t(*pid), false);
        return true;
    }

    bool ensure_permission() override { return macos::accessibility_trusted(true); }

private:
    std::unique_ptr<ProcessFinder> finder_ = make_process_finder();
};

} // namespace

std::unique_ptr<FitKeystroke> make_fit_keystroke() {
    return std::make_unique<MacFitKeystroke>();
}

} // namespace platform
