#pragma once

namespace engine {

// What the engine asks of the desktop after it has changed what Pro Tools
// shows: Pro Tools' Fit All Tracks to Window keystroke, posted to Pro Tools,
// and the permission posting it needs. Both may take longer than a frame:
// the engine asks on a worker thread.
class FitKeystroke {
public:
    virtual ~FitKeystroke() = default;

    // False when nothing was posted because Pro Tools is not running or
    // the desktop cannot take keystrokes; throws std::runtime_error when
    // posting fails.
    virtual bool post_fit_keystroke() = 0;
    // Whether keystrokes can reach Pro Tools, asking the user where the
    // desktop has a prompt for it.
    virtual bool ensure_permission() = 0;

protected:
    FitKeystroke() = default;
    FitKeystroke(const FitKeystroke&) = default;
    FitKeystroke& operator=(const FitKeystroke&) = default;
};

} // namespace engine
