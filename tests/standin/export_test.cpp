// The session info text export, read back the way a reader of Pro Tools'
// files reads it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host_fixture.h"
#include "standin/export_writer.h"

namespace standin::testing {
namespace {

// Asks the host for the session info text and compares what comes back line by line, down to
// padding and tabs. body() builds a complete request, tests change single keys of it, and
// export_lines() sends it and splits the written file into lines. The output path is shared by the
// request, the reading and the cleanup. Expected values come from the fixture's small session, so
// changing its tracks or clips changes the numbers here.
class Export : public HostTest {
protected:
    // Removing a file that does not exist is no error, so tests that wrote none, or removed it
    // themselves, pass through here as well.
    void TearDown() override { std::filesystem::remove(path); }

    // Holds a value for each option, so a test that overrides one key knows the rest stay as they
    // are. Location type is samples, which keeps the clip positions equal to those in the session.
    static ojson body(const std::string& output_path) {
        return {{"include_file_list", false},
                {"include_clip_list", false},
                {"include_markers", false},
                {"include_plugin_list", false},
                {"include_track_edls", true},
                {"show_sub_frames", false},
                {"include_user_timestamps", false},
                {"track_list_type", "AllTracks"},
                {"fade_handling_type", "ShowCrossfades"},
                {"location_type", "TLType_Samples"},
                {"text_as_file_format", "UTF8"},
                {"output_type", "ESI_File"},
                {"output_path", output_path}};
    }

    std::vector<std::string> export_lines() { return export_lines(body(path)); }

    // Blank lines are kept as empty strings, but the newline ending the file adds no extra one, so
    // back() is the last written line. If the file cannot be opened the result is empty.
    std::vector<std::string> export_lines(const ojson& request) {
        call("CId_ExportSessionInfoAsText", request);
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Splits at tabs and keeps the padding of each field. An empty field after a final tab is
    // lost, so this suits clip lines, which end in their state, but not marker lines, which end in
    // a tab.
    static std::vector<std::string> fields(const std::string& line) {
        std::vector<std::string> out;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, '\t');)
            out.push_back(f);
        return out;
    }

    // The test's name is part of the path, so tests running side by side do not overwrite each
    // other's file.
    const std::string path = ::testing::TempDir() + "standin_export_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".txt";
};

// The padding belongs to the format: 8 characters each for channel and event, 30 for the clip name
// and 14 for each time. Clip lines use the same widths.
const std::string kColumns = "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    "
                             "\tEND TIME      \tDURATION      \tSTATE";

TEST_F(Export, HeaderThenTrackListing) {
    const auto lines = export_lines();
    const std::vector<std::string> head(lines.begin(), lines.begin() + 11);
    // Two of the six tracks are folders, which leaves 4 audio tracks. Clips count once per
    // channel: the two on stereo "Score" make 4, and "Strings", "Dialog" and "Guide" add one each,
    // giving 7.
    EXPECT_EQ(head, (std::vector<std::string>{"SESSION NAME:\tSmall Session",
                                              "SAMPLE RATE:\t48000.000000", "BIT DEPTH:\t24-bit",
                                              "SESSION START TIMECODE:\t00:59:50:00",
                                              "TIMECODE FORMAT:\t24 Frame", "# OF AUDIO TRACKS:\t4",
                                              "# OF AUDIO CLIPS:\t7", "# OF AUDIO FILES:\t5", "",
                                              "", "T R A C K  L I S T I N G"}));
}

TEST_F(Export, EveryTrackIsListedHiddenOnesIncluded) {
    call("CId_SetTrackHiddenState", {{"track_names", {"Stems"}}, {"enabled", true}});
    const auto lines = export_lines();
    std::vector<std::string> names;
    std::vector<std::string> states;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("TRACK NAME:\t"))
            continue;
        // Twelve is the length of the prefix including its tab.
        names.push_back(lines[i].substr(12));
        // Each block must have its four further lines before they are read by index below.
        ASSERT_LT(i + 4, lines.size());
        EXPECT_TRUE(lines[i + 1].starts_with("COMMENTS:\t"));
        EXPECT_EQ(lines[i + 2], "USER DELAY:\t0 Samples");
        states.push_back(lines[i + 3]);
        EXPECT_EQ(lines[i + 4], kColumns);
    }
    // Folders come before their contents, and a stereo track carries "(Stereo)" after its name
    // where mono ones carry nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"Music", "Score (Stereo)", "Stems", "Strings",
                                               "Dialog", "Guide"}));
    // "Strings" was not named in the command but lies inside "Stems", so hiding the folder hides
    // it too. "Guide" is hidden from the start. A space follows the flag, and the one after the
    // colon stays even when there is none.
    EXPECT_EQ(states, (std::vector<std::string>{"STATE: ", "STATE: ", "STATE: Hidden ",
                                                "STATE: Hidden ", "STATE: ", "STATE: Hidden "}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "COMMENTS:\tBoom only"), lines.end());
}

