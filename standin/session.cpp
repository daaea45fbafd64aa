/*
 * Turns the session's JSON file form into the in-memory model and back, keeps the rules that model
 * must satisfy and answers lookups on it. Loading reads objects through a type-checking reader,
 * runs normalize() so that every track has an id, and only then reads memory locations, whose
 * captured states are named by track in the file and keyed by id in memory. A second normalize()
 * covers those locations. Writing goes the other way and turns ids back into names. Faults surface
 * as std::invalid_argument whose message starts with the place, and apart from constant tables the
 * functions share no state.
 */
#include "standin/session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "standin/enum_names.h"
#include "standin/timeline.h"

namespace standin {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using namespace std::string_view_literals;

// The full set normalize() accepts for a track, matched by exact spelling. A type added here that
// can hold other tracks must be added to is_folder_type() too, or its members are refused.
constexpr std::array kTrackTypes{
    "TT_Audio"sv,       "TT_Midi"sv,          "TT_Aux"sv,        "TT_Vca"sv,    "TT_Video"sv,
    "TT_BasicFolder"sv, "TT_RoutingFolder"sv, "TT_Instrument"sv, "TT_Master"sv,
};

// The rates of Pro Tools' SampleRate; a session at another rate would
// answer a value no client can read.
constexpr std::array<std::pair<std::string_view, int64_t>, 6> kSampleRates{{
    {"SR_44100", 44100},
    {"SR_48000", 48000},
    {"SR_88200", 88200},
    {"SR_96000", 96000},
    {"SR_176400", 176400},
    {"SR_192000", 192000},
}};

// The timing of each rate beside its wording, for the timeline and the export alike.
constexpr std::array<TimecodeRate, 13> kTimecodeRates{{
    {"STCR_Fps23976", "23.976 Frame", 24000, 1001, 24, false},
    {"STCR_Fps24", "24 Frame", 24, 1, 24, false},
    {"STCR_Fps25", "25 Frame", 25, 1, 25, false},
    {"STCR_Fps2997", "29.97 Frame", 30000, 1001, 30, false},
    {"STCR_Fps2997Drop", "29.97 Drop Frame", 30000, 1001, 30, true},
    {"STCR_Fps30", "30 Frame", 30, 1, 30, false},
    {"STCR_Fps30Drop", "30 Drop Frame", 30, 1, 30, true},
    {"STCR_Fps47952", "47.952 Frame", 48000, 1001, 48, false},
    {"STCR_Fps48", "48 Frame", 48, 1, 48, false},
    {"STCR_Fps50", "50 Frame", 50, 1, 50, false},
    {"STCR_Fps5994", "59.94 Frame", 60000, 1001, 60, false},
    {"STCR_Fps5994Drop", "59.94 Drop Frame", 60000, 1001, 60, true},
    {"STCR_Fps60", "60 Frame", 60, 1, 60, false},
}};

constexpr std::array kTimeProperties{"TP_None"sv, "TP_Marker"sv, "TP_Selection"sv};

// Marked as not returning, so checks need no else branch after it. The place comes first in the
// message, as in "tracks[2].clips[0]: 'start' is out of range".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::invalid_argument(where + ": " + what);
}

// Reads one JSON object with type checks; absent keys take the default.
class Reader {
public:
    // Keeps a reference to j, so the JSON must outlive the reader; only the place text is owned.
    Reader(const json& j, std::string where) : j_(j), where_(std::move(where)) {
        if (!j_.is_object())
            fail(where_, "must be an object");
    }

    std::string text(const char* key, std::string def = {}) const {
        const json* v = find(key);
        if (!v)
            return def;
        if (!v->is_string())
            fail(where_, std::string("'") + key + "' must be text");
        return v->get<std::string>();
    }

    bool flag(const char* key, bool def = false) const {
        const json* v = find(key);
        if (!v)
            return def;
        if (!v->is_boolean())
            fail(where_, std::string("'") + key + "' must be true or false");
        return v->get<bool>();
    }

