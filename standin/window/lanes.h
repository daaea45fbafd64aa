// What the stand-in's Edit window shows of a session, as plain data: the
// lanes of the visible tracks and the timeline they sit on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/session.h"

namespace standin::window {

struct Lane {
    size_t track = 0; // index into Session::tracks
    int top = 0;      // from the top of the first lane, in pixels
    int height = 0;
    int depth = 0; // folder nesting
};

// One lane per track in track order, hidden tracks (explicitly or through a
// folder above) left out, stacked at the tracks' heights.
std::vector<Lane> visible_lanes(const Session& s);

// Total height of the stacked lanes.
int lanes_extent(const std::vector<Lane>& lanes);

// Index of the first lane reaching below y, or lanes.size().
size_t first_lane_below(const std::vector<Lane>& lanes, int y);

// The lane under y, if any.
std::optional<Lane> lane_at(const std::vector<Lane>& lanes, int y);

// How far the timeline reaches: past the last clip and the selection, and
// at least a minute.
int64_t timeline_length(const Session& s);

// A click on a track's name: without extend the track becomes the only one
// edit-selected, or nothing is when it was that already; with extend it
// toggles and the others stay.
void click_edit_selection(Session& s, const std::string& track, bool extend);

// A short word for the track type ("Audio", "Folder"...).
std::string type_label(const std::string& type);

} // namespace standin::window
