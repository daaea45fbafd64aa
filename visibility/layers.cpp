/*
 * Decides which tracks should be visible and turns that into lists of tracks to show and hide.
 * desired_visible starts from the listed tracks the baseline shows, narrows them by scene or
 * focus, then by rules and page, and puts the guide track back last. reconcile_plan compares that
 * set with the live state, while restore_plan compares the baseline with it. In a HiddenState,
 * true means hidden. Nothing is kept between calls.
 */
#include "visibility/layers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace visibility {
namespace {

struct Filter {
    // No value means no narrowing; an empty set instead hides everything but the guide track and
    // NeverHide tracks.
    std::optional<QSet<QString>> content;
    bool always_hide = false;
};

// Autopilot decides over the Veilo focus while it is on.
Filter choose_filter(const LayerInputs& in) {
    if (in.autopilot_enabled) {
        // Without a current scene nothing is filtered, AlwaysHide rules included, and the focus is
        // not consulted.
        if (!in.current_autopilot_scene)
            return {};
        const auto it = in.scene_content.constFind(*in.current_autopilot_scene);
        // A scene with no content entry narrows nothing, but AlwaysHide rules still apply.
        if (it == in.scene_content.cend())
            return {std::nullopt, true};
        return {*it, true};
    }
    if (in.currently_focused)
        return {in.focus_content, true};
    return {};
}

} // namespace

bool page_view_showing(const LayerInputs& in) {
    return in.page_flip_active && !in.pages.isEmpty();
}

// If only Vox is on the page and it sits in folder Band, both are kept. If Band is not among the
// candidates, it is added on the way up and dropped by the final intersect.
QSet<QString> page_visible_set(const LayerInputs& in, const QString& page,
                               const QSet<QString>& candidates) {
    QSet<QString> kept;
    for (const QString& name : candidates) {
        if (!in.track_pages.value(name).contains(page))
            continue;
        kept.insert(name);
        // Every folder around the track: Pro Tools hides a folder's tracks
        // with it. A chain that loops stops at a folder met before.
        for (QString folder = in.track_parent_folder.value(name);
             !folder.isEmpty() && in.listed.contains(folder) && !kept.contains(folder);
             folder = in.track_parent_folder.value(folder))
            kept.insert(folder);
    }
    if (!in.scene_guide_track.isEmpty())
        kept.insert(in.scene_guide_track);
    // A folder an earlier layer removed stays removed.
    return kept.intersect(candidates);
}

std::optional<QSet<QString>> desired_visible(const LayerInputs& in) {
    // No value tells the caller there is nothing to decide from, which differs from an empty set,
    // where every track should be hidden.
    if (in.baseline.isEmpty())
        return std::nullopt;

    QSet<QString> visible;
    for (const QString& name : in.listed) {
        const auto it = in.baseline.constFind(name);
        // Tracks missing from the baseline or hidden in it stay out, and NeverHide does not bring
        // them back: it only guards against the filter below.
        if (it != in.baseline.cend() && !*it)
            visible.insert(name);
    }

    const Filter filter = choose_filter(in);
    if (filter.content) {
        for (auto it = visible.begin(); it != visible.end();) {
            const bool keep = *it == in.scene_guide_track ||
                              in.rules.value(*it) == TrackRule::NeverHide ||
                              filter.content->contains(*it);
            it = keep ? std::next(it) : visible.erase(it);
        }
    }
    if (filter.always_hide)
        for (const QString& name : in.listed)
            if (in.rules.value(name) == TrackRule::AlwaysHide)
                visible.remove(name);

    if (page_view_showing(in)) {
        // Not zero, since page_view_showing requires a page. With 3 pages, index -1 gives -1 % 3 =
        // -1, then 2, the last page.
        const auto count = in.pages.size();
        // Python-style modulo: an index stepped below zero wraps to the end.
        const auto index = ((in.page_flip_idx % count) + count) % count;
        visible = page_visible_set(in, in.pages.at(index), visible);
    }

    // Done last so that neither an AlwaysHide rule, the page nor a baseline that hid it can keep a
    // listed guide track out.
    if (!in.scene_guide_track.isEmpty() && in.listed.contains(in.scene_guide_track))
        visible.insert(in.scene_guide_track);
    return visible;
}

void sort_names(QStringList& names) {
    // UTF-8 bytes order as code points do; UTF-16 units would not above U+FFFF.
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(names.size());
    // std::move is only a cast here; the name is moved out when the pair is built, after toUtf8()
    // has read it.
    for (QString& name : names)
        keyed.emplace_back(name.toUtf8(), std::move(name));
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    names.clear();
    for (auto& [key, name] : keyed)
        names.append(std::move(name));
}

VisibilityPlan reconcile_plan(const QSet<QString>& desired, const HiddenState& live) {
    VisibilityPlan plan;
    // Only live tracks are visited, so a desired name that is no longer there is skipped, as is a
    // track already in the wanted state.
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        const bool wanted = desired.contains(it.key());
        if (wanted && it.value())
            plan.show.append(it.key());
        else if (!wanted && !it.value())
            plan.hide.append(it.key());
    }
    sort_names(plan.show);
    sort_names(plan.hide);
    return plan;
}

VisibilityPlan restore_plan(const HiddenState& baseline, const HiddenState& live) {
    VisibilityPlan plan;
    // Tracks added since the baseline are not visited and stay as they are.
    for (auto it = baseline.cbegin(); it != baseline.cend(); ++it) {
        const auto now = live.constFind(it.key());
        if (now == live.cend())
            continue;
        if (!it.value() && *now)
            plan.show.append(it.key());
        else if (it.value() && !*now)
            plan.hide.append(it.key());
    }
    sort_names(plan.show);
    sort_names(plan.hide);
    return plan;
}

} // namespace visibility
