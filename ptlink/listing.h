#pragma once

#include "ptlink/ptslclient.h"

#include <vector>

namespace ptlink {

// One TrackListInvertibleFilter entry, e.g. track_filter("TLFilter_HasEditSelection").
Json track_filter(const std::string& filter, bool inverted = false);

// Every memory location of the open session, in one request.
std::vector<Json> all_memory_locations(PtslSender& ptsl);

// The CId_GetTrackList body asking for every track passing the filters.
Json track_list_request(const std::vector<Json>& filters);

// Every track passing the filters, in Pro Tools' track-list order, in one request.
std::vector<Json> get_all_tracks(PtslSender& ptsl, const std::vector<Json>& filters = {});

} // namespace ptlink
