// Session files, the demo session and the generator.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "standin/host.h"

namespace standin {
namespace {

// Puts session data through its three sources: JSON files, the built-in demo and the generator.
// Malformed and older texts go through temp_file, whose path load_session_file reads, and the
// outcome is judged as a whole Session or by the error's wording. The unnamed stream in temp_file
// dies at the end of its statement, so the text is flushed and closed before the path is returned.
// Files have fixed names in the shared temporary directory and are removed by the test that made
// them, so two runs at once would overwrite each other's.
std::string temp_file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(SessionFiles, ShippedDemoFileIsTheBuiltInDemo) {
    const Session demo = demo_session();
    // Compares whole sessions, so a change to the built-in demo has to be made in the JSON file as
    // well, and the other way round.
    EXPECT_EQ(load_session_file(STANDIN_DEMO_FILE), demo);

    EXPECT_EQ(demo.sample_rate, "SR_48000");
    EXPECT_EQ(demo.timecode_rate, "STCR_Fps24");
    EXPECT_GE(demo.tracks.size(), 35u);
    EXPECT_LE(demo.tracks.size(), 45u);
    auto has = [&](auto pred) { return std::any_of(demo.tracks.begin(), demo.tracks.end(), pred); };
    for (const char* type : {"TT_Aux", "TT_Vca", "TT_Video", "TT_BasicFolder"})
        EXPECT_TRUE(has([&](const Track& t) { return t.type == type; })) << type;
    EXPECT_TRUE(has([](const Track& t) { return t.channels == 2; }));
    // A track whose parent names no track gets an empty optional, and the && chain stops before
    // dereferencing it.
    EXPECT_TRUE(has([&](const Track& t) {
        auto parent = track_index(demo, t.parent);
        return is_folder_type(t.type) && parent && is_folder_type(demo.tracks[*parent].type);
    })) << "a folder inside a folder";
    // The fatal assertion below keeps a missing SCENES track from being dereferenced as an empty
    // optional.
    const auto scenes = track_index(demo, "SCENES");
    ASSERT_TRUE(scenes.has_value());
    EXPECT_EQ(demo.tracks[*scenes].clips.size(), 8u);

    // A set, because several memory locations may recall the same configuration; what counts is
    // how many different names are in use.
    std::set<std::string> configurations;
    for (const auto& [number, m] : demo.memory_locations)
        if (m.general.window_configuration)
            configurations.insert(m.general.window_configuration_name);
    EXPECT_EQ(configurations.size(), 4u);

    // Each configuration opens real windows, titled as Pro Tools titles them.
    std::multiset<std::string> titles;
    for (const auto& wc : demo.window_configurations) {
        EXPECT_FALSE(wc.windows.empty()) << wc.name;
        for (const auto& w : wc.windows)
            titles.insert(w.title);
    }
    // Needs the multiset: a plain set would hold this title once, however many configurations open
    // an Edit window.
    EXPECT_EQ(titles.count("Edit: Reel 1 Mix"), demo.window_configurations.size());
    EXPECT_GE(titles.count("Mix: Reel 1 Mix"), 1u);
    EXPECT_GE(titles.count(""), 1u) << "an untitled window";
    // Found by elimination: a colon somewhere, but neither known prefix. Calling rfind with
    // position 0 tests only the start of the title.
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& t) {
        return t.find(':') != std::string::npos && t.rfind("Edit: ", 0) != 0 &&
               t.rfind("Mix: ", 0) != 0;
    })) << "a plug-in window";
}

TEST(SessionFiles, WindowConfigurationsWithoutWindowsStillLoad) {
    // The configuration has no "windows" key, which must load as an empty list and not be refused.
    const std::string path = temp_file("standin_old_configurations.json", R"({
        "name": "Old", "window_configurations": [{"index": 1, "name": "Edit Wide"}],
        "current_window_configuration": 1})");
    const Session s = load_session_file(path);
    ASSERT_EQ(s.window_configurations.size(), 1u);
    EXPECT_EQ(s.window_configurations[0].name, "Edit Wide");
    EXPECT_TRUE(s.window_configurations[0].windows.empty());
    std::filesystem::remove(path);
}

