#pragma once

// Single markers that Pro Tools fills with the session's heights (and
// visibility): the heights snapshot of an active period and the panic
// baseline taken while idle. Selecting one makes Pro Tools re-apply them.
#include "storage/marker_store.h"

#include <optional>

namespace storage {

inline constexpr const char* HEIGHTS_MARKER = "_VRD_HEIGHTS";
inline constexpr const char* PANIC_MARKER = "_VRD_PANIC";

// Writes "_VRD_HEIGHTS" holding the current heights; its number, or absent
// after a warning.
std::optional<int> take_heights_snapshot(PtslSender& ptsl, const WarningReporter& warn);
// Writes "_VRD_PANIC" holding the current visibility and heights. A session
// holds one: of several, the lowest-numbered is rewritten and the others go.
std::optional<int> take_panic_baseline(PtslSender& ptsl, const WarningReporter& warn);
// The number of the panic baseline Panic recalls: of several, the one a
// refresh rewrites. Throws on failure.
std::optional<int> panic_baseline_number(PtslSender& ptsl);

// The number of the first listed marker of that name. Throws on failure.
std::optional<int> first_marker_named(PtslSender& ptsl, const std::string& name);
// Makes Pro Tools re-apply what the marker holds. Throws on failure.
void recall_marker(PtslSender& ptsl, int number);
// Throws on failure.
void remove_marker(PtslSender& ptsl, int number);

} // namespace storage
