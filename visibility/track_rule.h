#pragma once

namespace visibility {

// What the user keeps per track: whether a layer may hide it. Normal comes
// first so that a track with no rule on record reads as Normal.
enum class TrackRule { Normal, NeverHide, AlwaysHide };

} // namespace visibility
