#pragma once

#include <memory>

namespace platform {

// While it lives, the system does not slow this program's timers as it
// does for a program in the background (macOS's App Nap, which the
// bundle's NSAppSleepDisabled does not always keep off): Pro Tools is
// polled on timers while this program sits behind it. Elsewhere nothing
// slows them, and the object holds nothing.
class PollingActivity {
public:
    PollingActivity() = default;
    virtual ~PollingActivity() = default;
    PollingActivity(const PollingActivity&) = delete;
    PollingActivity& operator=(const PollingActivity&) = delete;
};

// Of the desktop backend the program was built with.
std::unique_ptr<PollingActivity> begin_polling_activity();

} // namespace platform
