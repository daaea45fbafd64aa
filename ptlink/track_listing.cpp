#include "ptlink/track_listing.h"

#include "ptlink/fields.h"
#include "ptlink/listing.h"

#include <simdjson.h>

namespace ptlink {

namespace {

namespace od = simdjson::ondemand;

// Far deeper than any answer of Pro Tools nests.
constexpr int MAX_DEPTH = 64;

[[noreturn]] void wrong_type(std::string_view what, const char* expected) {
    throw PtslError("Pro Tools answered " + std::string(what) + " that is not " + expected);
}

[[noreturn]] void wrong_field(std::string_view key, const char* expected) {
    wrong_type("'" + std::string(key) + "'", expected);
}

// Absent and null read alike: as the field's default.
bool holds_null(od::value& value, od::json_type type) {
    return type == od::json_type::null && value.is_null().value();
}

// Reads a value the program has no use for to its end, so that the whole
// answer is checked as JSON: the reader skips what it is not asked for
// without looking inside.
void check_value(od::value value, int depth) {
    if (depth > MAX_DEPTH)
        throw simdjson::simdjson_error(simdjson::DEPTH_ERROR);
    switch (od::json_type(value.type())) {
    case od::json_type::object:
        for (od::field field : value.get_object()) {
            std::string_view(field.unescaped_key());
            check_value(field.value(), depth + 1);
        }
        break;
    case od::json_type::array:
        for (od::value item : value.get_array())
            check_value(item, depth + 1);
        break;
    case od::json_type::string:
        std::string_view(value.get_string());
        break;
    case od::json_type::number:
        double(value.get_double());
        break;
    case od::json_type::boolean:
        bool(value.get_bool());
        break;
    case od::json_type::null:
        if (!value.is_null())
            throw simdjson::simdjson_error(simdjson::N_ATOM_ERROR);
        break;
    }
}

// Text, left as it is when the value is null.
void read_text(od::value value, std::string_view key, std::string& out) {
    const od::json_type type = value.type();
    if (holds_null(value, type))
        return;
    if (type != od::json_type::string)
        wrong_field(key, "text");
    out = std::string_view(value.get_string());
}

// A track is hidden when is_hidden holds a set state, by name or number;
// absent or null is not set.
bool read_hidden_state(od::value value) {
    const od::json_type type = value.type();
    if (holds_null(value, type))
        return false;
    if (type == od::json_type::number) {
        // protobuf's JSON reader takes an enumeration's number too.
        std::int64_t number = 0;
        if (value.get_int64().get(number))
            wrong_field("is_hidden", "a TrackAttributeState");
        return attribute_state_set(number);
    }
    if (type != od::json_type::string)
        wrong_field("is_hidden", "text");
    return attribute_state_set(std::string_view(value.get_string()));
}

bool read_hidden(od::value value) {
    const od::json_type type = value.type();
    if (holds_null(value, type))
        return false;
    if (type != od::json_type::object)
        wrong_field("track_attributes", "an object");
    bool hidden = false;
    for (od::field field : value.get_object()) {
        if (std::string_view(field.unescaped_key()) != "is_hidden") {
            check_value(field.value(), 5);
            continue;
        }
        hidden = read_hidden_state(field.value());
    }
    return hidden;
}

TrackEntry read_entry(od::value value) {
    if (value.type() != od::json_type::object)
        wrong_type("a 'track_list' entry", "an object");
    TrackEntry entry;
    for (od::field field : value.get_object()) {
        const std::string_view key = field.unescaped_key();
        if (key == "name")
            read_text(field.value(), key, entry.name);
        else if (key == "id")
            read_text(field.value(), key, entry.id);
        else if (key == "type")
            read_text(field.value(), key, entry.type);
        else if (key == "parent_folder_name")
            read_text(field.value(), key, entry.parent_folder_name);
        else if (key == "track_attributes")
            entry.hidden = read_hidden(field.value());
        else
            check_value(field.value(), 4);
    }
    return entry;
}

void read_entries(od::value value, std::vector<TrackEntry>& entries) {
    const od::json_type type = value.type();
    if (holds_null(value, type))
        return;
    if (type != od::json_type::array)
        wrong_field("track_list", "a list");
    for (od::value item : value.get_array())
        entries.push_back(read_entry(item));
}

} // namespace

std::vector<TrackEntry> read_track_list(std::string_view text) {
    std::vector<TrackEntry> entries;
    if (text.empty())
        return entries;
    // One parser per thread keeps its buffers from answer to answer.
    thread_local od::parser parser;
    const simdjson::padded_string padded(text);
    try {
        od::document doc = parser.iterate(padded);
        if (doc.type() != od::json_type::object)
            wrong_type("a track list", "an object");
        for (od::field field : doc.get_object()) {
            if (std::string_view(field.unescaped_key()) == "track_list")
                read_entries(field.value(), entries);
            else
                check_value(field.value(), 2);
        }
        // Whatever follows the object is not JSON the parser would accept.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    } catch (const simdjson::simdjson_error& e) {
        throw PtslError(std::string("Invalid JSON in PTSL response: ") + e.what());
    }
    return entries;
}

std::vector<TrackEntry> list_tracks(PtslSender& ptsl, const std::vector<Json>& filters) {
    return read_track_list(ptsl.send_command_text("CId_GetTrackList", track_list_request(filters)));
}

} // namespace ptlink
