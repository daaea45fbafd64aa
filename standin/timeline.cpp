/*
 * Turns sample counts into time text and back, using integer arithmetic throughout. Both
 * directions start at clock_of, which looks up the session's rates and lets a frame, millisecond,
 * film frame or tick be expressed as a ratio of units to samples. Frame and tick types are written
 * by taking samples through units_at and splitting the count into fields; reading checks the
 * fields, joins them into a count and goes back through unit_start. Those two functions are exact
 * counterparts, so their rounding must change together. Refusals leave as std::invalid_argument,
 * and no state is kept between calls.
 */
#include "standin/timeline.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace standin {
namespace {

using namespace std::string_view_literals;

// write and the typed parse_time compare against these same names one by one, so a type added here
// also needs a branch in each of them; otherwise it passes is_time_type and is then refused as
// unknown.
constexpr std::array kTimeTypes{
    "TLType_Samples"sv, "TLType_TimeCode"sv,   "TLType_Frames"sv,    "TLType_MinSecs"sv,
    "TLType_Seconds"sv, "TLType_FeetFrames"sv, "TLType_BarsBeats"sv, "TLType_Ticks"sv,
};

constexpr int64_t kTicksPerBeat = 960;
constexpr int64_t kBeatsPerBar = 4;
// The multiplication comes first so the division is exact: 960 * 120 / 60 gives 1920, so a tick
// lasts 25 samples at 48000 Hz.
constexpr int64_t kTicksPerSecond = kTicksPerBeat * 120 / 60; // at 120 beats a minute
constexpr int64_t kFilmFramesPerSecond = 24;
constexpr int64_t kFilmFramesPerFoot = 16;
constexpr int64_t kMicrosPerSecond = 1'000'000;
// Limits the power of ten built in seconds_to_samples to 1,000,000,000, which keeps the products
// formed there inside int64.
constexpr size_t kMaxFractionDigits = 9;

constexpr std::string_view kForms =
    "not a time: samples, HH:MM:SS:FF, M:SS.mmm, seconds with a point, B|b|ttt or F+ff";

// Being noreturn lets callers use a value right after checking it, and lets a function that
// returns a value end in a refusal.
[[noreturn]] void refuse(const std::string& why) {
    throw std::invalid_argument(why);
}

// floor((x * mul + add) / div) for x, add >= 0, without forming x * mul:
// only a result beyond int64 is refused. div * mul stays far below it here.
int64_t scaled(int64_t x, int64_t mul, int64_t div, int64_t add = 0) {
    // Only the remainder of x is multiplied, so the product stays below div * mul however large x
    // is. For x 7, mul 10, div 4 and add 2, tail is (3 * 10 + 2) / 4 = 8 and whole is 1, giving
    // 18, the same as 72 / 4.
    const int64_t tail = (x % div * mul + add) / div;
    const int64_t whole = x / div;
    // Tests whole * mul + tail against the int64 limit by division, before the product that could
    // overflow is formed.
    if (whole > (std::numeric_limits<int64_t>::max() - tail) / mul)
        refuse("too far from the session start");
    return whole * mul + tail;
}

// `per` units last exactly `samples` samples: 30000 frames at 29.97 last
// 1001 seconds of samples. Every unit here lasts at least a sample.
struct Unit {
    int64_t per;
    int64_t samples;
};

// Unit u starts at the sample nearest its exact time (halves go up).
int64_t unit_start(int64_t u, Unit unit) {
    // Doubling both terms lets the added half unit stay an integer. At 29.97 and 48000 Hz a frame
    // lasts 1601.6 samples, so frame 1 starts at 1602 and frame 2, at 3203.2, starts at 3203.
    return scaled(u, 2 * unit.samples, 2 * unit.per, unit.per);
}

// The last unit started at or before the sample: the largest u with
// unit_start(u) <= samples.
int64_t units_at(int64_t samples, Unit unit) {
    // Follows from solving unit_start(u) <= samples for u; the - 1 turns the strict inequality
    // that floor leaves into an inclusive one. With 1601.6 samples a frame, sample 1601 still
    // gives frame 0 and sample 1602 gives frame 1. A plain floor of samples / 1601.6 would
    // disagree wherever a start was rounded down, as at 3203.
    return scaled(samples, 2 * unit.per, 2 * unit.samples, unit.per - 1);
}

// The session's rates; normalize() checked both.
struct Clock {
    int64_t rate;
    TimecodeRate timecode;

