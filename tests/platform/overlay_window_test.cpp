// The window of Pro Tools' the busy overlay shows over.
#include "platform/overlay_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(OverlayAnchor, TheEditWindowElseTheOneInFront) {
    const struct {
        std::vector<std::string> titles;
        std::optional<std::size_t> anchor;
    } cases[] = {
        {{"Mix: Reel 2", "Edit: Reel 2"}, 1},
        {{"Edit: Reel 2", "Mix: Reel 2"}, 0},
        // Palettes and windows without a title (no Screen Recording on
        // macOS) leave the one in front.
        {{"", "Memory Locations", ""}, 0},
        {{"Editorial notes", "Mix: Reel 2"}, 0},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::overlay_anchor(c.titles), c.anchor)
            << ::testing::PrintToString(c.titles);
}

} // namespace
