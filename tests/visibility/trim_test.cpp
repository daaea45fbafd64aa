/*
 * Checks each step from text to a trim length in samples: names give a sample rate and a frame
 * rate, field text gives a frame count, and trim_samples combines the three. The last test chains
 * parse_fps into trim_samples, so a change to either shows there.
 */
#include "visibility/trim.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, SampleRateNames) {
    // A name without the exact SR_ prefix, or with no number after it, falls back to 48000.
    const std::pair<const char*, double> cases[] = {
        {"SR_48000", 48000}, {"SR_44100", 44100},    {"SR_96000", 96000}, {"SR_88_2", 88.2},
        {"SR_None", 48000},  {"SRate_44100", 48000}, {"", 48000},
    };
    for (const auto& [name, rate] : cases)
        EXPECT_DOUBLE_EQ(visibility::parse_sample_rate(name), rate) << name;
}

// Every rate of Pro Tools' session timecode rate enumeration, under both of
// its prefixes.
TEST(Trim, TimecodeRateNamesAndTheirAliases) {
    // Drop names share the plain rate, as drop-frame counting skips timecode labels, not frames.
    const std::pair<const char*, double> rates[] = {
        {"Fps23976", 23.976},
        {"Fps24", 24},
        {"Fps25", 25},
        {"Fps2997", 29.97},
        {"Fps2997Drop", 29.97},
        {"Fps30", 30},
        {"Fps30Drop", 30},
        {"Fps47952", 47.952},
        {"Fps48", 48},
        {"Fps50", 50},
        {"Fps5994", 59.94},
        {"Fps5994Drop", 59.94},
        {"Fps60", 60},
        {"Fps60Drop", 60},
        {"Fps100", 100},
        {"Fps11988", 119.88},
        {"Fps11988Drop", 119.88},
        {"Fps120", 120},
        {"Fps120Drop", 120},
    };
    for (const auto& [rate, fps] : rates)
        for (const std::string prefix : {"STCR_", "STCRate_"})
            EXPECT_DOUBLE_EQ(visibility::parse_fps(QString::fromStdString(prefix + rate)), fps)
                << prefix << rate;
}

TEST(Trim, UnknownTimecodeRateNamesCountAs25) {
    // Only a whole, case-sensitive match counts: a trailing space, a lower-case "drop" or the
    // cut-off Fps59 must not pass for a near neighbour.
    for (const char* name :
         {"STCR_Unknown", "STCRate_None", "Fps24", "STCR_", "STCR_Fps", "stcr_fps60", "STCR_Fps60 ",
          "STCR_Fps5994drop", "STCR_Fps59", "STCRFps60", ""})
        EXPECT_DOUBLE_EQ(visibility::parse_fps(name), 25) << name;
}

TEST(Trim, FieldText) {
    // Zero and negative counts are kept; text that is no whole number gives 2.
    const std::pair<const char*, int> cases[] = {
        {"2", 2}, {" 3 ", 3}, {"+4", 4}, {"-1", -1}, {"0", 0}, {"", 2}, {"two", 2}, {"1.5", 2},
    };
    for (const auto& [text, frames] : cases)
        EXPECT_EQ(visibility::parse_trim_frames(text), frames) << text;
}

TEST(Trim, WholeSamplesPerFrameTimesFrames) {
    EXPECT_EQ(visibility::trim_samples(48000, 24, 2), 4000);
    // The frame is cut to whole samples before multiplying: 48000 / 29.97 is 1601.6, so 1601 * 2 =
    // 3202, where cutting the product would give 3203.
    EXPECT_EQ(visibility::trim_samples(48000, 29.97, 2), 3202);
    EXPECT_EQ(visibility::trim_samples(44100, 23.976, 1), 1839);
    EXPECT_EQ(visibility::trim_samples(48000, 25, 0), 0);
    EXPECT_EQ(visibility::trim_samples(48000, 25, -1), -1920);
}

// Two frames at the higher rates, from the rate name as Pro Tools gives it.
TEST(Trim, HighFrameRatesGiveNarrowerTrims) {
    // Fractional rates meet their whole neighbours here: 48000 / 59.94 is 800.8, cut to 800, the
    // same as at 60.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"STCR_Fps48", 2000},     {"STCR_Fps50", 1920}, {"STCRate_Fps5994Drop", 1600},
        {"STCR_Fps60", 1600},     {"STCR_Fps100", 960}, {"STCRate_Fps11988", 800},
        {"STCR_Fps120Drop", 800},
    };
    for (const auto& [name, samples] : cases)
        EXPECT_EQ(visibility::trim_samples(48000, visibility::parse_fps(name), 2), samples) << name;
}

} // namespace