    // An absent key returns def before the range check, so def may lie outside lo..hi. A required
    // value can be marked this way: "index" read with default 0 and a lower bound of 1 gives 0
    // when missing, which normalize() then refuses.
    int64_t integer(const char* key, int64_t def = 0,
                    int64_t lo = std::numeric_limits<int64_t>::min(),
                    int64_t hi = std::numeric_limits<int64_t>::max()) const {
        const json* v = find(key);
        if (!v)
            return def;
        // The library also counts unsigned values as integers, and one above the int64_t maximum
        // would turn negative in get<int64_t>(). 9223372036854775808 is refused here for that
        // reason, and so is 1.0, which is a floating-point value.
        if (!v->is_number_integer() ||
            (v->is_number_unsigned() &&
             v->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
            fail(where_, std::string("'") + key + "' must be a whole number");
        const auto n = v->get<int64_t>();
        if (n < lo || n > hi)
            fail(where_, std::string("'") + key + "' is out of range");
        return n;
    }

    // The bounds and the default are ints themselves, so the value that comes back always fits the
    // cast.
    int small(const char* key, int def, int lo, int hi) const {
        return int(integer(key, def, lo, hi));
    }

    // The array under key, or nullptr when absent.
    const json* array(const char* key) const {
        const json* v = find(key);
        if (v && !v->is_array())
            fail(where_, std::string("'") + key + "' must be a list");
        return v;
    }

    const json* object(const char* key) const {
        const json* v = find(key);
        if (v && !v->is_object())
            fail(where_, std::string("'") + key + "' must be an object");
        return v;
    }

    const std::string& where() const { return where_; }

private:
    // Only a missing key gives nullptr. A key holding null is found like any other value, so it
    // fails the caller's type check rather than taking the default.
    const json* find(const char* key) const {
        auto it = j_.find(key);
        return it == j_.end() ? nullptr : &*it;
    }

    const json& j_;
    std::string where_;
};

constexpr int kMaxInt = std::numeric_limits<int>::max();

// Checks each number on its own; normalize() compares them, the end against the start and the
// fades against the length.
Clip clip_from_json(const json& j, const std::string& where) {
    Reader r(j, where);
    Clip c;
    c.name = r.text("name");
    c.start = r.integer("start", 0, 0);
    c.end = r.integer("end", c.start, 0);
    c.muted = r.flag("muted");
    c.fade_in = r.integer("fade_in", 0, 0);
    c.fade_out = r.integer("fade_out", 0, 0);
    return c;
}

WindowPlacement placement_from_json(const json& j, const std::string& where) {
    Reader r(j, where);
    constexpr int kFar = 1'000'000; // keeps geometry sums inside int
    WindowPlacement w;
    w.title = r.text("title");
    w.x = r.small("x", 0, -kFar, kFar);
    w.y = r.small("y", 0, -kFar, kFar);
    // A missing size gives 0 in spite of the lower bound of 1, and normalize() refuses the window
    // for it.
    w.width = r.small("width", 0, 1, kFar);
    w.height = r.small("height", 0, 1, kFar);
    return w;
}

// Takes a reader rather than JSON so that the caller sets the place shown in messages: "tracks[3]"
// from a session file, "track" from track_from_json(). Rules that involve other tracks, such as
// the parent, are left to normalize().
Track track_from_reader(const Reader& r) {
    Track t;
    t.id = r.text("id");
    t.name = r.text("name");
    t.type = r.text("type", t.type);
    t.channels = r.small("channels", 1, 1, 2);
    t.parent = r.text("parent");
    t.hidden = r.flag("hidden");
    t.inactive = r.flag("inactive");
    t.selected = r.flag("selected");
    t.muted = r.flag("muted");
    t.soloed = r.flag("soloed");
    t.armed = r.flag("armed");
    t.height = r.small("height", t.height, kMinTrackHeight, kMaxInt);
    t.color = r.text("color");
    t.comments = r.text("comments");
    if (const json* clips = r.array("clips")) {
        t.clips.reserve(clips->size());
        for (size_t i = 0; i < clips->size(); ++i)
            t.clips.push_back(
                clip_from_json((*clips)[i], r.where() + ".clips[" + std::to_string(i) + "]"));
    }
    return t;
}

GeneralProperties general_from_reader(const Reader& r) {
    GeneralProperties g;
    g.zoom_settings = r.flag("zoom_settings");
    g.pre_post_roll_times = r.flag("pre_post_roll_times");
    g.track_visibility = r.flag("track_visibility");
    g.track_heights = r.flag("track_heights");
    g.group_enables = r.flag("group_enables");
    g.window_configuration = r.flag("window_configuration");
    g.window_configuration_index = r.small("window_configuration_index", 0, 0, kMaxInt);
    g.window_configuration_name = r.text("window_configuration_name");
    return g;
}

// Captured maps are keyed by track name in the file and by id in memory.
template <class T>
std::map<std::string, T>
captured_from_json(const json& j, const std::string& where,
                   const std::unordered_map<std::string, std::string>& ids) {
    if (!j.is_object())
        fail(where, "must be an object of track name to value");
    std::map<std::string, T> out;
    for (const auto& [name, value] : j.items()) {
        auto it = ids.find(name);
        if (it == ids.end())
            fail(where, "no track named '" + name + "'");
        // T is bool for visibility and int for heights, and each accepts only its own JSON type,
        // so 1 does not pass for true.
        if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean())
                fail(where, "'" + name + "' must be true or false");
        } else {
            if (!value.is_number_integer())
                fail(where, "'" + name + "' must be a whole number");
        }
        out[it->second] = value.template get<T>();
    }
    return out;
}

