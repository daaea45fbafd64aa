/*
 * Writes, looks up, recalls and clears the single markers whose worth lies in what Pro Tools
 * captures with them. Both writers pass an empty comment, since the general properties alone say
 * what is captured. Nothing is remembered between calls: both lookups list the memory locations
 * afresh.
 */
#include "storage/snapshot_markers.h"

#include "ptlink/fields.h"
#include "ptlink/listing.h"

#include <algorithm>
#include <limits>

namespace storage {

std::optional<int> take_heights_snapshot(PtslSender& ptsl, const WarningReporter& warn) {
    return upsert_marker(ptsl, HEIGHTS_MARKER, Json{{"track_heights", true}}, 5, "", warn);
}

std::optional<int> take_panic_baseline(PtslSender& ptsl, const WarningReporter& warn) {
    return upsert_sole_marker(
        ptsl, PANIC_MARKER, Json{{"track_visibility", true}, {"track_heights", true}}, 2, "", warn);
}

// With markers 12 and 7 of this name the result is 7 in either listing order. The int maximum only
// gives the first match something to be compared with; without a match the result stays absent.
std::optional<int> panic_baseline_number(PtslSender& ptsl) {
    std::optional<int> lowest;
    for (const auto& location : ptlink::all_memory_locations(ptsl))
        if (ptlink::text_field(location, "name") == PANIC_MARKER)
            lowest = std::min(ptlink::int32_field(location, "number"),
                              lowest.value_or(std::numeric_limits<int>::max()));
    return lowest;
}

std::optional<int> first_marker_named(PtslSender& ptsl, const std::string& name) {
    for (const auto& location : ptlink::all_memory_locations(ptsl))
        if (ptlink::text_field(location, "name") == name)
            return ptlink::int32_field(location, "number");
    return std::nullopt;
}

void recall_marker(PtslSender& ptsl, int number) {
    ptsl.send_command("CId_SelectMemoryLocation", Json{{"number", number}});
}

void remove_marker(PtslSender& ptsl, int number) {
    ptsl.send_command("CId_ClearMemoryLocation", Json{{"location_list", Json::array({number})}});
}

} // namespace storage
