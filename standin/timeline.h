// Session positions (samples from the session start) written and read in
// the time types Pro Tools' counters offer, through the session's sample
// rate, timecode rate and start timecode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "standin/session.h"

namespace standin {

// Longer time texts are refused unread.
inline constexpr size_t kMaxTimeText = 32;

// A TimelineLocationType name this host writes and reads.
bool is_time_type(std::string_view type);

// `type` is a TimelineLocationType name: TLType_Samples ("48000"),
// TLType_TimeCode ("01:00:02:00", ";" before the frames when the rate
// drops frames), TLType_MinSecs ("0:02.000"), TLType_Seconds ("2.000000"),
// TLType_FeetFrames ("3+00", 16 frames a foot at 24 frames a second),
// TLType_Frames (timecode frames), TLType_BarsBeats ("2|1|000") and
// TLType_Ticks (960 a beat), the last two at Pro Tools' default 120 beats a
// minute in 4/4, this model keeping no tempo map. Timecode counts from the
// start timecode, the others from the session start. A unit starts at the
// sample nearest its exact time; a position is written as the last unit
// started by then. Throws std::invalid_argument for a type it does not know.
std::string format_time(int64_t samples, std::string_view type, const Session& s);

// The same for a length: timecode counts from 00:00:00:00, bars and beats
// from 0 (a bar is "1|0|000").
std::string format_length(int64_t samples, std::string_view type, const Session& s);

// Reads a time written in `type`, as format_time writes it, into samples
// from the session start, to the nearest sample: format_time(parse_time(t))
// gives t back. Also read: ";" or ":" before timecode frames, min:secs and
// seconds with no point or 1 to 9 digits after it ("0:02", "2.5"), bars|beats
// without ticks ("2|1"). Throws std::invalid_argument naming the part at
// fault, for malformed text, fields out of range, labels a drop-frame rate
// skips and times before the session start.
int64_t parse_time(std::string_view text, std::string_view type, const Session& s);

// The same with the type the text's form gives: digits are samples,
// "HH:MM:SS:FF" timecode, "M:SS.mmm" min:secs, "B|b|ttt" bars|beats, "F+ff"
// feet+frames, digits with a point seconds.
int64_t parse_time(std::string_view text, const Session& s);

// Frames counted from 00:00:00:00 to a timecode label at `rate`. Throws
// std::invalid_argument for a malformed label or one the rate skips.
int64_t timecode_frames(std::string_view label, const TimecodeRate& rate);

} // namespace standin
