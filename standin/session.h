// The session model of the stand-in host: what a Pro Tools session holds as
// far as its scripting peers can see, plus its JSON file form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

// Positions are samples counted from the session start.
struct Clip {
    std::string name;
    int64_t start = 0;
    int64_t end = 0;
    bool muted = false;
    // Fade lengths lie inside [start, end); the export lists them as clips of their own.
    int64_t fade_in = 0;
    int64_t fade_out = 0;

    bool operator==(const Clip&) const = default;
};

struct Track {
    std::string id; // stable across renames; assigned on load when absent
    std::string name;
    std::string type = "TT_Audio";
    int channels = 1;
    std::string parent; // folder track name, empty at the top level
    // Explicit flags only; folders above imply more (see implied_flags).
    bool hidden = false;
    bool inactive = false;
    bool selected = false;
    bool muted = false;
    bool soloed = false;
    bool armed = false;
    int height = 72;
    std::string color;
    std::string comments;
    std::vector<Clip> clips;

    bool operator==(const Track&) const = default;
};

struct GeneralProperties {
    bool zoom_settings = false;
    bool pre_post_roll_times = false;
    bool track_visibility = false;
    bool track_heights = false;
    bool group_enables = false;
    bool window_configuration = false;
    int window_configuration_index = 0;
    std::string window_configuration_name;

    bool operator==(const GeneralProperties&) const = default;
};

struct MemoryLocation {
    int number = 0;
    std::string name;
    int64_t start = 0;
    int64_t end = 0;
    std::string time_properties = "TP_Marker";
    std::string reference = "MLR_Absolute";
    GeneralProperties general;
    std::string location = "MLC_MainRuler";
    std::string comments;
    int color_index = 0;
    std::string track_name;
    // What a recall puts back, keyed by track id so that renames keep it.
    std::optional<std::map<std::string, bool>> visibility;
    std::optional<std::map<std::string, int>> heights;

    bool operator==(const MemoryLocation&) const = default;
};

// One window a configuration opens, in desktop pixels. Titles follow Pro
// Tools: "Edit: {session}", "Mix: {session}", "Plug-in: Track: Insert", or
// empty for the untitled palettes.
struct WindowPlacement {
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowPlacement&) const = default;
};

struct WindowConfiguration {
    int index = 0;
    std::string name;
    std::vector<WindowPlacement> windows;

    bool operator==(const WindowConfiguration&) const = default;
};

struct Session {
    std::string name;
    std::string sample_rate = "SR_48000";
    std::string timecode_rate = "STCR_Fps24";
    std::string start_timecode = "01:00:00:00";
    std::vector<Track> tracks; // Edit window order; a folder precedes its members
    int64_t selection_in = 0;
    int64_t selection_out = 0;
    std::map<int, MemoryLocation> memory_locations; // by number, 1..999
    std::vector<WindowConfiguration> window_configurations;
    int current_window_configuration = 0; // 0 when none is in use
    int edit_window_height = 900;
    // What a new Pro Tools session starts with.
    std::string edit_mode = "EMO_Slip";
    std::string edit_tool = "ET_SmartTool";

    bool operator==(const Session&) const = default;
};

inline constexpr int kMinMemoryLocation = 1;
inline constexpr int kMaxMemoryLocation = 999;
inline constexpr int kMinTrackHeight = 16;

bool is_folder_type(std::string_view type);
bool is_track_type(std::string_view type);
std::optional<int64_t> sample_rate_hz(std::string_view sample_rate);

// One value of Pro Tools' SessionTimeCodeRate.
struct TimecodeRate {
    std::string_view name;        // "STCR_Fps2997Drop"
    std::string_view export_text; // "29.97 Drop Frame": the wording of the session text export
    int64_t num;                  // real frames a second: num / den
    int64_t den;
    int nominal; // frames counted a second
    bool drop;   // labels skipped at the start of each minute but every tenth
};
std::optional<TimecodeRate> find_timecode_rate(std::string_view timecode_rate);
// The rate's export_text.
std::optional<std::string_view> timecode_format_text(std::string_view timecode_rate);
std::string_view format_name(int channels); // "TF_Mono", "TF_Stereo"

std::optional<size_t> track_index(const Session& s, std::string_view name);
std::optional<WindowConfiguration> find_window_configuration(const Session& s, int index);
// The title Pro Tools gives the session's Edit window.
std::string edit_window_title(const Session& s);

// What each track inherits from the folders above it, at any depth.
struct Implied {
    bool hidden = false;
    bool inactive = false;
    bool selected = false;
};
std::vector<Implied> implied_flags(const Session& s);

// One past the last member of the folder at `folder`, at any depth; one past
// the track itself for any other track.
size_t end_of_folder(const Session& s, size_t folder);

// Renames a track; its members and marker track names follow. Throws
// std::invalid_argument for an unknown name or one already taken.
void rename_track(Session& s, const std::string& name, const std::string& new_name);

// Checks the invariants every other part relies on (unique names, folders
// before their members, known enum names, sane times) and gives tracks
// without an id one. Throws std::invalid_argument naming the fault.
void normalize(Session& s);

// The session file form. from_json throws std::invalid_argument on bad input.
nlohmann::ordered_json to_json(const Session& s);
Session session_from_json(const nlohmann::json& j);

// Pieces shared with the control interface and the PTSL bodies; these throw
// std::invalid_argument too.
Track track_from_json(const nlohmann::json& j);
nlohmann::ordered_json to_json(const Track& t);
GeneralProperties general_properties_from_json(const nlohmann::json& j);
nlohmann::ordered_json to_json(const GeneralProperties& g);

} // namespace standin
