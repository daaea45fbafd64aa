/*
 * Turns a WindowRecord into readable text for failed comparisons and lets a test pick one record
 * by title.
 */
#pragma once

// How the window-access tests print and look up the windows they read.
#include "winconfig/window_access.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace winconfig {

// GoogleTest finds this by argument-dependent lookup, so it must stay in WindowRecord's namespace.
inline void PrintTo(const WindowRecord& w, std::ostream* out) {
    *out << "'" << w.title << "' " << w.x << ", " << w.y << ", " << w.w << " x " << w.h
         << (w.zoomed ? " zoomed" : "");
}

// Of several equal titles the first wins; the result is a copy.
inline std::optional<WindowRecord> find(const std::vector<WindowRecord>& windows,
                                        const std::string& title) {
    const auto it = std::find_if(windows.begin(), windows.end(),
                                 [&](const WindowRecord& w) { return w.title == title; });
    return it == windows.end() ? std::nullopt : std::optional(*it);
}

} // namespace winconfig
