// Track rules in GoogleTest's messages and test names, by their names in code.
#pragma once

#include "visibility/track_rule.h"

#include <ostream>
#include <string_view>

// In the rule's namespace, where GoogleTest looks for a printer.
namespace visibility {

inline std::string_view rule_name(TrackRule rule) {
    switch (rule) {
    case TrackRule::NeverHide:
        return "NeverHide";
    case TrackRule::AlwaysHide:
        return "AlwaysHide";
    case TrackRule::Normal:
        break;
    }
    return "Normal";
}

inline void PrintTo(TrackRule rule, std::ostream* os) {
    *os << rule_name(rule);
}

} // namespace visibility