// The reverse of captured_from_json(). An id that no track carries any more is left out, since
// there is no name to write for it.
template <class T>
ojson captured_to_json(const std::map<std::string, T>& m,
                       const std::unordered_map<std::string, std::string>& names) {
    // Starts as an empty object because a default value would be null, which the loader refuses
    // where it expects an object.
    ojson j = ojson::object();
    for (const auto& [id, value] : m)
        if (auto it = names.find(id); it != names.end())
            j[it->second] = value;
    return j;
}

// Builds a UUID-shaped id with the serial as its last twelve digits in hexadecimal: serial 26 ends
// in 00000000001a. The same serial gives the same id, so loading a file without ids numbers its
// tracks alike each time.
std::string make_track_id(uint64_t serial) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012llx",
                  static_cast<unsigned long long>(serial));
    return buf;
}

} // namespace

bool is_folder_type(std::string_view type) {
    return type == "TT_BasicFolder" || type == "TT_RoutingFolder";
}

bool is_track_type(std::string_view type) {
    return std::find(kTrackTypes.begin(), kTrackTypes.end(), type) != kTrackTypes.end();
}

std::optional<int64_t> sample_rate_hz(std::string_view sample_rate) {
    for (const auto& [name, hz] : kSampleRates)
        if (name == sample_rate)
            return hz;
    return std::nullopt;
}

std::optional<TimecodeRate> find_timecode_rate(std::string_view timecode_rate) {
    for (const TimecodeRate& r : kTimecodeRates)
        if (r.name == timecode_rate)
            return r;
    return std::nullopt;
}

std::optional<std::string_view> timecode_format_text(std::string_view timecode_rate) {
    if (const auto r = find_timecode_rate(timecode_rate))
        return r->export_text;
    return std::nullopt;
}

std::string_view format_name(int channels) {
    return channels == 2 ? "TF_Stereo" : "TF_Mono";
}

std::optional<size_t> track_index(const Session& s, std::string_view name) {
    for (size_t i = 0; i < s.tracks.size(); ++i)
        if (s.tracks[i].name == name)
            return i;
    return std::nullopt;
}

// Hands out a copy, so later changes to the session do not show in it. Index 0 finds nothing in a
// normalized session, where indices start at 1.
std::optional<WindowConfiguration> find_window_configuration(const Session& s, int index) {
    for (const auto& wc : s.window_configurations)
        if (wc.index == index)
            return wc;
    return std::nullopt;
}

