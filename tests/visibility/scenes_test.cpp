/*
 * Pins down, in sample positions, which guide clip a selection stands for and which part of a
 * scene is searched for content. With the guide selected, find_scene looks at the start alone and
 * answers Outside on a miss; otherwise both ends must match a clip exactly, or the default
 * SceneChoice comes back. scene_range then works on one clip by itself.
 */
#include "visibility/scenes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using visibility::GuideClip;
using visibility::SceneChoice;
using Kind = SceneChoice::Kind;

// A at 0..1000, B right after it, a gap, C at 3000..4000.
const std::vector<GuideClip> SCENES = {{"A", 0, 1000}, {"B", 1000, 2000}, {"C", 3000, 4000}};

TEST(Scenes, TheSelectionPicksTheScene) {
    struct Case {
        const char* what;
        std::int64_t in, out;
        bool guide_selected;
        SceneChoice expected;
    };
    // A clip's end is exclusive: 1000 ends A and starts B, so index 1 is expected. For 1999..3500
    // the end lies in C, yet the start still picks B.
    const Case cases[] = {
        {"guide selected, inside", 500, 500, true, {Kind::Scene, 0}},
        {"guide selected, on the boundary of two scenes", 1000, 1000, true, {Kind::Scene, 1}},
        {"guide selected, only the start counts", 1999, 3500, true, {Kind::Scene, 1}},
        {"guide selected, at a scene's end", 2000, 2000, true, {Kind::Outside, 0}},
        {"guide selected, in the gap", 2500, 2600, true, {Kind::Outside, 0}},
        {"guide selected, before every scene", -5, -5, true, {Kind::Outside, 0}},
        {"guide not selected, exact range", 3000, 4000, false, {Kind::Scene, 2}},
        {"guide not selected, range inside a scene", 3100, 3900, false, {}},
        {"guide not selected, range over two scenes", 0, 2000, false, {}},
        {"guide not selected, bare cursor inside", 500, 500, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibility::find_scene(SCENES, c.in, c.out, c.guide_selected), c.expected)
            << c.what;
}

// Overlapping clips: the first in start order wins; with no scenes at all
// the guide's selection is outside.
TEST(Scenes, FirstSceneInOrderWinsAndNoScenesIsOutside) {
    const std::vector<GuideClip> overlapping = {{"Long", 0, 5000}, {"Short", 100, 200}};
    EXPECT_EQ(visibility::find_scene(overlapping, 150, 150, true), (SceneChoice{Kind::Scene, 0}));
    // 100..200 also lies inside Long, but both ends must match here, so index 0 is passed over.
    EXPECT_EQ(visibility::find_scene(overlapping, 100, 200, false), (SceneChoice{Kind::Scene, 1}));
    EXPECT_EQ(visibility::find_scene({}, 0, 0, true), (SceneChoice{Kind::Outside, 0}));
    EXPECT_EQ(visibility::find_scene({}, 0, 10, false), SceneChoice{});
}

TEST(Scenes, ContentRangeIsTrimmedUnlessThatEmptiesIt) {
    using visibility::SampleRange;
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        GuideClip scene;
        std::int64_t trim;
        SampleRange expected;
    };
    // Trimming 0..10000 by 4000 leaves 4000..6000; 0..8000 would leave 4000..4000, which is empty,
    // so the whole scene returns. In the MAX row, start plus trim does not fit in 64 bits, so the
    // arithmetic must not overflow there.
    const Case cases[] = {
        {{"S", 0, 10000}, 4000, {4000, 6000}},
        {{"S", 0, 10000}, 0, {0, 10000}},
        {{"S", 0, 8000}, 4000, {0, 8000}},   // exactly twice the trim
        {{"S", 0, 7999}, 4000, {0, 7999}},   // shorter than twice the trim
        {{"S", 500, 500}, 4000, {500, 500}}, // zero length
        {{"S", 900, 100}, 0, {900, 100}},    // negative length stays as it is
        {{"S", MAX - 10, MAX}, 4000, {MAX - 10, MAX}},
        {{"S", 0, 10000}, -1000, {-1000, 11000}}, // a negative trim widens
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibility::scene_range(c.scene, c.trim), c.expected)
            << c.scene.start << ".." << c.scene.end << " trim " << c.trim;
}

} // namespace
