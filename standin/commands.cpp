/*
 * Answers client commands by reading and changing an in-memory Session. run_session_command()
 * looks up the command number in one table of handlers, wraps the JSON request in a Body and calls
 * the handler found. Small templates adapt plain functions to the common handler signature and
 * fetch the open session, so a handler body can rely on having one. Body turns missing or mistyped
 * fields into a CommandError, the exception that also reports failed lookups and refused values.
 * Answers come back in an Outcome, either as a JSON document or, for the track list and the text
 * export, as finished text in wire_body. fit_heights() stands apart from the table and works on
 * the session directly.
 */
#include "standin/commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <span>
#include <system_error>
#include <unordered_map>

#include "standin/enum_names.h"
#include "standin/export_writer.h"
#include "standin/json_text.h"
#include "standin/timeline.h"

namespace standin {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// TrackAttributeState: 0 is the unknown state, so "None" (1) is no default
// and stays in answers that leave defaults out.
constexpr std::string_view kUnknownState = "TAState_Unknown";

// Being noreturn, this can end a function that must give a value, as choice() and track_filter()
// do, and code after a failed check can take the checked condition as met.
[[noreturn]] void invalid(const std::string& message) {
    throw CommandError(ptsl::PT_InvalidParameter, message);
}

// In these tables the first name is the one the code stores, compares and answers; the second is
// another spelling accepted on input. A new value therefore needs its stored spelling first.
constexpr EnumName kTimeProperties[] = {{"TP_Marker", "TProperties_Marker"},
                                        {"TP_Selection", "TProperties_Selection"},
                                        {"TP_None", "TProperties_None"}};
constexpr EnumName kReferences[] = {{"MLR_BarBeat", "MLReference_BarBeat"},
                                    {"MLR_Absolute", "MLReference_Absolute"},
                                    {"MLR_FollowTrackTimebase", "MLReference_FollowTrackTimebase"}};
constexpr EnumName kMarkerLocations[] = {{"MLC_MainRuler", "MarkerLocation_MainRuler"},
                                         {"MLC_Track", "MarkerLocation_Track"},
                                         {"MarkerLocation_NamedRuler", {}}};
constexpr EnumName kOutputTypes[] = {{"ESI_File", "ESIOType_File"},
                                     {"ESI_String", "ESIOType_String"}};
constexpr EnumName kTrackListTypes[] = {{"AllTracks", "TListType_AllTracks"},
                                        {"SelectedTracksOnly", "TListType_SelectedTracksOnly"}};
constexpr EnumName kTextFormats[] = {{"TextEdit", "TFFormat_TextEdit"}, {"UTF8", "TFFormat_UTF8"}};
constexpr EnumName kFadeHandling[] = {{"ShowCrossfades", "FHType_ShowCrossfades"},
                                      {"DontShowCrossfades", "FHType_DontShowCrossfades"},
                                      {"CombineCrossfadedClips", "FHType_CombineCrossfadedClips"}};

// Typed access to a request body; every mismatch is the caller's error.
class Body {
public:
    // Only a reference is kept, so the JSON must outlive the Body and whatever at() or list()
    // hands out.
    explicit Body(const json& j) : j_(j) {}

    // True for a key that is present with the value null, so null does not select a default: the
    // typed readers refuse it as a wrong type. A request that is not a JSON object has no keys at
    // all and reads as empty.
    bool has(const char* key) const { return j_.contains(key); }

    const json& at(const char* key) const {
        auto it = j_.find(key);
        if (it == j_.end())
            invalid(std::string("'") + key + "' is required");
        return *it;
    }

    std::string text(const char* key) const {
        const json& v = at(key);
        if (!v.is_string())
            invalid(std::string("'") + key + "' must be a string");
        return v.get<std::string>();
    }
    // The default stands in for a missing key only. A value of another type still raises the error
    // of the one-argument form.
    std::string text(const char* key, std::string def) const {
        return has(key) ? text(key) : std::move(def);
    }

    // An enumeration value by any of its names; answers its first name. The
    // value numbered 0 (`unknown`, or 0 itself) is what a client that prints
    // every default sends for a field it leaves alone: the default.
    std::string choice(const char* key, std::string_view def, std::span<const EnumName> names,
                       EnumName unknown = {}) const {
        // The default is returned without being looked up in `names`, so a caller can pass an
        // empty one to learn that nothing was chosen, as set_setting() and create_new_tracks() do.
        // Numbers other than 0 go on to text() and are refused there as not being strings.
        if (!has(key) || at(key) == 0)
            return std::string(def);
        const std::string given = text(key, std::string(def));
        // Runs only for callers that pass the unknown value's names. Without them, only a missing
        // key or the number 0 gives the default.
        if (!unknown.first.empty() && (given == unknown.first || given == unknown.alias))
            return std::string(def);
        // Both spellings collapse into the first here, which lets callers compare against a single
        // name: a given "SMode_Add" comes out as "SM_Add".
        if (const auto first = first_name(names, given))
            return std::string(*first);
        invalid(std::string("unknown ") + key + " '" + given + "'");
    }

    bool flag(const char* key) const {
        const json& v = at(key);
        if (!v.is_boolean())
            invalid(std::string("'") + key + "' must be true or false");
        return v.get<bool>();
    }
    bool flag(const char* key, bool def) const { return has(key) ? flag(key) : def; }

    // Without explicit bounds the value must lie in 0 to the int32 maximum. The key is required;
    // integer_or() is the form for optional ones.
    int64_t integer(const char* key, int64_t lo = 0,
                    int64_t hi = std::numeric_limits<int32_t>::max()) const {
        return whole(at(key), key, lo, hi);
    }
    // The bounds apply to a given value only; `def` is returned unchecked when the key is missing.
    int64_t integer_or(const char* key, int64_t def, int64_t lo, int64_t hi) const {
        return has(key) ? integer(key, lo, hi) : def;
    }