std::string edit_window_title(const Session& s) {
    return "Edit: " + s.name;
}

// Walks the tracks once in order. Each takes its folder's own flags together with what that folder
// inherited, which is complete by then. With a hidden folder A, a folder B in A and a track C in
// B, B gets hidden from A's own flag and C gets it from B's entry. A track's own flags are not
// part of its entry, so its effective state is the two combined.
std::vector<Implied> implied_flags(const Session& s) {
    std::vector<Implied> out(s.tracks.size());
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(s.tracks.size());
    for (size_t i = 0; i < s.tracks.size(); ++i) {
        const Track& t = s.tracks[i];
        if (!t.parent.empty()) {
            // normalize() guarantees the folder comes first.
            if (auto it = index.find(t.parent); it != index.end()) {
                const Track& f = s.tracks[it->second];
                const Implied& fi = out[it->second];
                out[i] = {f.hidden || fi.hidden, f.inactive || fi.inactive,
                          f.selected || fi.selected};
            }
        }
        // Added after the lookup, so a track never finds itself as its folder.
        index.emplace(t.name, i);
    }
    return out;
}

// Grows a set of names while it walks: a track whose parent is in the set joins it, and the first
// one whose parent is not ends the walk. For F, A in F, G in F, B in G and then C at the top
// level, folder 0 gives 4. An empty parent never matches, as normalize() allows no empty names.
// The index must be that of an existing track.
size_t end_of_folder(const Session& s, size_t folder) {
    std::set<std::string_view> inside{s.tracks[folder].name};
    size_t i = folder + 1;
    for (; i < s.tracks.size() && inside.count(s.tracks[i].parent); ++i)
        inside.insert(s.tracks[i].name);
    return i;
}

// All checks come before the first change, so a rename that is refused leaves the session as it
// was. Captured visibility and heights need no update because they are keyed by id.
void rename_track(Session& s, const std::string& track, const std::string& new_name) {
    // A copy: `track` may be the very name that changes.
    const std::string name = track;
    const auto index = track_index(s, name);
    if (!index)
        throw std::invalid_argument("No track named '" + name + "'");
    if (new_name.empty())
        throw std::invalid_argument("A track needs a name");
    if (new_name != name && track_index(s, new_name))
        throw std::invalid_argument("A track named '" + new_name + "' exists already");
    s.tracks[*index].name = new_name;
    // Parents are stored by name, so members would lose their folder if they kept the old one.
    for (Track& other : s.tracks)
        if (other.parent == name)
            other.parent = new_name;
    for (auto& [number, loc] : s.memory_locations)
        if (loc.track_name == name)
            loc.track_name = new_name;
}

