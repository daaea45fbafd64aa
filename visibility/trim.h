#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace visibility {

// Samples per second from a Pro Tools sample-rate name ("SR_44100");
// 48000 for a name that does not read as a rate.
double parse_sample_rate(const QString& name);

// Frames per second from a Pro Tools timecode-rate name, under either of
// its spellings ("STCR_Fps2997", "STCRate_Fps2997"); 25 for any other.
double parse_fps(const QString& name);

// Frames of the crossfade trim field: a whole number, blanks and a sign
// allowed; 2 when it is anything else.
int parse_trim_frames(const QString& text);

// The trim in whole samples: whole samples per frame, times the frames.
std::int64_t trim_samples(double sample_rate, double fps, int frames);

// A range of samples on the timeline.
struct SampleRange {
    std::int64_t in = 0;
    std::int64_t out = 0;

    friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

// [in + trim, out - trim]; absent when a bound leaves 64 bits (bounds are
// the peer's word, and must not wrap into a range).
std::optional<SampleRange> trim_range(std::int64_t in, std::int64_t out, std::int64_t trim);

} // namespace visibility
