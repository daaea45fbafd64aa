#pragma once

#include <memory>

namespace platform {

// Pro Tools' Fit All Tracks to Window keystroke, posted straight to the
// Pro Tools process so that it need not be the front application, and the
// permission posting to another process needs.
class FitKeystroke {
public:
    virtual ~FitKeystroke() = default;

    // Posts the keystroke to Pro Tools. False when nothing was posted
    // because Pro Tools is not running or the desktop cannot take
    // keystrokes; throws std::runtime_error when posting fails. Both calls
    // may take longer than a frame (a process listing, the display): the
    // program makes them off the GUI thread.
    virtual bool post_fit_keystroke() = 0;
    // Whether keystrokes can reach Pro Tools, asking the user where the
    // desktop has a prompt for it.
    virtual bool ensure_permission() = 0;

protected:
    FitKeystroke() = default;
    FitKeystroke(const FitKeystroke&) = default;
    FitKeystroke& operator=(const FitKeystroke&) = default;
};

// The implementation of the desktop backend the program was built with.
std::unique_ptr<FitKeystroke> make_fit_keystroke();

} // namespace platform
