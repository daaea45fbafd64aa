#pragma once

#include "ptlink/ptslclient.h"

#include <string>
#include <string_view>
#include <vector>

namespace ptlink {

// What the program uses of one entry of Pro Tools' track list.
struct TrackEntry {
    std::string name;
    // Absent in the answer: empty.
    std::string type;
    std::string parent_folder_name;
    // Hidden explicitly, through a folder, or both.
    bool hidden = false;
    // Pro Tools' own id, kept through a rename; empty where it is left out.
    std::string id;

    friend bool operator==(const TrackEntry&, const TrackEntry&) = default;
};

// Every track passing the filters, in Pro Tools' track-list order, in one
// request. A malformed answer throws PtslError.
std::vector<TrackEntry> list_tracks(PtslSender& ptsl, const std::vector<Json>& filters = {});

// The entries of a CId_GetTrackList answer's text, read in one pass without
// building a document: only the fields above are taken, an absent or null
// one is its default. Text that is not JSON (UTF-8 and nesting included) or
// a field of the wrong type throws PtslError.
std::vector<TrackEntry> read_track_list(std::string_view text);

} // namespace ptlink
