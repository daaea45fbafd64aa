/*
 * Builds the requests for memory locations and tracks, sends each as one command and unpacks the
 * answer. Both paths end in take_list, which moves the entries out of the answer, so each caller
 * holds that answer in a local of its own.
 */
#include "ptlink/listing.h"

#include "ptlink/fields.h"

namespace ptlink {

namespace {

// A limit of 0 asks for every entry in one answer.
Json whole_list() {
    return Json{{"limit", 0}, {"offset", 0}};
}

std::vector<Json> take_list(Json& result, const char* key) {
    // Called for its check alone: a value that is no list throws here, before the loop below. Its
    // result is const, so the entries could not be moved out through it.
    list_field(result, key);
    std::vector<Json> items;
    const auto it = result.find(key);
    if (it == result.end() || it->is_null())
        return items;
    items.reserve(it->size());
    for (auto& item : *it)
        items.push_back(std::move(item));
    return items;
}

} // namespace

Json track_filter(const std::string& filter, bool inverted) {
    return Json{{"filter", filter}, {"is_inverted", inverted}};
}

std::vector<Json> all_memory_locations(PtslSender& ptsl) {
    Json result =
        ptsl.send_command("CId_GetMemoryLocations", Json{{"pagination_request", whole_list()}});
    return take_list(result, "memory_locations");
}

Json track_list_request(const std::vector<Json>& filters) {
    return Json{{"track_filter_list", Json(filters)},
                {"is_filter_list_additive", false},
                {"pagination_request", whole_list()}};
}

std::vector<Json> get_all_tracks(PtslSender& ptsl, const std::vector<Json>& filters) {
    Json result = ptsl.send_command("CId_GetTrackList", track_list_request(filters));
    return take_list(result, "track_list");
}

} // namespace ptlink
