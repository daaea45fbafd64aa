/*
 * Picks the first title starting with "Edit: ", else index 0: {"Mix: A", "Edit: A"} gives 1.
 */
#include "platform/overlay_window.h"

namespace platform {

std::optional<std::size_t> overlay_anchor(const std::vector<std::string>& titles) {
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i].starts_with("Edit: "))
            return i;
    if (titles.empty())
        return std::nullopt;
    return 0;
}

} // namespace platform