    // Keeps the rate as a whole-number ratio so that no error builds up over a long session:
    // 30000/1001 at 48000 Hz becomes 30000 frames in 48048000 samples.
    Unit frame() const { return {timecode.num, rate * timecode.den}; }
    Unit milli() const { return {1000, rate}; }
    Unit film_frame() const { return {kFilmFramesPerSecond, rate}; }
    Unit tick() const { return {kTicksPerSecond, rate}; }
};

Clock clock_of(const Session& s) {
    const auto rate = sample_rate_hz(s.sample_rate);
    const auto timecode = find_timecode_rate(s.timecode_rate);
    if (!rate || !timecode)
        refuse("the session's rates are unknown");
    return {*rate, *timecode};
}

// Labels skipped at the start of each minute but every tenth.
int64_t dropped_per_minute(const TimecodeRate& r) {
    // Gives 2 labels for a nominal 30 and 4 for a nominal 60. Zero for other rates switches off
    // the drop arithmetic in both directions.
    return r.drop ? r.nominal / 15 : 0;
}

std::string timecode_label(int64_t frames, const TimecodeRate& r) {
    if (const int64_t drop = dropped_per_minute(r)) {
        // At nominal 30 a minute with skipped labels holds 1798 frames, and ten minutes hold
        // 17982, since one minute in ten keeps all 1800.
        const int64_t per_minute = r.nominal * 60 - drop;
        const int64_t per_ten = r.nominal * 600 - drop * 9;
        const int64_t tens = frames / per_ten;
        const int64_t rest = frames % per_ten;
        // Adds back the skipped labels so the plain division below yields the right fields.
        // Subtracting drop from rest accounts for the longer first minute: frame 1799 adds nothing
        // and reads 00:00:59;29, while frame 1800 adds 2 and reads 00:01:00;02.
        frames += drop * 9 * tens + (rest > drop ? drop * ((rest - drop) / per_minute) : 0);
    }
    const int64_t day = int64_t(r.nominal) * 86400;
    // Wraps after the skipped labels are added, because day counts labels rather than frames;
    // hours therefore stay below 24.
    frames %= day;
    char out[64];
    std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld%c%02lld",
                  static_cast<long long>(frames / (r.nominal * 3600LL)),
                  static_cast<long long>(frames / (r.nominal * 60LL) % 60),
                  static_cast<long long>(frames / r.nominal % 60), r.drop ? ';' : ':',
                  static_cast<long long>(frames % r.nominal));
    return out;
}

