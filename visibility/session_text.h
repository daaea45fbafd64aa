// Readers of the session info text that Pro Tools exports: which tracks hold
// clips in a range, and the clips of the Scene Guide track.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace visibility {

// Lines that never carry a clip. The header test runs first, so
// "TRACK NAME:" lines are not caught by "TRACK".
inline constexpr std::array<std::string_view, 5> EDL_SKIP_PREFIXES = {
    "CHANNEL", "TRACK", "COMMENTS", "USER DELAY", "STATE"};

// The file is read in blocks of this size; memory stays bounded by it (and by
// the longest line), whatever the size of the session.
inline constexpr std::size_t EDL_BLOCK_SIZE = std::size_t{1} << 20;

// The file is missing, unreadable or not UTF-8. Malformed lines are never
// an error.
class SessionTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GuideClip {
    std::string scene;
    std::int64_t start = 0;
    std::int64_t end = 0;

    friend bool operator==(const GuideClip&, const GuideClip&) = default;
};

// Names of the tracks with at least one clip strictly overlapping [in, out]:
// start < out and end > in.
std::set<std::string> parse_edl_for_selection(const std::filesystem::path& path, std::int64_t in,
                                              std::int64_t out,
                                              std::size_t block_size = EDL_BLOCK_SIZE);

// The clips of every section named guide_track_name, ordered by start (file
// order among equal starts), labelled by clip name and made unique with
// " (2)", " (3)", ...
std::vector<GuideClip> parse_guide_track_clips(const std::filesystem::path& path,
                                               const std::string& guide_track_name,
                                               std::size_t block_size = EDL_BLOCK_SIZE);

} // namespace visibility
