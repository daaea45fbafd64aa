/*
 * Lays a session's tracks out as stacked lanes and answers questions about that stack and its
 * timeline. visible_lanes builds the list, and the lookups below depend on its order: each top is
 * the previous lane's bottom, so a binary search can find a y position. Only click_edit_selection
 * changes the session it is given.
 */
#include "standin/window/lanes.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace standin::window {

std::vector<Lane> visible_lanes(const Session& s) {
    const auto implied = implied_flags(s);
    std::unordered_map<std::string_view, int> depth;
    depth.reserve(s.tracks.size());
    std::vector<Lane> lanes;
    int top = 0;
    for (size_t i = 0; i < s.tracks.size(); ++i) {
        const Track& t = s.tracks[i];
        // Works in one pass because a folder is expected before its children: a root folder has
        // depth 0, its child 1, a grandchild 2. The depth is recorded even for hidden tracks,
        // before they are skipped.
        const int d = t.parent.empty() ? 0 : depth[t.parent] + 1;
        depth[t.name] = d;
        if (t.hidden || implied[i].hidden)
            continue;
        lanes.push_back({i, top, t.height, d});
        top += t.height;
    }
    return lanes;
}

int lanes_extent(const std::vector<Lane>& lanes) {
    return lanes.empty() ? 0 : lanes.back().top + lanes.back().height;
}

size_t first_lane_below(const std::vector<Lane>& lanes, int y) {
    // A lane's bottom edge belongs to the next lane: with heights 20 and 30, y = 19 gives index 0,
    // y = 20 gives 1 and y = 50 gives 2, the size.
    const auto it = std::upper_bound(lanes.begin(), lanes.end(), y,
                                     [](int v, const Lane& l) { return v < l.top + l.height; });
    return size_t(it - lanes.begin());
}

std::optional<Lane> lane_at(const std::vector<Lane>& lanes, int y) {
    const size_t i = first_lane_below(lanes, y);
    if (i == lanes.size() || y < lanes[i].top)
        return std::nullopt;
    return lanes[i];
}

int64_t timeline_length(const Session& s) {
    const int64_t rate = sample_rate_hz(s.sample_rate).value_or(48000);
    // For an empty session at 48000 Hz this is 2,880,000 samples, and the added fiftieth makes it
    // 2,937,600.
    int64_t end = std::max<int64_t>(60 * rate, s.selection_out);
    for (const Track& t : s.tracks)
        for (const Clip& c : t.clips)
            end = std::max(end, c.end);
    // A little room after the last clip, as an editor leaves.
    return end + end / 50;
}

void click_edit_selection(Session& s, const std::string& track, bool extend) {
    const auto index = track_index(s, track);
    if (!index)
        throw std::invalid_argument("No track named '" + track + "'");
    Track& clicked = s.tracks[*index];
    if (extend) {
        clicked.selected = !clicked.selected;
        return;
    }
    // Worked out before the flags are cleared, since the loop below wipes what it depends on.
    const bool alone =
        clicked.selected && std::count_if(s.tracks.begin(), s.tracks.end(),
                                          [](const Track& t) { return t.selected; }) == 1;
    for (Track& t : s.tracks)
        t.selected = false;
    clicked.selected = !alone;
}

std::string type_label(const std::string& type) {
    static const std::unordered_map<std::string, std::string> labels{
        {"TT_Audio", "Audio"},
        {"TT_Midi", "MIDI"},
        {"TT_Aux", "Aux"},
        {"TT_Vca", "VCA"},
        {"TT_Video", "Video"},
        {"TT_BasicFolder", "Folder"},
        {"TT_RoutingFolder", "Routing Folder"},
        {"TT_Instrument", "Instrument"},
        {"TT_Master", "Master"}};
    const auto it = labels.find(type);
    return it == labels.end() ? type : it->second;
}

} // namespace standin::window