// Throws at the first fault, in the order of the checks, and may by then have rewritten the edit
// mode and tool. It can be run again on the same session: ids already given are kept and only
// missing ones are filled.
void normalize(Session& s) {
    if (s.name.empty())
        fail("session", "the name is empty");
    if (!sample_rate_hz(s.sample_rate))
        fail("session", "unknown sample rate '" + s.sample_rate + "'");
    const auto timecode_rate = find_timecode_rate(s.timecode_rate);
    if (!timecode_rate)
        fail("session", "unknown timecode rate '" + s.timecode_rate + "'");
    try {
        // Run only for its exception; the result is not used. It needs the rate, which is why the
        // rate is checked first.
        timecode_frames(s.start_timecode, *timecode_rate);
    } catch (const std::invalid_argument& e) {
        fail("session", "start timecode '" + s.start_timecode + "': " + e.what());
    }
    if (s.selection_in < 0 || s.selection_out < s.selection_in)
        fail("session", "the selection must satisfy 0 <= in <= out");
    if (s.edit_window_height < kMinTrackHeight)
        fail("session", "the Edit window height is too small");
    // Either name of a value is taken; the first is kept, as answers carry it.
    const auto mode = first_name(kEditModes, s.edit_mode);
    if (!mode)
        fail("session", "unknown edit mode '" + s.edit_mode + "'");
    s.edit_mode = *mode;
    const auto tool = first_name(kEditTools, s.edit_tool);
    if (!tool)
        fail("session", "unknown edit tool '" + s.edit_tool + "'");
    s.edit_tool = *tool;

    std::unordered_map<std::string_view, size_t> names;
    std::set<std::string> ids;
    names.reserve(s.tracks.size());
    for (size_t i = 0; i < s.tracks.size(); ++i) {
        const Track& t = s.tracks[i];
        const std::string where = "track '" + t.name + "'";
        if (t.name.empty())
            fail("track " + std::to_string(i + 1), "the name is empty");
        if (!names.emplace(t.name, i).second)
            fail(where, "the name is used twice");
        if (!is_track_type(t.type))
            fail(where, "unknown type '" + t.type + "'");
        if (t.channels < 1 || t.channels > 2)
            fail(where, "only mono and stereo tracks are modelled");
        if (t.height < kMinTrackHeight)
            fail(where, "the height is too small");
        if (!t.parent.empty()) {
            // A folder further down is not in the map yet, and a track that names itself finds its
            // own index. Refusing both also rules out circles of folders and lets implied_flags()
            // work in one pass.
            auto it = names.find(t.parent);
            if (it == names.end() || it->second == i)
                fail(where, "the folder '" + t.parent + "' does not come before it");
            if (!is_folder_type(s.tracks[it->second].type))
                fail(where, "'" + t.parent + "' is not a folder track");
        }
        for (const Clip& c : t.clips) {
            if (c.start < 0 || c.end < c.start)
                fail(where, "clip '" + c.name + "' must satisfy 0 <= start <= end");
            // The two fades may meet but not overlap: a clip from 100 to 500 takes fades of 150
            // and 250, which fill its 400 samples, but not 150 and 251.
            if (c.fade_in < 0 || c.fade_out < 0 || c.fade_in + c.fade_out > c.end - c.start)
                fail(where, "the fades of clip '" + c.name + "' do not fit inside it");
        }
        if (!t.id.empty() && !ids.insert(t.id).second)
            fail(where, "the id '" + t.id + "' is used twice");
    }
    // New ids are given only after the ids of all tracks are known. If the first track has none
    // and the second brings the id of serial 1, the first one gets serial 2 rather than a clash.
    uint64_t serial = 1;
    for (Track& t : s.tracks) {
        if (!t.id.empty())
            continue;
        while (ids.count(make_track_id(serial)))
            ++serial;
        t.id = make_track_id(serial++);
        ids.insert(t.id);
    }

    std::set<int> wc_indices;
    for (const auto& wc : s.window_configurations) {
        const std::string where = "window configuration '" + wc.name + "'";
        if (wc.index < 1 || !wc_indices.insert(wc.index).second)
            fail(where, "the index must be unique and >= 1");
        for (const auto& w : wc.windows)
            if (w.width < 1 || w.height < 1)
                fail(where, "window '" + w.title + "' needs a width and height of at least 1");
    }
    // 0 stands for no configuration in use and needs no entry.
    if (s.current_window_configuration != 0 && !wc_indices.count(s.current_window_configuration))
        fail("session", "the current window configuration does not exist");

    for (const auto& [number, loc] : s.memory_locations) {
        const std::string where = "memory location " + std::to_string(number);
        // The key and the number are stored separately and must agree: to_json() writes the number
        // alone.
        if (number != loc.number || number < kMinMemoryLocation || number > kMaxMemoryLocation)
            fail(where, "the number must lie in 1..999");
        if (std::find(kTimeProperties.begin(), kTimeProperties.end(), loc.time_properties) ==
            kTimeProperties.end())
            fail(where, "unknown time properties '" + loc.time_properties + "'");
        if (loc.start < 0 || loc.end < 0)
            fail(where, "times must not be negative");
    }
}

// Checks types and ranges only; a track added to a session still needs normalize() for its name,
// its parent and a missing id.
Track track_from_json(const json& j) {
    return track_from_reader(Reader(j, "track"));
}