TEST_F(Export, StereoTrackListsEachChannelWithFadesAsClips) {
    const auto lines = export_lines();
    const auto start = std::find(lines.begin(), lines.end(), "TRACK NAME:\tScore (Stereo)");
    ASSERT_NE(start, lines.end());
    // 18 lines cover five of heading, four clip lines and two blanks for each channel, and the
    // name of the next track, which proves that nothing else follows.
    const std::vector<std::string> block(start, start + 18);
    // "Cue 1" runs from 48000 to 144000 with fades of 480 and 960, so it becomes three events
    // split at 48480 and 143040. Event numbers run on through both clips and restart at 1 on the
    // second channel. Clip names gain ".L" or ".R", fades do not.
    EXPECT_EQ(block, (std::vector<std::string>{
                         "TRACK NAME:\tScore (Stereo)", "COMMENTS:\t", "USER DELAY:\t0 Samples",
                         "STATE: ", kColumns,
                         "1       \t1       \t(fade in)                     \t         48000\t"
                         "         48480\t           480\tUnmuted",
                         "1       \t2       \tCue 1.L                       \t         48480\t"
                         "        143040\t         94560\tUnmuted",
                         "1       \t3       \t(fade out)                    \t        143040\t"
                         "        144000\t           960\tUnmuted",
                         "1       \t4       \tCue 2.L                       \t        200000\t"
                         "        300000\t        100000\tMuted",
                         "", "",
                         "2       \t1       \t(fade in)                     \t         48000\t"
                         "         48480\t           480\tUnmuted",
                         "2       \t2       \tCue 1.R                       \t         48480\t"
                         "        143040\t         94560\tUnmuted",
                         "2       \t3       \t(fade out)                    \t        143040\t"
                         "        144000\t           960\tUnmuted",
                         "2       \t4       \tCue 2.R                       \t        200000\t"
                         "        300000\t        100000\tMuted",
                         "", "", "TRACK NAME:\tStems"}));
}

// Positions as the counters write them (timecode from the start timecode
// 00:59:50:00), durations as lengths, marker locations too; a marker's
// time reference stays in samples.
TEST_F(Export, ClipTimesAndMarkerLocationsInTheTypeAskedFor) {
    host->with_session([](Session& s) {
        MemoryLocation top;
        // The number is also the key in the map, so both have to agree.
        top.number = 1;
        top.name = "Top";
        top.start = 96000;
        s.memory_locations.emplace(1, top);
    });
    struct Case {
        const char* type;
        std::vector<std::string> clips; // the first channel of "Score"
        std::string marker;
    };
    // At 48000 Hz and 24 frames a second a frame is 2000 samples, and fractions are dropped:
    // 143040 is 71.52 frames, so 00:00:02:23 after the start. Durations are converted from their
    // own length, not from the printed ends: the fade out of 960 samples shows zero frames
    // although its ends differ by one. In minutes and seconds the count begins at zero, and 200000
    // samples, 4.1666 seconds, are cut to 4.166.
    const Case cases[] = {
        {"TLType_TimeCode",
         {"1       \t1       \t(fade in)                     \t   00:59:51:00\t   00:59:51:00\t"
          "   00:00:00:00\tUnmuted",
          "1       \t2       \tCue 1.L                       \t   00:59:51:00\t   00:59:52:23\t"
          "   00:00:01:23\tUnmuted",
          "1       \t3       \t(fade out)                    \t   00:59:52:23\t   00:59:53:00\t"
          "   00:00:00:00\tUnmuted",
          "1       \t4       \tCue 2.L                       \t   00:59:54:04\t   00:59:56:06\t"
          "   00:00:02:02\tMuted"},
         "1   \t00:59:52:00  \t96000             \tSamples  \tTop                              \t"},
        {"TLType_MinSecs",
         {"1       \t1       \t(fade in)                     \t      0:01.000\t      0:01.010\t"
          "      0:00.010\tUnmuted",
          "1       \t2       \tCue 1.L                       \t      0:01.010\t      0:02.980\t"
          "      0:01.970\tUnmuted",
          "1       \t3       \t(fade out)                    \t      0:02.980\t      0:03.000\t"
          "      0:00.020\tUnmuted",
          "1       \t4       \tCue 2.L                       \t      0:04.166\t      0:06.250\t"
          "      0:02.083\tMuted"},
         "1   \t0:02.000     \t96000             \tSamples  \tTop                              \t"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so no option carries over from the one before.
        ojson request = body(path);
        request["location_type"] = c.type;
        request["include_markers"] = true;
        const auto lines = export_lines(request);
        const auto score = std::find(lines.begin(), lines.end(), "TRACK NAME:\tScore (Stereo)");
        ASSERT_GE(std::distance(score, lines.end()), 9) << c.type;
        // Skips the five heading lines and takes the four events of the first channel.
        EXPECT_EQ(std::vector<std::string>(score + 5, score + 9), c.clips) << c.type;
        // With markers included, their listing closes the file.
        EXPECT_EQ(lines.back(), c.marker) << c.type;
    }
}

TEST_F(Export, ClipLinesKeepTheirColumnsForLongNames) {
    host->with_session([](Session& s) {
        // Index 4 is "Dialog", whose single clip runs from 500000 to 600000. The new name has 41
        // characters, beyond the 30 of its column; it must be written whole, with the tabs still
        // parting the later fields.
        s.tracks[4].clips[0].name = "A clip name well beyond thirty characters";
    });
    const auto lines = export_lines();
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("well beyond") != std::string::npos;
    });
    ASSERT_NE(line, lines.end());
    const auto f = fields(*line);
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[2], "A clip name well beyond thirty characters");
    EXPECT_EQ(f[3], "        500000");
    EXPECT_EQ(f[5], "        100000");
    EXPECT_EQ(f[6], "Unmuted");
}

