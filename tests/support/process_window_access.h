#pragma once

// The desktop's window access aimed at a chosen process, as if it were Pro
// Tools: the stand-in host, or a test's own windows.
#include "platform/testing/fake_window_system.h"
#include "winconfig/window_access.h"

namespace testsupport {

class ProcessWindowAccess final : public winconfig::DesktopWindowAccess {
public:
    // raise: whether bring_to_front reaches the desktop (a process moving
    // its own windows has nothing to raise).
    ProcessWindowAccess(qint64 pid, bool raise)
        : DesktopWindowAccess(platform::make_window_system(),
                              std::make_unique<platform::FixedProcessFinder>(pid)),
          raise_(raise) {}

    void bring_to_front(bool wait) override {
        if (raise_)
            DesktopWindowAccess::bring_to_front(wait);
    }

private:
    bool raise_;
};

} // namespace testsupport