GeneralProperties general_properties_from_json(const json& j) {
    return general_from_reader(Reader(j, "general_properties"));
}

ojson to_json(const GeneralProperties& g) {
    ojson j;
    j["zoom_settings"] = g.zoom_settings;
    j["pre_post_roll_times"] = g.pre_post_roll_times;
    j["track_visibility"] = g.track_visibility;
    j["track_heights"] = g.track_heights;
    j["group_enables"] = g.group_enables;
    j["window_configuration"] = g.window_configuration;
    j["window_configuration_index"] = g.window_configuration_index;
    j["window_configuration_name"] = g.window_configuration_name;
    return j;
}

ojson to_json(const Track& t) {
    ojson j;
    j["id"] = t.id;
    j["name"] = t.name;
    j["type"] = t.type;
    j["channels"] = t.channels;
    j["parent"] = t.parent;
    j["hidden"] = t.hidden;
    j["inactive"] = t.inactive;
    j["selected"] = t.selected;
    j["muted"] = t.muted;
    j["soloed"] = t.soloed;
    j["armed"] = t.armed;
    j["height"] = t.height;
    j["color"] = t.color;
    j["comments"] = t.comments;
    // An empty array rather than the default null, which Reader::array() would refuse when the
    // file is loaded.
    ojson clips = ojson::array();
    for (const Clip& c : t.clips)
        clips.push_back({{"name", c.name},
                         {"start", c.start},
                         {"end", c.end},
                         {"muted", c.muted},
                         {"fade_in", c.fade_in},
                         {"fade_out", c.fade_out}});
    j["clips"] = std::move(clips);
    return j;
}

// Values the file leaves out keep the defaults of Session. The name has no usable default, so a
// file without one is refused by normalize().
Session session_from_json(const json& j) {
    Reader r(j, "session");
    Session s;
    s.name = r.text("name");
    s.sample_rate = r.text("sample_rate", s.sample_rate);
    s.timecode_rate = r.text("timecode_rate", s.timecode_rate);
    s.start_timecode = r.text("start_timecode", s.start_timecode);
    s.edit_window_height =
        r.small("edit_window_height", s.edit_window_height, kMinTrackHeight, kMaxInt);
    s.edit_mode = r.text("edit_mode", s.edit_mode);
    s.edit_tool = r.text("edit_tool", s.edit_tool);
    if (const json* sel = r.object("selection")) {
        Reader rs(*sel, "selection");
        // Read without bounds; normalize() checks 0 <= in <= out. A missing "out" gives an empty
        // selection at "in".
        s.selection_in = rs.integer("in", 0);
        s.selection_out = rs.integer("out", s.selection_in);
    }
    if (const json* wcs = r.array("window_configurations")) {
        for (size_t i = 0; i < wcs->size(); ++i) {
            const std::string where = "window_configurations[" + std::to_string(i) + "]";
            Reader rw((*wcs)[i], where);
            WindowConfiguration wc{rw.small("index", 0, 1, kMaxInt), rw.text("name"), {}};
            if (const json* windows = rw.array("windows"))
                for (size_t k = 0; k < windows->size(); ++k)
                    wc.windows.push_back(placement_from_json(
                        (*windows)[k], where + ".windows[" + std::to_string(k) + "]"));
            s.window_configurations.push_back(std::move(wc));
        }
    }
    s.current_window_configuration = r.small("current_window_configuration", 0, 0, kMaxInt);
    if (const json* tracks = r.array("tracks")) {
        s.tracks.reserve(tracks->size());
        for (size_t i = 0; i < tracks->size(); ++i)
            s.tracks.push_back(
                track_from_reader(Reader((*tracks)[i], "tracks[" + std::to_string(i) + "]")));
    }
    // Ids first, so that captured states can be keyed by them.
    normalize(s);
    std::unordered_map<std::string, std::string> ids;
    for (const Track& t : s.tracks)
        ids.emplace(t.name, t.id);

    if (const json* locs = r.array("memory_locations")) {
        for (size_t i = 0; i < locs->size(); ++i) {
            const std::string where = "memory_locations[" + std::to_string(i) + "]";
            Reader rl((*locs)[i], where);
            MemoryLocation m;
            m.number = rl.small("number", 0, kMinMemoryLocation, kMaxMemoryLocation);
            m.name = rl.text("name");
            m.start = rl.integer("start", 0, 0);
            m.end = rl.integer("end", m.start, 0);
            m.time_properties = rl.text("time_properties", m.time_properties);
            m.reference = rl.text("reference", m.reference);
            if (const json* g = rl.object("general_properties"))
                m.general = general_from_reader(Reader(*g, where + ".general_properties"));
            m.location = rl.text("location", m.location);
            m.comments = rl.text("comments");
            m.color_index = rl.small("color_index", 0, 0, kMaxInt);
            m.track_name = rl.text("track_name");
            // A missing key leaves the optional unset, which differs from an empty object: that
            // gives a captured state without tracks.
            if (const json* v = rl.object("captured_visibility"))
                m.visibility = captured_from_json<bool>(*v, where + ".captured_visibility", ids);
            if (const json* h = rl.object("captured_heights"))
                m.heights = captured_from_json<int>(*h, where + ".captured_heights", ids);
            // emplace() keeps the first entry, so a repeated number has to be reported or the
            // later location would be lost silently.
            if (!s.memory_locations.emplace(m.number, m).second)
                fail(where, "number " + std::to_string(m.number) + " is used twice");
        }
    }
    // The first run saw no memory locations, so their checks happen here. The tracks keep the ids
    // of that run, and the captured maps stay valid.
    normalize(s);
    return s;
}