    // A position: text in any form a counter writes (parse_time), or a
    // plain number of samples. Empty text is an absent time.
    int64_t time(const char* key, int64_t def, const Session& s) const {
        // The default comes back as it is, which is how an edit keeps a stored time the request
        // does not mention.
        if (!has(key) || at(key) == "")
            return def;
        const json& v = at(key);
        // A whole number is taken directly as a sample position and may not be negative. A number
        // with a fraction fails this test and the string test below, so it is refused.
        if (v.is_number_integer())
            return whole(v, key, 0, std::numeric_limits<int64_t>::max());
        if (!v.is_string())
            invalid(std::string("'") + key + "' must be a time as text");
        const auto& text = v.get_ref<const std::string&>();
        // parse_time() reports unreadable text by std::invalid_argument, which is turned here into
        // the error type the callers of this host receive, with the key in front to show which
        // field was meant.
        try {
            return parse_time(text, s);
        } catch (const std::invalid_argument& e) {
            // The text is quoted back only up to kMaxTimeText characters, so an oversized value
            // does not swell the error message.
            const std::string shown = text.size() <= kMaxTimeText ? " \"" + text + "\"" : "";
            invalid(std::string("'") + key + "'" + shown + ": " + e.what());
        }
    }

    const json& list(const char* key) const {
        const json& v = at(key);
        if (!v.is_array())
            invalid(std::string("'") + key + "' must be a list");
        return v;
    }

    // Static and separate from the keyed readers so that list elements, which have no key of their
    // own, can be checked too; `key` then only serves the message. A number written with a
    // fraction, even 1.0, is not an integer to the JSON library and is refused.
    static int64_t whole(const json& v, const std::string& key, int64_t lo, int64_t hi) {
        if (!v.is_number_integer())
            invalid("'" + key + "' must be a whole number");
        // Must come before the conversion to int64_t, which would wrap large unsigned values:
        // 18446744073709551615 would turn into -1 and pass wherever the lower bound is negative,
        // as it is for memory location numbers.
        if (v.is_number_unsigned() &&
            v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
            invalid("'" + key + "' is out of range");
        const auto n = v.get<int64_t>();
        if (n < lo || n > hi)
            invalid("'" + key + "' is out of range");
        return n;
    }

private:
    const json& j_;
};

// The half-open range [begin, end) to answer, together with the limit and offset as the client
// sent them, which the response repeats.
struct Page {
    size_t begin;
    size_t end;
    int64_t limit;
    int64_t offset;

