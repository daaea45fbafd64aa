#include "visibility/scenes.h"

namespace visibility {

SceneChoice find_scene(const std::vector<GuideClip>& scenes, std::int64_t in, std::int64_t out,
                       bool guide_selected) {
    using Kind = SceneChoice::Kind;
    if (guide_selected) {
        for (std::size_t i = 0; i < scenes.size(); ++i)
            if (scenes[i].start <= in && in < scenes[i].end)
                return {Kind::Scene, i};
        return {Kind::Outside, 0};
    }
    if (in == out)
        return {};
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].start == in && scenes[i].end == out)
            return {Kind::Scene, i};
    return {};
}

SampleRange scene_range(const GuideClip& scene, std::int64_t trim) {
    SampleRange range;
    if (__builtin_add_overflow(scene.start, trim, &range.in) ||
        __builtin_sub_overflow(scene.end, trim, &range.out) || range.in >= range.out)
        return {scene.start, scene.end};
    return range;
}

} // namespace visibility
