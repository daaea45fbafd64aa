#pragma once

#include "visibility/session_text.h"
#include "visibility/trim.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace visibility {

// What a look at Pro Tools' selection says about the scene to show.
struct SceneChoice {
    enum class Kind {
        // Nothing says the scene changed: the current one stays.
        Keep,
        // The selection is outside every scene.
        Outside,
        // The scene at `index` of the boundaries.
        Scene,
    };
    Kind kind = Kind::Keep;
    std::size_t index = 0;

    friend bool operator==(const SceneChoice&, const SceneChoice&) = default;
};

// The scene for a timeline selection. With the guide track among the
// edit-selected tracks, the first scene holding `in` (start <= in < end),
// else Outside. Without it, only a range matching a scene exactly picks
// that scene; any other range and a bare cursor keep the current one.
SceneChoice find_scene(const std::vector<GuideClip>& scenes, std::int64_t in, std::int64_t out,
                       bool guide_selected);

// The range a scene's content is read over: shortened by the trim at both
// ends, or the whole scene when that would leave nothing (or overflow).
SampleRange scene_range(const GuideClip& scene, std::int64_t trim);

} // namespace visibility
