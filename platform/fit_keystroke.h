#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Pro Tools' Fit All Tracks to Window keystroke, posted straight to the
// Pro Tools process so that it need not be the front application, and the
// permission posting to another process needs.
class FitKeystroke {
public:
    virtual ~FitKeystroke() = default;

    // Posts Control+Alt+Super+Down to Pro Tools. False when nothing was
    // posted because Pro Tools is not running or the desktop cannot take
    // keystrokes; throws std::runtime_error when posting fails.
    virtual bool post_fit_keystroke() = 0;
    // Whether keystrokes can reach Pro Tools, asking the user where the
    // desktop has a prompt for it.
    virtual bool ensure_permission() = 0;
};

// The implementation for the platform the program was built for.
std::unique_ptr<FitKeystroke> make_fit_keystroke();

// The first process id of what `pgrep` printed, one a line: absent for no
// output; throws std::runtime_error for anything that is not an id.
std::optional<qint64> parse_process_id(const QString& pgrep_output);

// Runs `pgrep -u {uid} -x "Pro Tools"`: this user's Pro Tools, the first
// when there are several; absent when it is not running.
std::optional<qint64> find_pro_tools_process();

} // namespace platform
