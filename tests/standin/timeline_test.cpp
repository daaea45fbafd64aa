// Times written and read in every type the counters offer.
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "standin/timeline.h"

namespace standin {
namespace {

// Checks the conversion between sample positions and counter texts in both directions. The session
// built here supplies the sample rate, timecode rate and start label that format_time, parse_time
// and format_length work from. Its fields must be set before normalize runs, which throws
// std::invalid_argument for a start label the rate does not have; the last test relies on that.
// The tests go from round trips over many rates to exact values, refusals and lengths.
Session session(std::string sample_rate, std::string timecode_rate, std::string start) {
    Session s;
    s.name = "Times";
    s.sample_rate = std::move(sample_rate);
    s.timecode_rate = std::move(timecode_rate);
    s.start_timecode = std::move(start);
    normalize(s);
    return s;
}

constexpr const char* kTypes[] = {"TLType_Samples",   "TLType_TimeCode", "TLType_Frames",
                                  "TLType_MinSecs",   "TLType_Seconds",  "TLType_FeetFrames",
                                  "TLType_BarsBeats", "TLType_Ticks"};

// What is written reads back as the sample its unit starts at, and that
// sample is written the same again. Frames and ticks are plain digits,
// which by their form read as samples; every other text reads alike
// with its type given or not.
TEST(Timeline, EveryTextReadsBackAsTheStartOfItsUnit) {
    // Mixes whole and fractional frame lengths: 48000 Hz at 24 frames gives 2000 samples a frame,
    // while 29.97 gives 1601.6, where rounding errors would show.
    const char* rates[][2] = {{"SR_48000", "STCR_Fps24"},       {"SR_48000", "STCR_Fps2997Drop"},
                              {"SR_44100", "STCR_Fps5994Drop"}, {"SR_96000", "STCR_Fps23976"},
                              {"SR_192000", "STCR_Fps30Drop"},  {"SR_88200", "STCR_Fps25"}};
    for (const auto& [sample_rate, timecode_rate] : rates) {
        // The second start lies just before the hour, so early positions already carry into the
        // hours field.
        for (const char* start : {"01:00:00:00", "00:59:59:00"}) {
            const Session s = session(sample_rate, timecode_rate, start);
            const int64_t rate = sample_rate_hz(sample_rate).value();
            // Besides zero and one, these sit on and just before minute and hour edges. At 48000
            // Hz, sample 2879999 must be written as 0:59.999; rounding up to 1:00.000 would read
            // back as 2880000, later than the position written.
            const int64_t samples[] = {0,          1,         rate * 2 + 777, rate * 60 - 1,
                                       rate * 60,  rate * 61, rate * 600 + 5, rate * 3600 - 1,
                                       rate * 3600};
            for (const char* type : kTypes) {
                for (const int64_t at : samples) {
                    SCOPED_TRACE(std::string(sample_rate) + " " + timecode_rate + " " + start +
                                 " " + type + " " + std::to_string(at));
                    const std::string text = format_time(at, type, s);
                    const int64_t back = parse_time(text, type, s);
                    // Together with the check on back - 1 this pins the first sample of the unit.
                    // At 24 frames from 01:00:00:00, sample 96777 is written 01:00:02:00 and reads
                    // back as 96000, while 95999 is already 01:00:01:23.
                    EXPECT_EQ(format_time(back, type, s), text);
                    EXPECT_LE(back, at);
                    // Sample 0 has no predecessor to compare with.
                    if (back > 0) {
                        EXPECT_NE(format_time(back - 1, type, s), text) << "not the unit's start";
                    }
                    // The string_view makes this compare characters, not pointers. As an example
                    // of the exclusion, "48" at 24 frames is sample 96000 when read as frames but
                    // sample 48 when read by form.
                    if (std::string_view(type) != "TLType_Frames" &&
                        std::string_view(type) != "TLType_Ticks") {
                        EXPECT_EQ(parse_time(text, s), back) << text;
                    }
                }
            }
        }
    }
}

TEST(Timeline, TextsReadByTheirForm) {
    const Session film = session("SR_48000", "STCR_Fps24", "01:00:00:00");
    const Session drop = session("SR_48000", "STCR_Fps2997Drop", "00:00:00;00");
    // Film frames last 2000 samples, so 3+00, 48 frames at 16 to the foot, is 96000. A bar is
    // 96000 samples, a beat 24000 and a tick 25. Seconds round to the nearest sample: 0.0000104 is
    // 0.4992 of one, 0.0000105 is 0.504. In drop-frame, label 00:01:00;02 directly follows
    // 00:00:59;29 and is frame 1800. Either separator before the frames is accepted at both rates.
    const std::tuple<const Session*, const char*, int64_t> cases[] = {
        {&film, "96000", 96000},
        {&film, "01:00:02:00", 96000},
        {&film, "01:00:02;00", 96000},
        {&film, "0:02.000", 96000},
        {&film, "0:02", 96000},
        {&film, "0:02.5", 120000},
        {&film, "61:00.000", 175'680'000},
        {&film, "2.0", 96000},
        {&film, "2.000000", 96000},
        {&film, "0.0000104", 0}, // half a sample and a bit less
        {&film, "0.0000105", 1},
        {&film, "2|1|000", 96000},
        {&film, "2|1", 96000},
        {&film, "1|1|001", 25},
        {&film, "3+00", 96000},
        {&drop, "00:01:00;02", 2'882'880}, // 1800 frames of 1601.6 samples
        {&drop, "00:01:00:02", 2'882'880},
        {&drop, "00:00:00;01", 1602},
    };
    for (const auto& [s, text, samples] : cases)
        EXPECT_EQ(parse_time(text, *s), samples) << text;
}

// Each refusal says which part is wrong.
TEST(Timeline, RefusesMalformedAndOutOfRangeTexts) {
    const Session film = session("SR_48000", "STCR_Fps24", "01:00:00:00");
    const Session drop = session("SR_48000", "STCR_Fps2997Drop", "00:00:00;00");
    // Nineteen nines exceed a 64-bit integer, while bar 9000000000000000000 fits but overflows
    // once multiplied into samples, hence two different refusals. The 33 ones would also be too
    // large a number, so the length has to be checked first.
    const std::tuple<const Session*, std::string, const char*> cases[] = {
        {&film, "00:59:59:23", "before the session start timecode 01:00:00:00"},
        {&film, "24:00:00:00", "hours must be below 24"},
        {&film, "01:60:00:00", "minutes must be below 60"},
        {&film, "01:00:60:00", "seconds must be below 60"},
        {&film, "01:00:00:24", "frames must be below 24 at STCR_Fps24"},
        {&film, "1:00:00:00", "not HH:MM:SS:FF"},
        {&drop, "00:01:00;01", "STCR_Fps2997Drop skips the first 2 frame labels"},
        {&film, "0:60.000", "seconds must be below 60"},
        {&film, "0:5.000", "not M:SS.mmm"},
        {&film, "2.", "fraction must be a number"},
        {&film, "2.0000000001", "fraction must be a number of at most 9 digits"},
        {&film, "1|0|000", "beat must lie in 1..4"},
        {&film, "0|1|000", "bar must be at least 1"},
        {&film, "1|1|960", "ticks must be below 960"},
        {&film, "3+16", "frames must be below 16"},
        {&film, "9999999999999999999", "sample position is too large"},
        {&film, "9000000000000000000|1", "too far from the session start"},
        {&film, "12x", "not a time"},
        {&film, "1:2:3", "not a time"},
        {&film, "-5", "not a time"},
        {&film, std::string(33, '1'), "longer than 32 characters"},
    };
    for (const auto& [s, text, why] : cases) {
        try {
            parse_time(text, *s);
            // Not fatal, so one text that is wrongly read does not hide the cases after it.
            ADD_FAILURE() << text << " was read";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos)
                << text << ": " << e.what();
        }
    }
}

// A length counts from zero: no start timecode, bar and beat 0.
TEST(Timeline, LengthsCountFromZero) {
    const Session s = session("SR_48000", "STCR_Fps24", "01:00:00:00");
    // 240000 samples are 5 seconds, or 120 frames: 7 feet of 16 and 8 over. In bars they are two
    // of 96000 and two beats of 24000. With the session starting at 01:00:00:00, adding the start
    // by mistake would show in the hours.
    const std::pair<const char*, const char*> cases[] = {
        {"TLType_TimeCode", "00:00:05:00"}, {"TLType_BarsBeats", "2|2|000"},
        {"TLType_MinSecs", "0:05.000"},     {"TLType_FeetFrames", "7+08"},
        {"TLType_Samples", "240000"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(format_length(240000, type, s), text) << type;
    // The same number as a position counts bars and beats from 1, so both fields are one higher.
    EXPECT_EQ(format_time(240000, "TLType_BarsBeats", s), "3|3|000");
}

TEST(Timeline, StartTimecodeMustBeALabelOfTheRate) {
    // At 25 frames the last label of a second is 24; 59.94 drop-frame skips labels 00 to 03 at
    // minute 1; the third start lacks its frames field.
    for (const auto& [rate, start] :
         {std::pair{"STCR_Fps25", "01:00:00:25"}, std::pair{"STCR_Fps5994Drop", "00:01:00;03"},
          std::pair{"STCR_Fps24", "01:00:00"}})
        EXPECT_THROW(session("SR_48000", rate, start), std::invalid_argument) << rate << start;
}

} // namespace
} // namespace standin