// A field of decimal digits, at most max_digits of them.
int64_t number(std::string_view digits, const char* what, size_t max_digits = 19) {
    // Checking every character refuses signs, spaces and empty fields; from_chars alone would
    // accept a leading minus and stop quietly at the first other character.
    if (digits.empty() || digits.size() > max_digits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        refuse(std::string(what) + " must be a number of at most " + std::to_string(max_digits) +
               " digits");
    int64_t n = 0;
    // Nineteen digits can still exceed int64, whose maximum is 9223372036854775807.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc())
        refuse(std::string(what) + " is too large");
    return n;
}

// The text before the first `sep` and, when there is one, the text after it.
std::pair<std::string_view, std::optional<std::string_view>> split(std::string_view text,
                                                                   char sep) {
    // Only the first separator splits, so a surplus one stays in the second part and is refused
    // when that part is read as a number. An empty second part differs from a missing one: "2."
    // has a fraction, and it is empty. The views point into the caller's text.
    const size_t at = text.find(sep);
    if (at == std::string_view::npos)
        return {text, std::nullopt};
    return {text.substr(0, at), text.substr(at + 1)};
}

// Whole seconds plus the decimal fraction after a point, to the nearest sample.
int64_t seconds_to_samples(int64_t whole, std::optional<std::string_view> fraction, int64_t rate) {
    int64_t fraction_samples = 0;
    if (fraction) {
        const int64_t digits = number(*fraction, "fraction", kMaxFractionDigits);
        int64_t scale = 1;
        for (size_t i = 0; i < fraction->size(); ++i)
            scale *= 10;
        // The digits count in units of 1/scale, so leading zeros matter: "5" is 5/10 and "05" is
        // 5/100. For 2.5 at 48000 Hz this gives 24000, and the sum below gives 120000.
        fraction_samples = scaled(digits, 2 * rate, 2 * scale, scale);
    }
    // With a divisor of 1, scaled is an overflow-checked multiply and add; parse_time uses it the
    // same way to join fields.
    return scaled(whole, rate, 1, fraction_samples);
}

// Samples must not be negative for the types that go through scaled. The rates are looked up
// before the type is tested, so a session with unknown rates is refused even for plain samples.
std::string write(int64_t samples, std::string_view type, const Session& s, bool length) {
    const Clock c = clock_of(s);
    char out[96];
    if (type == "TLType_Samples")
        return std::to_string(samples);
    if (type == "TLType_TimeCode" || type == "TLType_Frames") {
        const int64_t frames = units_at(samples, c.frame());
        if (type == "TLType_Frames")
            return std::to_string(frames);
        // The start is added as frames, before labelling, so the labels skipped by a drop-frame
        // rate are worked out from midnight and not from the session start.
        return timecode_label(
            length ? frames : timecode_frames(s.start_timecode, c.timecode) + frames, c.timecode);
    }
    if (type == "TLType_MinSecs") {
        const int64_t ms = units_at(samples, c.milli());
        std::snprintf(out, sizeof out, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                      static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
        return out;
    }
    if (type == "TLType_Seconds") {
        // To the nearest microsecond. A sample lasts longer, so each sample
        // reads back as itself and no sample rounds up to the next second.
        const int64_t micros = scaled(samples % c.rate, 2 * kMicrosPerSecond, 2 * c.rate, c.rate);
        std::snprintf(out, sizeof out, "%lld.%06lld", static_cast<long long>(samples / c.rate),
                      static_cast<long long>(micros));
        return out;
    }
    if (type == "TLType_FeetFrames") {
        const int64_t film = units_at(samples, c.film_frame());
        std::snprintf(out, sizeof out, "%lld+%02lld",
                      static_cast<long long>(film / kFilmFramesPerFoot),
                      static_cast<long long>(film % kFilmFramesPerFoot));
        return out;
    }
    const int64_t ticks = units_at(samples, c.tick());
    if (type == "TLType_Ticks")
        return std::to_string(ticks);
    if (type == "TLType_BarsBeats") {
        // Positions number bars and beats from 1, lengths from 0: 96000 samples at 48000 Hz are
        // 3840 ticks, written "2|1|000" as a position and "1|0|000" as a length.
        const int64_t first = length ? 0 : 1;
        const int64_t beats = ticks / kTicksPerBeat;
        std::snprintf(out, sizeof out, "%lld|%lld|%03lld",
                      static_cast<long long>(first + beats / kBeatsPerBar),
                      static_cast<long long>(first + beats % kBeatsPerBar),
                      static_cast<long long>(ticks % kTicksPerBeat));
        return out;
    }
    refuse("unknown time type '" + std::string(type) + "'");
}

} // namespace

bool is_time_type(std::string_view type) {
    return std::find(kTimeTypes.begin(), kTimeTypes.end(), type) != kTimeTypes.end();
}

std::string format_time(int64_t samples, std::string_view type, const Session& s) {
    return write(samples, type, s, false);
}

std::string format_length(int64_t samples, std::string_view type, const Session& s) {
    return write(samples, type, s, true);
}

int64_t timecode_frames(std::string_view label, const TimecodeRate& r) {
    // The size is tested first, so the fixed offsets used here and below exist. Either separator
    // before the frames is taken at any rate.
    if (label.size() != 11 || label[2] != ':' || label[5] != ':' ||
        (label[8] != ':' && label[8] != ';'))
        refuse("not HH:MM:SS:FF");
    const int64_t hours = number(label.substr(0, 2), "hours");
    const int64_t minutes = number(label.substr(3, 2), "minutes");
    const int64_t seconds = number(label.substr(6, 2), "seconds");
    const int64_t frames = number(label.substr(9, 2), "frames");
    if (hours >= 24)
        refuse("hours must be below 24");
    if (minutes >= 60)
        refuse("minutes must be below 60");
    if (seconds >= 60)
        refuse("seconds must be below 60");
    if (frames >= r.nominal)
        refuse("frames must be below " + std::to_string(r.nominal) + " at " + std::string(r.name));
    const int64_t drop = dropped_per_minute(r);
    if (seconds == 0 && frames < drop && minutes % 10 != 0)
        refuse(std::string(r.name) + " skips the first " + std::to_string(drop) +
               " frame labels of each minute but every tenth");
    // Undoes timecode_label by removing the labels skipped in all earlier minutes but every tenth.
    // At nominal 30 with drop, 00:01:00;02 gives 1802 - 2 = 1800, and 01:00:00;00 gives 108000 - 2
    // * 54 = 107892.
    const int64_t all_minutes = hours * 60 + minutes;
    return (all_minutes * 60 + seconds) * r.nominal + frames -
           drop * (all_minutes - all_minutes / 10);
}

int64_t parse_time(std::string_view text, std::string_view type, const Session& s) {
    if (text.size() > kMaxTimeText)
        refuse("longer than " + std::to_string(kMaxTimeText) + " characters");
    const Clock c = clock_of(s);
    if (type == "TLType_Samples")
        return number(text, "sample position");
    if (type == "TLType_Frames")
        return unit_start(number(text, "frame count"), c.frame());
    if (type == "TLType_Ticks")
        return unit_start(number(text, "tick count"), c.tick());
    if (type == "TLType_TimeCode") {
        // Both labels become frame counts before the subtraction, since the difference between two
        // drop-frame labels is not a number of frames.
        const int64_t frames =
            timecode_frames(text, c.timecode) - timecode_frames(s.start_timecode, c.timecode);
        if (frames < 0)
            refuse("before the session start timecode " + s.start_timecode);
        return unit_start(frames, c.frame());
    }
    if (type == "TLType_MinSecs") {
        // The fraction comes off first, leaving only minutes and seconds for the second split.
        // Minutes have no upper limit, as write does not carry them into hours: "90:00" is 5400
        // seconds.
        const auto [whole, fraction] = split(text, '.');
        const auto [minutes, seconds] = split(whole, ':');
        if (!seconds || seconds->size() != 2)
            refuse("not M:SS.mmm");
        const int64_t secs = number(*seconds, "seconds");
        if (secs >= 60)
            refuse("seconds must be below 60");
        return seconds_to_samples(scaled(number(minutes, "minutes"), 60, 1, secs), fraction,
                                  c.rate);
    }
    if (type == "TLType_Seconds") {
        const auto [whole, fraction] = split(text, '.');
        if (!fraction)
            refuse("seconds need a point");
        return seconds_to_samples(number(whole, "seconds"), fraction, c.rate);
    }
    if (type == "TLType_FeetFrames") {
        const auto [feet, frames] = split(text, '+');
        if (!frames)
            refuse("not F+ff");
        const int64_t film = number(*frames, "frames");
        if (film >= kFilmFramesPerFoot)
            refuse("frames must be below " + std::to_string(kFilmFramesPerFoot));
        // "3+00" becomes 3 * 16 = 48 film frames, which is two seconds, or sample 96000 at 48000
        // Hz.
        return unit_start(scaled(number(feet, "feet"), kFilmFramesPerFoot, 1, film),
                          c.film_frame());
    }
    if (type == "TLType_BarsBeats") {
        const auto [bar_text, rest] = split(text, '|');
        if (!rest)
            refuse("not B|b|ttt");
        const auto [beat_text, tick_text] = split(*rest, '|');
        const int64_t bar = number(bar_text, "bar");
        const int64_t beat = number(beat_text, "beat");
        const int64_t ticks = tick_text ? number(*tick_text, "ticks") : 0;
        // Bars and beats count from 1, so these checks also keep the subtractions below from going
        // negative, which scaled does not allow.
        if (bar < 1)
            refuse("bar must be at least 1");
        if (beat < 1 || beat > kBeatsPerBar)
            refuse("beat must lie in 1.." + std::to_string(kBeatsPerBar));
        if (ticks >= kTicksPerBeat)
            refuse("ticks must be below " + std::to_string(kTicksPerBeat));
        const int64_t in_bar = (beat - 1) * kTicksPerBeat + ticks;
        return unit_start(scaled(bar - 1, kBeatsPerBar * kTicksPerBeat, 1, in_bar), c.tick());
    }
    refuse("unknown time type '" + std::string(type) + "'");
}

int64_t parse_time(std::string_view text, const Session& s) {
    if (text.size() > kMaxTimeText)
        refuse("longer than " + std::to_string(kMaxTimeText) + " characters");
    const auto count = [&](char c) { return std::count(text.begin(), text.end(), c); };
    // Both separators count, so timecode is recognised with either one before its frames.
    const auto colons = count(':') + count(';');
    if (colons == 3)
        return parse_time(text, "TLType_TimeCode", s);
    if (colons == 1 && count(';') == 0)
        return parse_time(text, "TLType_MinSecs", s);
    // A mixed text goes to the first form that matches, and that form's own field checks then
    // refuse what does not belong.
    if (colons == 0) {
        if (count('|'))
            return parse_time(text, "TLType_BarsBeats", s);
        if (count('+'))
            return parse_time(text, "TLType_FeetFrames", s);
        if (count('.'))
            return parse_time(text, "TLType_Seconds", s);
        if (!text.empty() &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return parse_time(text, "TLType_Samples", s);
    }
    refuse(std::string(kForms));
}

} // namespace standin
