#pragma once

#include "platform/fit_keystroke.h"

#include <stdexcept>
#include <string>

namespace platform {

// Stands in for the keystroke in tests: counts what was asked and answers
// as set.
class RecordingFitKeystroke final : public FitKeystroke {
public:
    bool post_fit_keystroke() override {
        if (!failure.empty())
            throw std::runtime_error(failure);
        if (!pro_tools_running)
            return false;
        ++posted;
        return true;
    }
    bool ensure_permission() override {
        ++permission_requests;
        return permitted;
    }

    bool pro_tools_running = true;
    bool permitted = true;
    // When set, posting fails with this text.
    std::string failure;
    int posted = 0;
    int permission_requests = 0;
};

} // namespace platform
