#include "visibility/trim.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, SampleRateNames) {
    const std::pair<const char*, double> cases[] = {
        {"SR_48000", 48000}, {"SR_44100", 44100},    {"SR_96000", 96000}, {"SR_88_2", 88.2},
        {"SR_None", 48000},  {"SRate_44100", 48000}, {"", 48000},
    };
    for (const auto& [name, rate] : cases)
        EXPECT_DOUBLE_EQ(visibility::parse_sample_rate(name), rate) << name;
}

TEST(Trim, TimecodeRateNamesAndTheirAliases) {
    const std::pair<const char*, double> cases[] = {
        {"STCR_Fps23976", 23.976},      {"STCR_Fps24", 24},
        {"STCRate_Fps24", 24},          {"STCR_Fps25", 25},
        {"STCR_Fps2997", 29.97},        {"STCR_Fps2997Drop", 29.97},
        {"STCRate_Fps2997Drop", 29.97}, {"STCR_Fps30", 30},
        {"STCR_Fps30Drop", 30},         {"STCR_Fps60", 25},
        {"STCR_Unknown", 25},           {"Fps24", 25},
    };
    for (const auto& [name, fps] : cases)
        EXPECT_DOUBLE_EQ(visibility::parse_fps(name), fps) << name;
}

TEST(Trim, FieldText) {
    const std::pair<const char*, int> cases[] = {
        {"2", 2}, {" 3 ", 3}, {"+4", 4}, {"-1", -1}, {"0", 0}, {"", 2}, {"two", 2}, {"1.5", 2},
    };
    for (const auto& [text, frames] : cases)
        EXPECT_EQ(visibility::parse_trim_frames(text), frames) << text;
}

TEST(Trim, WholeSamplesPerFrameTimesFrames) {
    EXPECT_EQ(visibility::trim_samples(48000, 24, 2), 4000);
    EXPECT_EQ(visibility::trim_samples(48000, 29.97, 2), 3202);
    EXPECT_EQ(visibility::trim_samples(44100, 23.976, 1), 1839);
    EXPECT_EQ(visibility::trim_samples(48000, 25, 0), 0);
    EXPECT_EQ(visibility::trim_samples(48000, 25, -1), -1920);
}

} // namespace
