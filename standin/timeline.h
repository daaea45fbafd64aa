// Session positions (samples from the session start) written in the time
// types Pro Tools' counters offer, through the session's sample rate,
// timecode rate and start timecode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "standin/session.h"

namespace standin {

// `type` is a TimelineLocationType name: TLType_Samples ("48000"),
// TLType_TimeCode ("01:00:02:00", ";" before the frames when the rate
// drops frames), TLType_MinSecs ("0:02.000"), TLType_Seconds ("2.000000"),
// TLType_FeetFrames ("3+00", 16 frames a foot at 24 frames a second),
// TLType_Frames (timecode frames), TLType_BarsBeats ("2|1|000") and
// TLType_Ticks (960 a beat), the last two at Pro Tools' default 120 beats a
// minute in 4/4, this model keeping no tempo map. Timecode counts from the
// start timecode, the others from the session start. std::nullopt for a
// type it does not know.
std::optional<std::string> format_time(int64_t samples, std::string_view type, const Session& s);

} // namespace standin