// Each way a file cannot be written carries the type Pro Tools gives it.
TEST_F(Export, RefusesPathsItCannotWriteByTheirErrorType) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "standin_export_folder";
    fs::create_directories(folder);
    const std::pair<std::string, std::string> cases[] = {
        {"", "PT_InvalidParameter"},
        {"/nonexistent-dir/x/session.txt", "OS_NoFilePathFound"},
        // A file where a folder should be.
        {path + "/session.txt", "OS_NoFilePathFound"},
        // sysfs refuses new files to everyone, root included.
        {"/sys/standin_session.txt", "OS_WritePermissions"},
        {folder.string(), "PT_FileNotFound"},
    };
    // Puts a plain file at path, so the case that adds "/session.txt" to it has a parent that
    // exists but is no folder. The stream is a temporary and closes, and so writes, before the
    // loop starts.
    std::ofstream(path) << "in the way";
    for (const auto& [output_path, type] : cases)
        EXPECT_EQ(failure("CId_ExportSessionInfoAsText", body(output_path).dump()), type)
            << output_path;
    fs::remove_all(folder);
}

// ESI_String answers the text itself and writes no file.
TEST_F(Export, StringOutputAnswersTheSameTextAsTheFile) {
    const auto lines = export_lines();
    std::ifstream in(path, std::ios::binary);
    const std::string file_text{std::istreambuf_iterator<char>(in), {}};
    // Without this the check in the loop that no file exists would find the one just exported.
    std::filesystem::remove(path);

    for (const char* output_type : {"ESI_String", "ESIOType_String"}) {
        // An empty output path is accepted here, though the same path is refused when the output
        // is a file.
        ojson request = body("");
        request["output_type"] = output_type;
        const json answer = call("CId_ExportSessionInfoAsText", request);
        EXPECT_EQ(answer.at("session_info"), file_text) << output_type;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Two empty texts would also be equal, so this makes sure there was something to compare.
    ASSERT_GT(lines.size(), 20u);
}

// Later schemas name the same values differently; each name is read.
TEST_F(Export, ReadsEveryNameOfItsEnumerations) {
    ojson aliased = body(path);
    aliased["output_type"] = "ESIOType_File";
    aliased["track_list_type"] = "TListType_AllTracks";
    aliased["text_as_file_format"] = "TFFormat_UTF8";
    aliased["fade_handling_type"] = "FHType_DontShowCrossfades";
    call("CId_ExportSessionInfoAsText", aliased);
    std::ifstream aliased_in(path, std::ios::binary);
    const std::string aliased_text{std::istreambuf_iterator<char>(aliased_in), {}};
    // Expects the text the writer gives for its default options, so a changed default there can
    // fail this test even if the names are still read.
    EXPECT_EQ(aliased_text, session_text(host->session().value(), {}));

    const std::pair<const char*, const char*> refused[] = {
        {"output_type", "ESI_Unknown"},
        {"track_list_type", "TListType_SelectedTracksOnly"},
        {"fade_handling_type", "Crossfades"},
        {"location_type", "TLType_Bogus"},
    };
    // One value is replaced at a time, so a refusal can be traced to that key.
    for (const auto& [key, value] : refused) {
        ojson request = body(path);
        request[key] = value;
        EXPECT_EQ(failure("CId_ExportSessionInfoAsText", request.dump()), "PT_InvalidParameter")
            << key << " " << value;
    }
}

TEST_F(Export, LargeSessionIsWrittenWhole) {
    // Starts a new host and registers again, so the export below runs under the new session id.
    // The answer still has to arrive within kPatience, the deadline of each request.
    restart_with(generate_session(2000, 200));
    const auto lines = export_lines();
    size_t track_lines = 0;
    size_t clip_lines = 0;
    for (const auto& l : lines) {
        track_lines += l.starts_with("TRACK NAME:\t");
        // Clip lines are told by their padded channel number, which covers tracks of up to two
        // channels.
        clip_lines += l.starts_with("1       \t") || l.starts_with("2       \t");
    }
    size_t expected_clips = 0;
    const Session session = host->session().value();
    for (const auto& t : session.tracks)
        expected_clips += t.clips.size() * size_t(t.channels);
    EXPECT_EQ(track_lines, 2000u);
    EXPECT_EQ(clip_lines, expected_clips);
}

} // namespace
} // namespace standin::testing
