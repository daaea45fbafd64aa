#include "standin/timeline.h"

#include <array>
#include <cstdio>
#include <utility>

namespace standin {
namespace {

struct FrameRate {
    std::string_view name;
    int64_t num; // real frames a second: num / den
    int64_t den;
    int nominal; // frames counted a second
    bool drop;
};

constexpr std::array<FrameRate, 13> kFrameRates{{
    {"STCR_Fps23976", 24000, 1001, 24, false},
    {"STCR_Fps24", 24, 1, 24, false},
    {"STCR_Fps25", 25, 1, 25, false},
    {"STCR_Fps2997", 30000, 1001, 30, false},
    {"STCR_Fps2997Drop", 30000, 1001, 30, true},
    {"STCR_Fps30", 30, 1, 30, false},
    {"STCR_Fps30Drop", 30, 1, 30, true},
    {"STCR_Fps47952", 48000, 1001, 48, false},
    {"STCR_Fps48", 48, 1, 48, false},
    {"STCR_Fps50", 50, 1, 50, false},
    {"STCR_Fps5994", 60000, 1001, 60, false},
    {"STCR_Fps5994Drop", 60000, 1001, 60, true},
    {"STCR_Fps60", 60, 1, 60, false},
}};

const FrameRate& frame_rate(const Session& s) {
    for (const FrameRate& r : kFrameRates)
        if (r.name == s.timecode_rate)
            return r;
    return kFrameRates[1];
}

// Frames dropped from the count each minute but every tenth.
int64_t dropped_per_minute(const FrameRate& r) {
    return r.drop ? r.nominal / 15 : 0;
}

// The start timecode as a frame count; normalize() checked its form.
int64_t start_frames(const Session& s, const FrameRate& r) {
    int h = 0, m = 0, sec = 0, f = 0;
    std::sscanf(s.start_timecode.c_str(), "%d%*c%d%*c%d%*c%d", &h, &m, &sec, &f);
    const int64_t minutes = int64_t(h) * 60 + m;
    return (minutes * 60 + sec) * r.nominal + f - dropped_per_minute(r) * (minutes - minutes / 10);
}

std::string timecode_label(int64_t frames, const FrameRate& r) {
    if (const int64_t drop = dropped_per_minute(r)) {
        const int64_t per_minute = r.nominal * 60 - drop;
        const int64_t per_ten = r.nominal * 600 - drop * 9;
        const int64_t tens = frames / per_ten;
        const int64_t rest = frames % per_ten;
        frames += drop * 9 * tens + (rest > drop ? drop * ((rest - drop) / per_minute) : 0);
    }
    const int64_t day = int64_t(r.nominal) * 86400;
    frames %= day;
    char out[64];
    std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld%c%02lld",
                  static_cast<long long>(frames / (r.nominal * 3600LL)),
                  static_cast<long long>(frames / (r.nominal * 60LL) % 60),
                  static_cast<long long>(frames / r.nominal % 60), r.drop ? ';' : ':',
                  static_cast<long long>(frames % r.nominal));
    return out;
}

constexpr int64_t kTicksPerBeat = 960;
constexpr int64_t kBeatsPerMinute = 120;
constexpr int64_t kBeatsPerBar = 4;

} // namespace

std::optional<std::string> format_time(int64_t samples, std::string_view type, const Session& s) {
    const int64_t rate = sample_rate_hz(s.sample_rate).value_or(48000);
    const FrameRate& fr = frame_rate(s);
    // Whole frames at the real rate; positions of a session stay far below
    // where these products overflow.
    const int64_t frames = samples * fr.num / (fr.den * rate);
    char out[64];
    if (type == "TLType_Samples")
        return std::to_string(samples);
    if (type == "TLType_TimeCode")
        return timecode_label(start_frames(s, fr) + frames, fr);
    if (type == "TLType_Frames")
        return std::to_string(frames);
    if (type == "TLType_MinSecs") {
        const int64_t ms = samples * 1000 / rate;
        std::snprintf(out, sizeof out, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                      static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
        return out;
    }
    if (type == "TLType_Seconds") {
        std::snprintf(out, sizeof out, "%.6f", double(samples) / double(rate));
        return out;
    }
    if (type == "TLType_FeetFrames") {
        const int64_t film = samples * 24 / rate;
        std::snprintf(out, sizeof out, "%lld+%02lld", static_cast<long long>(film / 16),
                      static_cast<long long>(film % 16));
        return out;
    }
    const int64_t ticks = samples * kBeatsPerMinute * kTicksPerBeat / (60 * rate);
    if (type == "TLType_Ticks")
        return std::to_string(ticks);
    if (type == "TLType_BarsBeats") {
        const int64_t beats = ticks / kTicksPerBeat;
        std::snprintf(out, sizeof out, "%lld|%lld|%03lld",
                      static_cast<long long>(1 + beats / kBeatsPerBar),
                      static_cast<long long>(1 + beats % kBeatsPerBar),
                      static_cast<long long>(ticks % kTicksPerBeat));
        return out;
    }
    return std::nullopt;
}

} // namespace standin
