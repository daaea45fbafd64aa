// The reader over what our Pro Tools stand-in writes: the tracks and scenes
// a user sees in the demo, and tracks named the way users name them.
#include "standin/export_writer.h"
#include "standin/session_files.h"
#include "tests/support/temp_dir.h"
#include "visibility/session_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace visibility {
namespace {

class StandinExport : public ::testing::Test {
protected:
    void SetUp() override { standin::write_session_text(session_, {}, path_.string()); }

    // The tracks the host's own model holds clips for in the range.
    std::set<std::string> tracks_with_clips(std::int64_t in, std::int64_t out) const {
        std::set<std::string> names;
        for (const auto& track : session_.tracks)
            for (const auto& clip : track.clips)
                if (clip.start < out && clip.end > in)
                    names.insert(track.name);
        return names;
    }

    const standin::Session session_ = standin::demo_session();
    testsupport::TempDir folder_;
    const std::filesystem::path path_ = folder_.path() / "veilo_edl.txt";
};

TEST_F(StandinExport, FindsTheTracksTheHostHoldsClipsFor) {
    // A scene, a cursor inside a fade, a range between clips of a track,
    // the whole session.
    for (const auto& [in, out] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{7'200'000, 11'520'000},
                                                            {3'036'100, 3'036'100},
                                                            {4'344'000, 4'404'000},
                                                            {0, 30'240'000}}) {
        SCOPED_TRACE(std::to_string(in) + ".." + std::to_string(out));
        const auto found = parse_edl_for_selection(path_, in, out);
        EXPECT_EQ(found, tracks_with_clips(in, out));
        EXPECT_FALSE(found.empty());
    }
}

// Mono or stereo, each scene once under its own name: a stereo track lists
// its clips once per channel.
TEST_F(StandinExport, TheScenesTrackListsItsScenes) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        standin::Session session = session_;
        const auto guide = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [](const auto& t) { return t.name == "SCENES"; });
        guide->channels = channels;
        standin::write_session_text(session, {}, path_.string());
        const auto scenes = parse_guide_track_clips(path_, "SCENES");
        const auto& model = guide->clips;
        ASSERT_EQ(scenes.size(), model.size());
        EXPECT_EQ(scenes.front(), (GuideClip{"SC01 Opening Titles", 0, 2'880'000}));
        for (std::size_t i = 0; i < scenes.size(); ++i)
            EXPECT_EQ(scenes[i], (GuideClip{model[i].name, model[i].start, model[i].end}));
    }
}

// Names the way users write them, mono and stereo: the reader hands back
// each track under the name the host lists it by.
TEST(StandinExportNames, TracksComeBackUnderTheirListedNames) {
    standin::Session session;
    session.name = "Names";
    const std::pair<const char*, int> tracks[] = {
        {"VO (Narration)", 1}, {"FX (old)", 2},  {"Music (Stereo)", 2},
        {"Take (2)", 1},       {"Pad (5.1)", 2}, {"Plain", 2},
    };
    std::int64_t start = 0;
    for (const auto& [name, channels] : tracks) {
        standin::Track track;
        track.name = name;
        track.channels = channels;
        track.clips.push_back({"Clip", start, start + 100});
        session.tracks.push_back(track);
        start += 1000;
    }
    testsupport::TempDir folder;
    const auto path = folder.path() / "veilo_edl.txt";
    standin::write_session_text(session, {}, path.string());

    std::set<std::string> listed;
    for (const auto& track : session.tracks)
        listed.insert(track.name);
    EXPECT_EQ(parse_edl_for_selection(path, 0, start), listed);
    // A stereo track lists its clips once per channel.
    for (const auto& track : session.tracks) {
        SCOPED_TRACE(track.name);
        const auto scenes = parse_guide_track_clips(path, track.name);
        ASSERT_FALSE(scenes.empty());
        EXPECT_EQ(scenes.front().start, track.clips[0].start);
    }
}

} // namespace
} // namespace visibility