TEST(SessionFiles, FileFormKeepsEverythingIncludingCapturedState) {
    Session s = demo_session();
    MemoryLocation m;
    m.number = 900;
    m.name = "_VRD_PANIC";
    m.general.track_visibility = m.general.track_heights = true;
    // Keyed by track id, with one shown and one hidden track, so a form that kept only the true
    // entries would lose the second.
    m.visibility = {{s.tracks[3].id, true}, {s.tracks[4].id, false}};
    m.heights = {{s.tracks[3].id, 120}};
    s.memory_locations.emplace(m.number, m);
    s.tracks[5].selected = true;

    const std::string path = ::testing::TempDir() + "standin_round_trip.json";
    save_session_file(s, path);
    EXPECT_EQ(load_session_file(path), s);
    std::filesystem::remove(path);
}

TEST(SessionFiles, LoadNamesWhatIsWrong) {
    // Each text is paired with a fragment its error must contain. A text carries one fault, so the
    // fragment shows that the intended check refused it and not an earlier one. A missing name is
    // reported like an empty one.
    const std::pair<std::string, std::string> cases[] = {
        {"{", "not valid JSON"},
        {R"({"tracks": []})", "name is empty"},
        {R"({"name": "S", "tracks": [{"name": "A"}, {"name": "A"}]})", "used twice"},
        {R"({"name": "S", "tracks": [{"name": "A", "parent": "F"},
                                     {"name": "F", "type": "TT_BasicFolder"}]})",
         "does not come before"},
        {R"({"name": "S", "tracks": [{"name": "A"}, {"name": "B", "parent": "A"}]})",
         "not a folder"},
        {R"({"name": "S", "tracks": [{"name": "A", "type": "TT_Bogus"}]})", "unknown type"},
        {R"({"name": "S", "tracks": [{"name": "A", "channels": 6}]})", "channels"},
        {R"({"name": "S", "tracks": [{"name": "A", "hidden": "yes"}]})", "hidden"},
        {R"({"name": "S", "tracks": [{"name": "A", "clips": [{"start": 10, "end": 5}]}]})",
         "start <= end"},
        {R"({"name": "S", "sample_rate": "SR_12345"})", "sample rate"},
        // Names some Pro Tools versions print, outside the schema's SampleRate.
        {R"({"name": "S", "sample_rate": "SR_32000"})", "sample rate 'SR_32000'"},
        {R"({"name": "S", "sample_rate": "SR_384000"})", "sample rate 'SR_384000'"},
        {R"({"name": "S", "memory_locations": [{"number": 1000}]})", "number"},
        {R"({"name": "S", "window_configurations": [{"index": 1,
             "windows": [{"title": "Mix: S", "x": 10, "y": 10}]}]})",
         "width and height"},
        {R"({"name": "S", "window_configurations": [{"index": 1,
             "windows": [{"title": 5, "width": 10, "height": 10}]}]})",
         "title"},
        {R"({"name": "S", "memory_locations": [{"number": 1,
             "captured_visibility": {"Ghost": true}}]})",
         "Ghost"},
    };
    for (const auto& [text, hint] : cases) {
        // Every round writes the same path; opening the stream truncates what was there.
        const std::string path = temp_file("standin_bad_session.json", text);
        try {
            load_session_file(path);
            // Not fatal, so the remaining cases still run and the file is still removed.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(hint), std::string::npos)
                << e.what() << " (wanted '" << hint << "')";
            // The message must also name the file, whichever check failed.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        std::filesystem::remove(path);
    }
    EXPECT_THROW(load_session_file("/nonexistent/session.json"), std::runtime_error);
}

TEST(SessionFiles, GeneratorIsDeterministicWithOrderedClips) {
    const Session a = generate_session(100, 10);
    EXPECT_EQ(a, generate_session(100, 10));
    ASSERT_EQ(a.tracks.size(), 100u);
    size_t stereo = 0;
    for (const Track& t : a.tracks) {
        // The comparison adds 1 for a stereo track and 0 for another.
        stereo += t.channels == 2;
        // Folders count towards the 100 tracks but are not held to the ten clips.
        if (is_folder_type(t.type))
            continue;
        ASSERT_EQ(t.clips.size(), 10u) << t.name;
        // Starts at 1 to compare each clip with the one before. Clips may touch, since an end
        // equal to the next start passes.
        for (size_t i = 1; i < t.clips.size(); ++i)
            EXPECT_LE(t.clips[i - 1].end, t.clips[i].start) << t.name;
    }
    EXPECT_GT(stereo, 0u);
    // Guards against every track getting the same clips, which the checks above would accept.
    EXPECT_NE(generate_session(100, 10).tracks[3].clips, generate_session(100, 10).tracks[4].clips);
}

} // namespace
} // namespace standin