ojson to_json(const Session& s) {
    ojson j;
    j["name"] = s.name;
    j["sample_rate"] = s.sample_rate;
    j["timecode_rate"] = s.timecode_rate;
    j["start_timecode"] = s.start_timecode;
    j["edit_window_height"] = s.edit_window_height;
    j["edit_mode"] = s.edit_mode;
    j["edit_tool"] = s.edit_tool;
    j["selection"] = {{"in", s.selection_in}, {"out", s.selection_out}};
    ojson wcs = ojson::array();
    for (const auto& wc : s.window_configurations) {
        ojson windows = ojson::array();
        for (const auto& w : wc.windows)
            windows.push_back({{"title", w.title},
                               {"x", w.x},
                               {"y", w.y},
                               {"width", w.width},
                               {"height", w.height}});
        wcs.push_back({{"index", wc.index}, {"name", wc.name}, {"windows", std::move(windows)}});
    }
    j["window_configurations"] = std::move(wcs);
    j["current_window_configuration"] = s.current_window_configuration;
    ojson tracks = ojson::array();
    // Filled while the tracks are written and used below to put names in place of ids in the
    // captured states.
    std::unordered_map<std::string, std::string> names;
    for (const Track& t : s.tracks) {
        tracks.push_back(to_json(t));
        names.emplace(t.id, t.name);
    }
    j["tracks"] = std::move(tracks);
    ojson locs = ojson::array();
    for (const auto& [number, m] : s.memory_locations) {
        ojson l;
        l["number"] = m.number;
        l["name"] = m.name;
        l["start"] = m.start;
        l["end"] = m.end;
        l["time_properties"] = m.time_properties;
        l["reference"] = m.reference;
        l["general_properties"] = to_json(m.general);
        l["location"] = m.location;
        l["comments"] = m.comments;
        l["color_index"] = m.color_index;
        l["track_name"] = m.track_name;
        // Written only when set, so that loading gives back an unset optional and not an empty
        // one.
        if (m.visibility)
            l["captured_visibility"] = captured_to_json(*m.visibility, names);
        if (m.heights)
            l["captured_heights"] = captured_to_json(*m.heights, names);
        locs.push_back(std::move(l));
    }
    j["memory_locations"] = std::move(locs);
    return j;
}

} // namespace standin
