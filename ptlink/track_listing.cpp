#include "ptlink/track_listing.h"

#include "ptlink/fields.h"
#include "ptlink/listing.h"

namespace ptlink {

std::vector<TrackEntry> list_tracks(PtslSender& ptsl, const std::vector<Json>& filters) {
    std::vector<TrackEntry> entries;
    for (const Json& track : get_all_tracks(ptsl, filters)) {
        TrackEntry entry;
        entry.name = text_field(track, "name");
        entry.type = text_field(track, "type");
        entry.parent_folder_name = text_field(track, "parent_folder_name");
        entry.hidden = track_attribute(track, "is_hidden") != "None";
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace ptlink
