#pragma once

#include "engine/fit_keystroke.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport {

// Stands in for the keystroke in tests: counts what was asked and answers
// as set. Asked on the caller's worker thread: the counts and answers are
// atomic; a failure and a hook are set only while nothing is being asked.
class RecordingFitKeystroke final : public engine::FitKeystroke {
public:
    bool post_fit_keystroke() override {
        if (while_posting)
            while_posting();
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

    std::atomic<bool> pro_tools_running = true;
    std::atomic<bool> permitted = true;
    // When set, posting fails with this text.
    std::string failure;
    // When set, runs inside each post, as a slow desktop would take long.
    std::function<void()> while_posting;
    std::atomic<int> posted = 0;
    std::atomic<int> permission_requests = 0;
};

} // namespace testsupport
