/*
 * Matches a timeline selection to a scene and works out the sample range to read for it, as
 * functions of their arguments alone.
 */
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
    // Without this, a cursor at 100 would match an empty clip running from 100 to 100.
    if (in == out)
        return {};
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].start == in && scenes[i].end == out)
            return {Kind::Scene, i};
    return {};
}

SampleRange scene_range(const GuideClip& scene, std::int64_t trim) {
    const auto trimmed = trim_range(scene.start, scene.end, trim);
    // A scene from 0 to 10 with a trim of 5 would shrink to 5..5, so it is returned whole.
    if (!trimmed || trimmed->in >= trimmed->out)
        return {scene.start, scene.end};
    return *trimmed;
}

} // namespace visibility
