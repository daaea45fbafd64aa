#pragma once

#include "ptlink/ptslclient.h"

#include <vector>

namespace ptlink {

// One TrackListInvertibleFilter entry, e.g. track_filter("TLFilter_HasEditSelection").
Json track_filter(const std::string& filter, bool inverted = false);

// Every memory location of the open session, in one request.
std::vector<Json> all_memory_locations(PtslSender& ptsl);

// Every track passing the filters, in Pro Tools' track-list order, in one request.
std::vector<Json> get_all_tracks(PtslSender& ptsl, const std::vector<Json>& filters = {});

} // namespace ptlink