    ojson response(size_t total) const {
        return {{"total", total}, {"limit", limit}, {"offset", offset}};
    }
};

// limit 0 means everything from offset on.
Page paginate(const Body& body, size_t total) {
    int64_t limit = 0;
    int64_t offset = 0;
    if (body.has("pagination_request")) {
        const json& p = body.at("pagination_request");
        if (!p.is_object())
            invalid("'pagination_request' must be an object");
        const Body pb(p);
        limit = pb.integer_or("limit", 0, 0, std::numeric_limits<int32_t>::max());
        offset = pb.integer_or("offset", 0, 0, std::numeric_limits<int32_t>::max());
    }
    // Clamping begin to the total makes an offset past the end an empty page instead of an error.
    // With 10 entries, offset 8 and limit 5 give [8, 10), and offset 20 gives [10, 10) while the
    // response still says 20. Both inputs are capped at the int32 maximum, so the sum does not
    // overflow.
    const size_t begin = std::min(size_t(offset), total);
    const size_t end = limit == 0 ? total : std::min(total, begin + size_t(limit));
    return {begin, end, limit, offset};
}

// `explicitly` is the track's own flag, `implicitly` the one implied_flags() worked out for it.
// Both can hold at once, which has a name of its own, so neither may hide the other.
std::string_view attribute_state(bool explicitly, bool implicitly) {
    if (explicitly)
        return implicitly ? "SetExplicitlyAndImplicitly" : "SetExplicitly";
    return implicitly ? "SetImplicitly" : "None";
}

// The TimelineLocationType asked for; a client's default is samples.
std::string location_type(const Body& body) {
    // Follows the same rule as Body::choice() for 0 and the unknown name, but checks against
    // is_time_type() because there is no name table for these types here.
    if (!body.has("location_type") || body.at("location_type") == 0)
        return "TLType_Samples";
    const auto type = body.text("location_type");
    if (type == "TLType_Unknown")
        return "TLType_Samples";
    if (!is_time_type(type))
        invalid("unknown location_type '" + type + "'");
    return type;
}

// The handler adapters call this while forming the arguments, so with no session open the client
// gets this error even if its request is also malformed.
Session& need_session(std::optional<Session>& s) {
    if (!s)
        throw CommandError(ptsl::PT_NoOpenedSession, "No session is open");
    return *s;
}

// ---------------------------------------------------------------- tracks

struct TrackFilter {
    // `inverted` flips the result of filter_hit() for this filter alone, before the filters are
    // combined.
    ptsl::TrackListFilter filter;
    bool inverted;
};

// Read by any of its names, or its number as protobuf's JSON reader allows.
TrackFilter track_filter(const json& f) {
    if (!f.is_object())
        invalid("each track filter must be an object");
    const Body fb(f);
    const json& v = fb.at("filter");
    ptsl::TrackListFilter filter{};
    std::string name;
    if (v.is_string()) {
        name = v.get<std::string>();
        if (!ptsl::TrackListFilter_Parse(name, &filter))
            invalid("unknown track filter '" + name + "'");
    } else {
        // The full int32 range is let through so that a number that is no filter, negative ones
        // included, gets the message below that names the filter number.
        const int64_t n = Body::whole(v, "filter", std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max());
        if (!ptsl::TrackListFilter_IsValid(int(n)))
            invalid("unknown track filter " + std::to_string(n));
        filter = ptsl::TrackListFilter(n);
        // The name is filled in for numbers too, as the refusal at the end of the switch quotes
        // it.
        name = ptsl::TrackListFilter_Name(filter);
    }
    // This list decides what is accepted, and filter_hit() decides what it means; keep the two in
    // step. A filter added here but not there would match no track, or every track when inverted.
    switch (filter) {
    case ptsl::All:
    case ptsl::Selected:
    case ptsl::SelectedExplicitly:
    case ptsl::SelectedImplicitly:
    case ptsl::WithClipsOnMainPlaylist:
    case ptsl::Inactive:
    case ptsl::InactiveExplicitly:
    case ptsl::InactiveImplicitly:
    case ptsl::Hidden:
    case ptsl::HiddenExplicitly:
    case ptsl::HiddenImplicitly:
    case ptsl::Locked:
    case ptsl::Muted:
    case ptsl::Frozen:
    case ptsl::Open:
    case ptsl::Online:
    case ptsl::TLFilter_HasEditSelection:
    case ptsl::TLFilter_HasEditSelectionExplicitly:
    case ptsl::TLFilter_HasEditSelectionImplicitly:
        return {filter, fb.flag("is_inverted", false)};
    default:
        // Automation is not in the model; a guess would mislead.
        invalid("This host cannot filter tracks by '" + name + "'");
    }
}

// The edit selection is the model's one selection.
bool filter_hit(ptsl::TrackListFilter filter, const Track& t, const Implied& im) {
    switch (filter) {
    case ptsl::All:
        return true;
    case ptsl::Selected:
    case ptsl::TLFilter_HasEditSelection:
        return t.selected || im.selected;
    case ptsl::SelectedExplicitly:
    case ptsl::TLFilter_HasEditSelectionExplicitly:
        return t.selected;
    case ptsl::SelectedImplicitly:
    case ptsl::TLFilter_HasEditSelectionImplicitly:
        return im.selected;
    case ptsl::WithClipsOnMainPlaylist:
        return !t.clips.empty();
    case ptsl::Inactive:
        return t.inactive || im.inactive;
    case ptsl::InactiveExplicitly:
        return t.inactive;
    case ptsl::InactiveImplicitly:
        return im.inactive;
    case ptsl::Hidden:
        return t.hidden || im.hidden;
    case ptsl::HiddenExplicitly:
        return t.hidden;
    case ptsl::HiddenImplicitly:
        return im.hidden;
    case ptsl::Muted:
        return t.muted;
    // As the track entries report these states.
    case ptsl::Open:
        return is_folder_type(t.type);
    case ptsl::Online:
        return true;
    // Locked and Frozen are accepted by track_filter() and end up here: no track is either,
    // matching the constant false the track entries report for both.
    default:
        return false;
    }
}

// The one answer that grows with the session: written as text straight
// from the tracks, with no document built in between.
std::string write_track_list(const std::vector<TrackFilter>& filters, bool additive,
                             const Body& body, const Session& s, bool omit_defaults) {
    // Holds one entry per track under the same index as s.tracks, so the session's tracks must not
    // be reordered while it is in use.
    const auto implied = implied_flags(s);

    // Comparing with != applies the inversion: a hit passes when the filter is not inverted, a
    // miss passes when it is.
    auto passes = [&](size_t i, const TrackFilter& f) {
        return filter_hit(f.filter, s.tracks[i], implied[i]) != f.inverted;
    };
    std::vector<size_t> matched;
    matched.reserve(s.tracks.size());
    // The empty case is tested on its own because any_of over no filters is false, and an additive
    // request without filters would otherwise match nothing. Additive filters need one to pass;
    // otherwise all must.
    for (size_t i = 0; i < s.tracks.size(); ++i) {
        const bool ok =
            filters.empty() ||
            (additive ? std::any_of(filters.begin(), filters.end(),
                                    [&](const TrackFilter& f) { return passes(i, f); })
                      : std::all_of(filters.begin(), filters.end(),
                                    [&](const TrackFilter& f) { return passes(i, f); }));
        if (ok)
            matched.push_back(i);
    }

    // Maps names to ids so that a parent's id is one lookup per track instead of a search through
    // the session. The keys and values are views into the tracks' own strings, which holds only
    // because the session does not change while the answer is written.
    std::unordered_map<std::string_view, std::string_view> ids;
    ids.reserve(s.tracks.size());
    for (const Track& t : s.tracks)
        ids.emplace(t.name, t.id);

    // Paging comes after filtering, so offset and limit count matching tracks, and the total
    // reported at the end is the number of matches before the page was cut out.
    const Page page = paginate(body, matched.size());
    std::string text;
    // About 560 bytes per entry in full; one allocation for most sessions.
    text.reserve(64 + (page.end - page.begin) * 640);
    JsonWriter out(text, omit_defaults);
    out.begin_object();
    out.begin_list("track_list");
    for (size_t k = page.begin; k < page.end; ++k) {
        const size_t i = matched[k];
        const Track& t = s.tracks[i];
        const Implied& im = implied[i];
        out.begin_object();
        out.text("name", t.name);
        out.text("type", t.type);
        out.text("id", t.id);
        // The position in the whole session counted from 1, not the place in the filtered list or
        // page: if only the third track matches, its index is still 3.
        out.number("index", int64_t(i + 1));
        out.text("color", t.color);
        out.text("format", format_name(t.channels));
        out.text("timebase", "TTB_Samples");
        out.text("parent_folder_name", t.parent);
        out.text("parent_folder_id", t.parent.empty() ? std::string_view{} : ids[t.parent]);
        out.begin_object("track_attributes");
        // Computed once because the entry reports it twice, as is_selected and as
        // has_edit_selection.
        const std::string_view selected = attribute_state(t.selected, im.selected);
        out.enumeration("is_inactive", attribute_state(t.inactive, im.inactive), kUnknownState);
        out.enumeration("is_hidden", attribute_state(t.hidden, im.hidden), kUnknownState);
        out.enumeration("is_selected", selected, kUnknownState);
        out.flag("contains_clips", !t.clips.empty());
        out.flag("contains_automation", false);
        out.flag("is_soloed", t.soloed);
        out.flag("is_record_enabled", t.armed);
        out.enumeration("is_input_monitoring_on", "None", kUnknownState);
        out.flag("is_smart_dsp_on", false);
        out.flag("is_locked", false);
        out.flag("is_muted", t.muted);
        out.flag("is_frozen", false);
        out.flag("is_open", is_folder_type(t.type));
        out.flag("is_online", true);
        out.flag("is_record_enabled_safe", false);
        out.flag("is_smart_dsp_on_safe", false);
        out.flag("is_soloed_safe", false);
        out.enumeration("has_edit_selection", selected, kUnknownState);
        out.end_object();
        out.end_object();
    }
    out.end_list();
    out.begin_object("pagination_response");
    out.number("total", int64_t(matched.size()));
    out.number("limit", page.limit);
    out.number("offset", page.offset);
    out.end_object();
    out.end_object();
    return text;
}

// All filters are parsed before the first track is looked at, so one unsupported filter refuses
// the whole request. A missing list leaves `filters` empty, which matches every track.
std::string get_track_list(const Body& body, const Session& s, bool omit_defaults) {
    std::vector<TrackFilter> filters;
    if (body.has("track_filter_list"))
        for (const json& f : body.list("track_filter_list"))
            filters.push_back(track_filter(f));
    return write_track_list(filters, body.flag("is_filter_list_additive", false), body, s,
                            omit_defaults);
}

std::vector<std::string> names_list(const Body& body, const char* key) {
    std::vector<std::string> names;
    for (const json& n : body.list(key)) {
        if (!n.is_string())
            invalid(std::string("'") + key + "' must hold strings");
        names.push_back(n.get<std::string>());
    }
    return names;
}

// The tracks `track_names` names, all or none: a bad name changes nothing.
std::vector<size_t> named_tracks(const Body& body, const Session& s) {
    // Indices come back in the order of the request, and a name given twice yields its index
    // twice, which does no harm to callers that merely set a flag. An empty list is allowed and
    // finds nothing.
    const auto names = names_list(body, "track_names");
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(s.tracks.size());
    for (size_t i = 0; i < s.tracks.size(); ++i)
        index.emplace(s.tracks[i].name, i);
    std::vector<size_t> found;
    std::string unknown;
    for (const auto& n : names) {
        // Unmatched names are collected rather than thrown at once, so one error lists them all,
        // in the form 'A', 'B'.
        if (auto it = index.find(n); it != index.end())
            found.push_back(it->second);
        else
            unknown += (unknown.empty() ? "'" : ", '") + n + "'";
    }
    if (!unknown.empty())
        throw CommandError(ptsl::PT_NoTrackFound, "No track named " + unknown);
    return found;
}

// SetTrackHiddenState and its kin: `track_names`, `enabled`.
template <bool Track::*State> ojson set_track_state(const Body& body, Session& s) {
    // Both inputs are read before the first flag is written, so a missing or mistyped `enabled`
    // leaves all tracks as they were. The flag to write is fixed by the template argument given in
    // the handler table.
    const auto tracks = named_tracks(body, s);
    const bool on = body.flag("enabled");
    for (size_t i : tracks)
        s.tracks[i].*State = on;
    return ojson::object();
}

constexpr EnumName kSelectionModes[] = {
    {"SM_Replace", "SMode_Replace"}, {"SM_Add", "SMode_Add"}, {"SM_Subtract", "SMode_Subtract"}};

// Answers the tracks edit-selected afterwards, folder members included.
std::string select_tracks_by_name(const Body& body, Session& s, bool omit_defaults) {
    // Names and mode are both read before the old selection is cleared, so an error in either
    // leaves it in place.
    const auto tracks = named_tracks(body, s);
    const auto mode = body.choice("selection_mode", "SM_Replace", kSelectionModes,
                                  {"SM_Unknown", "SMode_Unknown"});
    // Replace clears first and then sets the named tracks, so with an empty name list it deselects
    // everything. Add and Subtract touch only the named tracks.
    if (mode == "SM_Replace")
        for (Track& t : s.tracks)
            t.selected = false;
    for (size_t i : tracks)
        s.tracks[i].selected = mode != "SM_Subtract";
    // The Selected filter counts implied selection as well as a track's own flag, which brings in
    // the folder members. The same body is passed on, so a pagination_request in it pages this
    // answer.
    return write_track_list({{ptsl::Selected, false}}, false, body, s, omit_defaults);
}

// The track is addressed by id, but rename_track() works by name, so the present name is looked up
// first. The names it refuses come back as std::invalid_argument and go to the client as a
// parameter error.
ojson rename_target_track(const Body& body, Session& s) {
    const std::string id = body.text("track_id");
    const std::string new_name = body.text("new_name");
    const auto it =
        std::find_if(s.tracks.begin(), s.tracks.end(), [&](const Track& t) { return t.id == id; });
    if (it == s.tracks.end())
        throw CommandError(ptsl::PT_NoTrackFound, "No track with id '" + id + "'");
    try {
        rename_track(s, it->name, new_name);
    } catch (const std::invalid_argument& e) {
        invalid(e.what());
    }
    return ojson::object();
}

constexpr EnumName kNewTrackFormats[] = {{"TF_Mono", "TFormat_Mono"},
                                         {"TF_Stereo", "TFormat_Stereo"}};
constexpr EnumName kNewTrackTypes[] = {{"TT_Audio", "TType_Audio"},
                                       {"TT_Midi", "TType_Midi"},
                                       {"TT_Aux", "TType_Aux"},
                                       {"TT_Instrument", "TType_Instrument"},
                                       {"TT_Vca", "TType_Vca"},
                                       {"TT_Video", "TType_Video"},
                                       {"TT_BasicFolder", "TType_BasicFolder"},
                                       {"TT_RoutingFolder", "TType_RoutingFolder"}};
constexpr EnumName kTimebases[] = {{"TTB_Samples", "TTBase_Samples"},
                                   {"TTB_Ticks", "TTBase_Ticks"}};
constexpr EnumName kInsertionPoints[] = {
    {"TIPoint_Before", {}}, {"TIPoint_After", {}}, {"TIPoint_First", {}}, {"TIPoint_Last", {}}};

// The name Pro Tools gives a new track of a type when none is asked for.
std::string_view default_track_name(std::string_view type) {
    if (type == "TT_Midi")
        return "MIDI";
    if (type == "TT_Aux")
        return "Aux";
    if (type == "TT_Instrument")
        return "Inst";
    if (type == "TT_Vca")
        return "VCA";
    if (type == "TT_Video")
        return "Video";
    if (is_folder_type(type))
        return "Folder";
    return "Audio";
}

// New tracks go after the last edit-selected track, else at the end; next
// to a named track they join its folder.
ojson create_new_tracks(const Body& body, Session& s) {
    // 0 is accepted and means the same as a missing count: the loop further down makes at least
    // one track.
    const int64_t count = body.integer_or("number_of_tracks", 0, 0, 1000);
    const auto type =
        body.choice("track_type", "TT_Audio", kNewTrackTypes, {"TT_Unknown", "TType_Unknown"});
    const auto format =
        body.choice("track_format", "TF_Mono", kNewTrackFormats, {"TF_Unknown", "TFormat_Unknown"});
    // Called for its check alone: an unknown timebase is refused, but the value is not kept, as
    // the track list reports every track in samples.
    body.choice("track_timebase", "TTB_Samples", kTimebases, {"TTB_Unknown", "TTBase_Unknown"});
    // An empty result means that no point was asked for, which is a case of its own below and
    // differs from TIPoint_Last.
    const auto point =
        body.choice("insertion_point_position", "", kInsertionPoints, {"TIPoint_Unknown", {}});
    const std::string reference = body.text("insertion_point_track_name", "");
    std::string base = body.text("track_name", "");

    // Without a change below, the tracks go to the end of the session and outside any folder, as
    // an empty parent means top level.
    size_t at = s.tracks.size();
    std::string parent;
    // The new tracks take the parent of the track at i, which makes them its siblings even when
    // that track is a folder. For the same reason the place after it comes from end_of_folder()
    // instead of i + 1.
    auto next_to = [&](size_t i, bool after) {
        at = after ? end_of_folder(s, i) : i;
        parent = s.tracks[i].parent;
    };
    // TIPoint_Last matches none of these branches and keeps the end position set above, whatever
    // is selected; only a request with no point at all looks at the selection.
    if (point == "TIPoint_First") {
        at = 0;
    } else if (point == "TIPoint_Before" || point == "TIPoint_After") {
        const auto i = track_index(s, reference);
        if (!i)
            throw CommandError(ptsl::PT_NoTrackFound, "No track named '" + reference + "'");
        next_to(*i, point == "TIPoint_After");
    } else if (point.empty()) {
        // Searches backwards so that the last selected track is the one found. Decrementing inside
        // the condition keeps the unsigned index from running below 0.
        for (size_t i = s.tracks.size(); i-- > 0;)
            if (s.tracks[i].selected) {
                next_to(i, true);
                break;
            }
    }

    // One track takes the name as it is; several are numbered from 1, as
    // are default names, skipping names in use.
    const bool numbered = base.empty() || count > 1;
    if (base.empty())
        base = default_track_name(type);
    std::vector<Track> made;
    // One counter serves the whole request, so numbers are not tried again for later tracks.
    int n = 0;
    ojson names = ojson::array();
    // The tracks made so far are not in the session yet, so a name has to be checked against both.
    auto taken = [&](const std::string& name) {
        return track_index(s, name) || std::any_of(made.begin(), made.end(),
                                                   [&](const Track& t) { return t.name == name; });
    };
    for (int64_t k = 0; k < std::max<int64_t>(count, 1); ++k) {
        Track t;
        t.name = numbered ? base + " " + std::to_string(++n) : base;
        // With "Audio 2" in use, three tracks named from "Audio" become "Audio 1", "Audio 3" and
        // "Audio 4". A single track asked for as "Kick" when that exists becomes "Kick.1", then
        // "Kick.2" if that is taken as well.
        while (taken(t.name))
            t.name = base + (numbered ? " " : ".") + std::to_string(++n);
        t.type = type;
        t.channels = format == "TF_Stereo" ? 2 : 1;
        t.parent = parent;
        names.push_back(t.name);
        made.push_back(std::move(t));
    }
    // Inserted in one step once every name is settled. The loop above sets no id, so the ids are
    // looked up by name after normalize() has run over the enlarged list; the names are free of
    // clashes by then, so each lookup finds the new track.
    s.tracks.insert(s.tracks.begin() + std::ptrdiff_t(at), made.begin(), made.end());
    normalize(s);
    ojson ids = ojson::array();
    for (const auto& name : names)
        ids.push_back(s.tracks[*track_index(s, name.get<std::string>())].id);
    ojson out;
    // The count must be read before the next line moves `names` away.
    out["number_of_tracks"] = names.size();
    out["created_track_names"] = std::move(names);
    out["created_track_ids"] = std::move(ids);
    return out;
}

// ------------------------------------------------------ memory locations

ojson location_json(const MemoryLocation& m, const Session& s) {
    ojson j;
    j["number"] = m.number;
    j["name"] = m.name;
    // Both times go out as plain sample counts in text, whatever time format the session displays.
    j["start_time"] = std::to_string(m.start);
    j["end_time"] = std::to_string(m.end);
    j["time_properties"] = m.time_properties;
    j["reference"] = m.reference;
    // A copy, so reading leaves the stored location untouched. If the configuration no longer
    // exists, the name taken at capture time is what gets reported.
    GeneralProperties g = m.general;
    // A renamed window configuration reads under its present name.
    if (g.window_configuration)
        if (auto wc = find_window_configuration(s, g.window_configuration_index))
            g.window_configuration_name = wc->name;
    j["general_properties"] = to_json(g);
    j["location"] = m.location;
    j["comments"] = m.comments;
    j["color_index"] = m.color_index;
    j["track_name"] = m.track_name;
    return j;
}

ojson get_memory_locations(const Body& body, const Session& s) {
    const Page page = paginate(body, s.memory_locations.size());
    ojson list = ojson::array();
    // paginate() keeps page.begin within the number of locations, so this reaches the end at most,
    // and the loop then does not run.
    auto it = std::next(s.memory_locations.begin(), std::ptrdiff_t(page.begin));
    for (size_t k = page.begin; k < page.end; ++k, ++it)
        list.push_back(location_json(it->second, s));
    ojson out;
    out["memory_locations"] = std::move(list);
    out["pagination_response"] = page.response(s.memory_locations.size());
    return out;
}

// Each default is the value `m` already holds, so one function serves both a new location and an
// edit that names only some fields. It can throw halfway through, which is why callers pass an
// object that is not yet part of the session.
void apply_location_fields(const Body& body, const Session& s, MemoryLocation& m) {
    m.name = body.text("name", m.name);
    m.start = body.time("start_time", m.start, s);
    m.end = body.time("end_time", m.end, s);
    m.time_properties = body.choice("time_properties", m.time_properties, kTimeProperties,
                                    {"TProperties_Unknown", {}});
    // Checked after the times and the kind have been merged, since an edit may send only one of
    // them: moving the start of a stored 100 to 200 selection to 300 is refused. The end is not
    // compared for the other kinds.
    if (m.time_properties == "TP_Selection" && m.end < m.start)
        invalid("a selection must not end before it starts");
    m.reference = body.choice("reference", m.reference, kReferences, {"MLReference_Unknown", {}});
    if (body.has("general_properties")) {
        try {
            // Replaces the properties as a whole; the old ones are not handed to the parser, so an
            // edit that sends this object has to carry all the properties it wants to keep.
            m.general = general_properties_from_json(body.at("general_properties"));
        } catch (const std::invalid_argument& e) {
            invalid(e.what());
        }
    }
    m.location = body.choice("location", m.location, kMarkerLocations, {"MLC_Unknown", {}});
    m.comments = body.text("comments", m.comments);
    m.color_index =
        int(body.integer_or("color_index", m.color_index, 0, std::numeric_limits<int32_t>::max()));
    m.track_name = body.text("track_name", m.track_name);
    // An empty name ties the location to no track and is accepted; any other must exist when the
    // request is handled.
    if (!m.track_name.empty() && !track_index(s, m.track_name))
        throw CommandError(ptsl::PT_NoTrackFound, "No track named '" + m.track_name + "'");
}

// The state a location recalls is taken when it is created or edited.
void capture(const Session& s, MemoryLocation& m) {
    // An edit starts from a copy that may still hold earlier state, so both are cleared before
    // being taken anew. An absent map means that recall leaves that aspect alone. Entries are
    // keyed by track id, so they still fit after a track is renamed.
    m.visibility.reset();
    m.heights.reset();
    if (m.general.track_visibility) {
        m.visibility.emplace();
        for (const Track& t : s.tracks)
            m.visibility->emplace(t.id, t.hidden);
    }
    if (m.general.track_heights) {
        m.heights.emplace();
        for (const Track& t : s.tracks)
            m.heights->emplace(t.id, t.height);
    }
    if (m.general.window_configuration) {
        // Index 0 stands for the configuration in use now. Its real index is stored below, so a
        // later recall brings back that one and not whichever is current by then.
        const int index = m.general.window_configuration_index != 0
                              ? m.general.window_configuration_index
                              : s.current_window_configuration;
        const auto wc = find_window_configuration(s, index);
        if (!wc)
            invalid(index == 0 ? std::string("No window configuration is in use")
                               : "No window configuration " + std::to_string(index));
        m.general.window_configuration_index = wc->index;
        m.general.window_configuration_name = wc->name;
    } else {
        m.general.window_configuration_index = 0;
        m.general.window_configuration_name.clear();
    }
}

int location_number(const Body& body) {
    // Accepts the whole int32 range so that callers can answer a number outside the permitted one
    // with a message that quotes it.
    return int(body.integer("number", std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max()));
}

ojson create_memory_location(const Body& body, Session& s) {
    const int number = location_number(body);
    // The message spells the limits out, so it has to be changed along with the two constants.
    if (number < kMinMemoryLocation || number > kMaxMemoryLocation)
        invalid("Memory location number " + std::to_string(number) + " is outside 1..999");
    if (s.memory_locations.count(number))
        invalid("Memory location " + std::to_string(number) + " already exists");
    // Built completely outside the session and added last: if a field or the capture fails, no
    // half-filled location remains.
    MemoryLocation m;
    m.number = number;
    apply_location_fields(body, s, m);
    capture(s, m);
    s.memory_locations.emplace(number, std::move(m));
    return ojson::object();
}

MemoryLocation& existing_location(const Body& body, Session& s) {
    const int number = location_number(body);
    auto it = s.memory_locations.find(number);
    if (it == s.memory_locations.end())
        invalid("No memory location " + std::to_string(number));
    return it->second;
}

ojson edit_memory_location(const Body& body, Session& s) {
    // Works on a copy and assigns it back only after both steps have succeeded, so a refused edit
    // changes nothing. capture() runs on every edit, so even one that only alters the comment
    // takes the track state of this moment.
    MemoryLocation& existing = existing_location(body, s);
    MemoryLocation m = existing;
    apply_location_fields(body, s, m);
    capture(s, m);
    existing = std::move(m);
    return ojson::object();
}

ojson select_memory_location(const Body& body, Session& s) {
    const MemoryLocation& m = existing_location(body, s);
    // Tracks created after the capture have no entry and keep their present state; entries for
    // tracks that are gone are simply never looked up.
    for (Track& t : s.tracks) {
        if (m.visibility)
            if (auto it = m.visibility->find(t.id); it != m.visibility->end())
                t.hidden = it->second;
        if (m.heights)
            if (auto it = m.heights->find(t.id); it != m.heights->end())
                t.height = it->second;
    }
    // If the configuration has been removed since, the current one stays and the rest of the
    // location is still recalled.
    if (m.general.window_configuration &&
        find_window_configuration(s, m.general.window_configuration_index))
        s.current_window_configuration = m.general.window_configuration_index;
    // A marker collapses the selection to a point: a start of 48000 sets both ends to 48000.
    // TP_None leaves the selection alone.
    if (m.time_properties == "TP_Selection") {
        s.selection_in = m.start;
        s.selection_out = m.end;
    } else if (m.time_properties == "TP_Marker") {
        s.selection_in = s.selection_out = m.start;
    }
    return ojson::object();
}

ojson clear_memory_location(const Body& body, Session& s) {
    // The whole list is read before anything is erased, so an entry of the wrong type deletes
    // nothing. Numbers that do not exist are no error but are counted and listed: [5, 5] with one
    // location 5 gives one success and one failure.
    std::vector<int> numbers;
    for (const json& n : body.list("location_list"))
        numbers.push_back(int(Body::whole(n, "location_list", std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max())));
    int success = 0;
    ojson failures = ojson::array();
    for (int n : numbers) {
        if (s.memory_locations.erase(n))
            ++success;
        else
            failures.push_back(n);
    }
    ojson out;
    out["success_count"] = success;
    out["failure_count"] = failures.size();
    out["failure_list"] = std::move(failures);
    return out;
}

// ------------------------------------------------------------ the rest

ojson get_timeline_selection(const Body& body, const Session& s) {
    const auto type = location_type(body);
    ojson out;
    out["in_time"] = format_time(s.selection_in, type, s);
    out["out_time"] = format_time(s.selection_out, type, s);
    return out;
}

// A bare in_time sets a cursor there. The body names no time type: each
// text's form gives it.
ojson set_timeline_selection(const Body& body, Session& s) {
    // With 100 to 200 selected, in_time 500 alone gives 500 to 500, out_time 300 alone gives 100
    // to 300, and neither keeps 100 to 200. Empty text counts as not given, matching what
    // Body::time() does.
    const bool has_in = body.has("in_time") && body.at("in_time") != "";
    const int64_t in = body.time("in_time", s.selection_in, s);
    const int64_t out = body.time("out_time", has_in ? in : s.selection_out, s);
    // Tested before either end is stored, so a refused request keeps the old selection. Equal ends
    // are allowed and form a cursor.
    if (out < in)
        invalid("The selection must not end before it starts");
    s.selection_in = in;
    s.selection_out = out;
    return ojson::object();
}

// Where the file could not be created, in Pro Tools' terms.
ptsl::CommandErrorType file_error_type(const std::system_error& e) {
    switch (e.code().value()) {
    case ENOENT:
    case ENOTDIR:
        return ptsl::OS_NoFilePathFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ptsl::OS_WritePermissions;
    default:
        return ptsl::PT_FileNotFound;
    }
}

Outcome export_session_info(const Body& body, const Session& s, bool omit_defaults) {
    Outcome out;
    const auto output_type = body.choice("output_type", "ESI_File", kOutputTypes);
    const bool to_file = output_type == "ESI_File";
    // The path is required only when a file is asked for; for text in the answer it is not even
    // looked at.
    const auto path = to_file ? body.text("output_path") : std::string();
    if (to_file && path.empty())
        invalid("'output_path' is empty");
    SessionTextOptions options;
    options.location_type = location_type(body);
    // Another track list would change which tracks the text covers, so it is refused, whereas a
    // different text format is only met with a warning and the export goes on.
    if (body.choice("track_list_type", "AllTracks", kTrackListTypes) != "AllTracks")
        invalid("This host exports track_list_type AllTracks only");
    if (body.choice("text_as_file_format", "UTF8", kTextFormats) != "UTF8")
        out.warnings.push_back({ptsl::PT_InvalidParameter, "The text is written as UTF8"});
    // Only validates the name; the value does not reach the export options.
    body.choice("fade_handling_type", "ShowCrossfades", kFadeHandling);
    options.include_track_edls = body.flag("include_track_edls", true);
    options.include_markers = body.flag("include_markers", false);
    // Only a flag set to true produces a warning, so a client that sends every default as false
    // sees none. A value that is not a boolean is still an error.
    for (const char* key : {"include_file_list", "include_clip_list", "include_plugin_list",
                            "show_sub_frames", "include_user_timestamps"})
        if (body.flag(key, false))
            out.warnings.push_back({ptsl::PT_InvalidParameter,
                                    std::string("'") + key + "' is not supported; ignored"});
    // The text is wrapped and escaped by JsonWriter straight into the answer, without a JSON
    // document in between.
    if (!to_file) {
        std::string text;
        JsonWriter answer(text, omit_defaults);
        answer.begin_object();
        answer.text("session_info", session_text(s, options));
        answer.end_object();
        out.wire_body = std::move(text);
        return out;
    }
    // Written before the answer, as the caller reads the file right after.
    try {
        write_session_text(s, options, path);
    } catch (const std::system_error& e) {
        throw CommandError(file_error_type(e), e.what());
    }
    return out;
}

using Handler = Outcome (*)(const Body&, std::optional<Session>&, bool omit_defaults);

// Adapts a function that only reads: its const Session parameter makes the compiler refuse one
// that would change the session. The flag for leaving out defaults has no name here because these
// functions return a document and do not write text themselves.
template <ojson (*F)(const Body&, const Session&)>
Outcome reading(const Body& b, std::optional<Session>& s, bool) {
    return {F(b, need_session(s)), {}, {}};
}
template <ojson (*F)(const Body&, Session&)>
Outcome writing(const Body& b, std::optional<Session>& s, bool) {
    return {F(b, need_session(s)), {}, {}};
}
// For functions that write their answer as text. They must apply omit_defaults themselves while
// writing, so it is passed on to them.
template <std::string (*F)(const Body&, const Session&, bool)>
Outcome writing_text(const Body& b, std::optional<Session>& s, bool omit_defaults) {
    Outcome out;
    out.wire_body = F(b, need_session(s), omit_defaults);
    return out;
}

// Like writing_text, but for a function that also changes the session before it writes its answer.
template <std::string (*F)(const Body&, Session&, bool)>
Outcome changing_text(const Body& b, std::optional<Session>& s, bool omit_defaults) {
    Outcome out;
    out.wire_body = F(b, need_session(s), omit_defaults);
    return out;
}

ojson session_name(const Body&, const Session& s) {
    return {{"session_name", s.name}};
}
ojson sample_rate(const Body&, const Session& s) {
    return {{"sample_rate", s.sample_rate}};
}
ojson timecode_rate(const Body&, const Session& s) {
    return {{"current_setting", s.timecode_rate}};
}
// Needs no template because export_session_info() fills a whole Outcome itself, warnings included.
Outcome export_text(const Body& b, std::optional<Session>& s, bool omit_defaults) {
    return export_session_info(b, need_session(s), omit_defaults);
}

// GetEditMode and GetEditTool: the setting and every value it may take.
template <std::string Session::*Setting, std::span<const EnumName> (*Values)()>
ojson get_setting(const Body&, const Session& s) {
    ojson possible = ojson::array();
    for (const EnumName& n : Values())
        possible.push_back(n.first);
    return {{"current_setting", s.*Setting}, {"possible_settings", std::move(possible)}};
}

// SetEditMode and SetEditTool; the value 0 asks for nothing and is refused
// like a missing one.
template <std::string Session::*Setting, std::span<const EnumName> (*Values)(), const char* Key,
          const EnumName* Unknown>
ojson set_setting(const Body& body, Session& s) {
    // A missing key, 0 and the unknown name all come back as the empty default, so the one test
    // below covers them. What gets stored is the table's first spelling, the same one
    // get_setting() lists as possible.
    const std::string value = body.choice(Key, "", Values(), *Unknown);
    if (value.empty())
        invalid(std::string("'") + Key + "' is required");
    s.*Setting = value;
    return ojson::object();
}

// The setting templates take their value table as a function argument of the template, so each
// table needs a function that returns it.
std::span<const EnumName> edit_modes() {
    return kEditModes;
}
std::span<const EnumName> edit_tools() {
    return kEditTools;
}
// A string literal cannot be a template argument, but the address of a named array like this one
// can.
constexpr char kEditModeKey[] = "edit_mode";
constexpr char kEditToolKey[] = "edit_tool";

// By number: a schema may give a command several names.
const std::unordered_map<int, Handler>& handlers() {
    // Built once, on the first call, and constant from then on. A new command needs an entry here
    // and the adapter that fits its function's signature.
    static const std::unordered_map<int, Handler> table{
        {ptsl::CId_GetSessionName, reading<session_name>},
        {ptsl::CId_GetSessionSampleRate, reading<sample_rate>},
        {ptsl::CId_GetSessionTimeCodeRate, reading<timecode_rate>},
        {ptsl::CId_GetTrackList, writing_text<get_track_list>},
        {ptsl::CId_SetTrackHiddenState, writing<set_track_state<&Track::hidden>>},
        {ptsl::CId_SetTrackMuteState, writing<set_track_state<&Track::muted>>},
        {ptsl::CId_SetTrackSoloState, writing<set_track_state<&Track::soloed>>},
        {ptsl::CId_SetTrackRecordEnableState, writing<set_track_state<&Track::armed>>},
        {ptsl::CId_SetTrackInactiveState, writing<set_track_state<&Track::inactive>>},
        {ptsl::CId_SelectTracksByName, changing_text<select_tracks_by_name>},
        {ptsl::CId_RenameTargetTrack, writing<rename_target_track>},
        {ptsl::CId_CreateNewTracks, writing<create_new_tracks>},
        {ptsl::CId_GetMemoryLocations, reading<get_memory_locations>},
        {ptsl::CId_CreateMemoryLocation, writing<create_memory_location>},
        {ptsl::CId_EditMemoryLocation, writing<edit_memory_location>},
        {ptsl::CId_SelectMemoryLocation, writing<select_memory_location>},
        {ptsl::CId_ClearMemoryLocation, writing<clear_memory_location>},
        {ptsl::CId_GetTimelineSelection, reading<get_timeline_selection>},
        {ptsl::CId_SetTimelineSelection, writing<set_timeline_selection>},
        {ptsl::CId_ExportSessionInfoAsText, export_text},
        {ptsl::CId_GetEditMode, reading<get_setting<&Session::edit_mode, edit_modes>>},
        {ptsl::CId_SetEditMode,
         writing<set_setting<&Session::edit_mode, edit_modes, kEditModeKey, &kUnknownEditMode>>},
        {ptsl::CId_GetEditTool, reading<get_setting<&Session::edit_tool, edit_tools>>},
        {ptsl::CId_SetEditTool,
         writing<set_setting<&Session::edit_tool, edit_tools, kEditToolKey, &kUnknownEditTool>>},
    };
    return table;
}

} // namespace

// Asks the same table that run_session_command() uses, so the two cannot disagree about what is
// served.
bool is_session_command(ptsl::CommandId command) {
    return handlers().count(command) > 0;
}

Outcome run_session_command(ptsl::CommandId command, const json& body,
                            std::optional<Session>& session, bool omit_defaults) {
    auto it = handlers().find(command);
    if (it == handlers().end())
        throw CommandError(ptsl::PT_UnsupportedCommand,
                           "This host does not serve command " + std::to_string(int(command)));
    // The Body is a temporary that lives until the handler returns, so handlers may hold
    // references into it while they run but must copy what they put in the Outcome.
    return it->second(Body(body), session, omit_defaults);
}

int fit_heights(Session& s) {
    const auto implied = implied_flags(s);
    size_t visible = 0;
    for (size_t i = 0; i < s.tracks.size(); ++i)
        visible += !(s.tracks[i].hidden || implied[i].hidden);
    // Avoids dividing by zero below; with no track visible, all heights stay as they are.
    if (visible == 0)
        return 0;
    // The window height is shared evenly and the remainder dropped: 1000 over 3 visible tracks
    // gives 333 each, if that is not below kMinTrackHeight. With many tracks the minimum wins, and
    // together they may be taller than the window. Hidden tracks, including those hidden by
    // implication, keep their height.
    const int height = std::max(kMinTrackHeight, int(s.edit_window_height / int64_t(visible)));
    for (size_t i = 0; i < s.tracks.size(); ++i)
        if (!(s.tracks[i].hidden || implied[i].hidden))
            s.tracks[i].height = height;
    return height;
}

} // namespace standin
