// The chunked marker stores and single markers, written and read by the
// program in the stand-in's session.
#include "session_markers.h"

#include "storage/marker_codec.h"
#include "storage/marker_store.h"
#include "storage/state_record.h"
#include "tests/storage/fixture_file.h"

using namespace apptest;
using ptlink::Json;

namespace {

// A record whose stored text has exactly the given length. Random letters
// barely compress, so the text grows with the padding in steps of four.
Json payload_encoding_to(std::size_t length) {
    std::string pad;
    // The fixed seed makes each run try the same sequence of texts, so a length that was found
    // once is found again. The unsigned arithmetic wraps on overflow by definition.
    std::uint32_t seed = 12345;
    for (int n = 0; n < 4000; ++n) {
        seed = seed * 1103515245u + 12345u;
        pad += static_cast<char>('a' + (seed >> 16) % 26);
        const Json payload{{"version", 3}, {"pad", pad}};
        // The match must be exact: the length moves in steps, so a target that no step lands on,
        // such as 951, runs through the 4000 tries and ends in the throw.
        if (storage::encode_marker_payload(payload).size() == length)
            return payload;
    }
    throw std::logic_error("no payload encodes to that length");
}

// A stored text is "z:" and whole base64 quanta, so its length is 2 mod 4.
std::size_t last_chunk_of(std::size_t chunks) {
    // Picks a last chunk of about 400 characters that keeps the total at 2 mod 4. With chunks of
    // 950: one chunk gives 402; two give 402 - 950 % 4 = 400, total 1350; three give 402 - 1900 %
    // 4 = 402, total 2302.
    return 402 - (storage::MARKER_CHUNK_SIZE * (chunks - 1)) % 4;
}

// Fills the chunks before the last completely and leaves the last one partly filled, so the record
// needs exactly the requested number of markers and its final size is known in advance.
Json payload_of_chunks(std::size_t chunks) {
    return payload_encoding_to(storage::MARKER_CHUNK_SIZE * (chunks - 1) + last_chunk_of(chunks));
}

using MarkerStoreTest = SessionMarkersTest;

} // namespace

// Follows one three-chunk record through create, read, rewrite and clear. The command list is
// drained between the steps, so the cost of each step is checked on its own.
TEST_F(MarkerStoreTest, WriteReadAndClearCostOneListingPlusOneCommandPerMarker) {
    const Json record = payload_of_chunks(3);
    // Drops what was recorded before this point, so the next call reports the commands of the
    // write alone.
    sent();
    app()._write_state_marker(record);
    // A single listing has to serve the whole write: it tells which markers exist and which
    // numbers are free. Three chunks then cost three creates, four commands in total.
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_CreateMemoryLocation",
                                        "CId_CreateMemoryLocation", "CId_CreateMemoryLocation"}));
    const auto written = program_markers();
    ASSERT_EQ(written.size(), 3u);
    // Numbers are handed out downwards from 999, primary first, while program_markers lists them
    // upwards. The primary is therefore the last entry and _VRD_3, at 997, the first.
    EXPECT_EQ(written[2].name, "_VRD_STATE");
    EXPECT_EQ(written[2].number, 999);
    EXPECT_EQ(written[1].name, "_VRD_2");
    EXPECT_EQ(written[0].name, "_VRD_3");
    EXPECT_TRUE(written[2].comments.starts_with("z:"));
    // 950 is a full chunk: the primary is filled to the limit before anything goes into a
    // continuation.
    EXPECT_EQ(written[2].comments.size(), 950u);

    // The marker body, as Pro Tools lists it back.
    const auto primary = marker("_VRD_STATE").value();
    EXPECT_EQ(primary.time_properties, "TP_None");
    EXPECT_EQ(primary.reference, "MLR_Absolute");
    EXPECT_EQ(primary.location, "MLC_MainRuler");
    EXPECT_EQ(primary.color_index, 5);
    EXPECT_TRUE(primary.general.zoom_settings);
    EXPECT_FALSE(primary.general.track_heights);

    // The read must join the three chunks in order before decoding; a missing or swapped chunk
    // would not give back an equal record.
    EXPECT_EQ(app()._read_state_marker(), record);
    // The checks above look into the host's session directly and send no command, so this list
    // holds the read alone.
    EXPECT_EQ(sent_names(), std::vector<std::string>{"CId_GetMemoryLocations"});

    // A rewrite edits in place and keeps the numbers.
    app()._write_state_marker(payload_of_chunks(3));
    // The names are found in the listing, so each chunk edits its existing marker. Creates here
    // would leave two markers of each name.
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_EditMemoryLocation",
                                        "CId_EditMemoryLocation", "CId_EditMemoryLocation"}));
    EXPECT_EQ(program_markers().size(), 3u);

    app()._clear_state_marker();
    const auto cleared = sent();
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared[1].command, "CId_ClearMemoryLocation");
    // A full clear names the numbers together in one command, in ascending order, instead of
    // sending one command per marker.
    EXPECT_EQ(cleared[1].body.at("location_list"), Json({997, 998, 999}));
    EXPECT_TRUE(program_markers().empty());
    // With no primary in the session the read gives nullopt, which differs from the empty object
    // that a primary without text gives.
    EXPECT_EQ(app()._read_state_marker(), std::nullopt);
    EXPECT_FALSE(log_text().contains("Could not"));
}

// Both stores share one session and one range of numbers, so each has to recognise its own names
// when it writes, shrinks or reads.
TEST_F(MarkerStoreTest, PreferenceStoreKeepsItsOwnMarkers) {
    const Json pref{{"sessions", {{"Reel 1", {{"pages", {"Dx"}}}}}}, {"pad", std::string(40, 'x')}};
    app()._write_state_marker(payload_of_chunks(2));
    app()._write_pref_marker(payload_of_chunks(2));
    std::vector<std::string> names;
    for (const auto& m : program_markers())
        names.push_back(m.name);
    // The state record is written first and takes 999 and 998, so the preference record gets 997
    // and 996. Listed by ascending number, the preference continuation comes first.
    EXPECT_EQ(names,
              (std::vector<std::string>{"_VRD_PREF_2", "_VRD_PREF", "_VRD_2", "_VRD_STATE"}));

    // This short record fits one chunk, so _VRD_PREF_2 is no longer needed. The state record must
    // still read back whole afterwards, which fails if the shrinking also removes _VRD_2.
    app()._write_pref_marker(pref);
    EXPECT_EQ(app()._read_pref_marker(), pref);
    EXPECT_EQ(app()._read_state_marker(), payload_of_chunks(2));
}

// The edge cases of the store: what is in the session before, what the
// program does, what the host receives and what the session holds after.
TEST_F(MarkerStoreTest, EdgeCases) {
    // One row of the table. The action may hold expectations of its own, for results that are gone
    // by the time the loop compares commands and markers.
    struct Case {
        const char* what;
        std::vector<Marker> before;
        std::function<void(app::VeiloApp&)> action;
        // Each command with its number, or the numbers it clears.
        std::vector<std::pair<std::string, Json>> commands;
        std::vector<std::pair<std::string, int>> after; // program markers: name, number
        // Left unset, the size is not checked. A row that expects no program marker has to leave
        // it unset, since there is then no chunk to measure.
        std::optional<std::size_t> last_chunk = {};     // size of the highest chunk written
        // Left empty, the row demands that the action logs no further "Could not" line.
        QString warning = {};
    };
    const Json exactly_950 = payload_encoding_to(950);
    // The stored length grows in steps of four, so 954 is the smallest text that overflows a chunk
    // of 950. It leaves just 4 characters for the second marker.
    const Json just_over = payload_encoding_to(954);
    const Json three = payload_of_chunks(3);
    const Json one = payload_of_chunks(1);
    const std::string three_text = storage::encode_marker_payload(three);
    // Split by the store's own functions, so the shrinking case starts from the same three texts
    // that a write of this record would have left.
    const auto three_chunks = storage::split_into_chunks(three_text);
    // Occupies the numbers 1 to 999, which leaves none to hand out. The names lack the _VRD
    // prefix, so program_markers skips them and these rows expect an empty result.
    std::vector<Marker> full;
    for (int n = 1; n <= 999; ++n)
        full.push_back({n, "m" + std::to_string(n), ""});

    // The order of commands is part of each expectation. Shrinking edits the primary first and
    // then clears 997 and 998 one by one, so a failed edit leaves the old continuations in place.
    // A braced number such as {997} becomes a JSON array, as a clear sends it; a bare 999 is the
    // number of a create or edit.
    const Case cases[] = {
        {"950 characters fit the primary",
         {},
         [&](app::VeiloApp& a) { a._write_state_marker(exactly_950); },
         {{"CId_GetMemoryLocations", nullptr}, {"CId_CreateMemoryLocation", 999}},
         {{"_VRD_STATE", 999}},
         950},
        {"954 characters spill into _VRD_2",
         {},
         [&](app::VeiloApp& a) { a._write_state_marker(just_over); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 999},
          {"CId_CreateMemoryLocation", 998}},
         {{"_VRD_2", 998}, {"_VRD_STATE", 999}},
         4},
        {"954 characters spill into _VRD_PREF_2",
         {},
         [&](app::VeiloApp& a) { a._write_pref_marker(just_over); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 999},
          {"CId_CreateMemoryLocation", 998}},
         {{"_VRD_PREF_2", 998}, {"_VRD_PREF", 999}},
         4},
        {"shrinking from three chunks to one",
         {{997, "_VRD_3", three_chunks[2]},
          {998, "_VRD_2", three_chunks[1]},
          {999, "_VRD_STATE", three_chunks[0]}},
         [&](app::VeiloApp& a) { a._write_state_marker(one); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_EditMemoryLocation", 999},
          {"CId_ClearMemoryLocation", {997}},
          {"CId_ClearMemoryLocation", {998}}},
         {{"_VRD_STATE", 999}},
         402},
        {"999 and 998 taken",
         {{998, "Bridge", ""}, {999, "Coda", ""}},
         [&](app::VeiloApp& a) { a._write_state_marker(payload_of_chunks(2)); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 997},
          {"CId_CreateMemoryLocation", 996}},
         {{"_VRD_2", 996}, {"_VRD_STATE", 997}},
         last_chunk_of(2)},
        {"no free number",
         full,
         [&](app::VeiloApp& a) { a._write_state_marker(one); },
         {{"CId_GetMemoryLocations", nullptr}},
         {},
         std::nullopt,
         "Could not write session state marker: no free memory location number"},
        {"no free number for a single marker",
         full,
         [&](app::VeiloApp& a) {
             // The search for a number fails after the listing, so no create is sent and the
             // caller learns of it through nullopt and the warning.
             EXPECT_EQ(a._upsert_marker("_VRD_HEIGHTS", Json{{"track_heights", true}}, 5),
                       std::nullopt);
         },
         {{"CId_GetMemoryLocations", nullptr}},
         {},
         std::nullopt,
         "Could not write '_VRD_HEIGHTS' marker: no free memory location number"},
        {"continuations without a primary are cleared",
         {{500, "_VRD_2", "abc"}, {600, "_VRD_3", "def"}},
         [&](app::VeiloApp& a) {
             // Continuations alone are no record, so the read finds nothing. The clear goes by
             // name and still removes both, at 500 and 600, where they could otherwise be joined
             // to a later primary.
             EXPECT_EQ(a._read_state_marker(), std::nullopt);
             a._clear_state_marker();
         },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_ClearMemoryLocation", {500, 600}}},
         {}},
        {"snapshot and preference markers are not continuations",
         {{900, "_VRD_HEIGHTS", ""},
          {901, "_VRD_PANIC", ""},
          {902, "_VRD_PREF", "{}"},
          {903, "_VRD_PREF_2", ""},
          {904, "_VRD_2", "stale"}},
         [&](app::VeiloApp& a) {
             // The record needs one chunk, so the write creates 999 and clears the stale _VRD_2 at
             // 904. _VRD_PREF_2 also ends in a chunk number but belongs to the other store and
             // must survive.
             a._write_state_marker(one);
             a._clear_state_marker();
         },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 999},
          {"CId_ClearMemoryLocation", {904}},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_ClearMemoryLocation", {999}}},
         {{"_VRD_HEIGHTS", 900}, {"_VRD_PANIC", 901}, {"_VRD_PREF", 902}, {"_VRD_PREF_2", 903}}},
        {"of two primaries the last listed is rewritten",
         {{50, "_VRD_STATE", "{\"old\": 1}"}, {60, "_VRD_STATE", "{\"new\": 1}"}},
         [&](app::VeiloApp& a) {
             // Read and write have to choose the same one of two primaries. If the write edited 50
             // while the read took 60, the new record would never be seen.
             EXPECT_EQ(a._read_state_marker(), Json({{"new", 1}}));
             a._write_state_marker(one);
             EXPECT_EQ(a._read_state_marker(), one);
             // The marker that was not chosen keeps its text: a write neither merges nor removes
             // the duplicate.
             EXPECT_EQ(marker_at(50).comments, "{\"old\": 1}");
         },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_EditMemoryLocation", 60},
          {"CId_GetMemoryLocations", nullptr}},
         {{"_VRD_STATE", 50}, {"_VRD_STATE", 60}}},
        {"a clear removes both primaries",
         {{50, "_VRD_STATE", "{\"old\": 1}"}, {60, "_VRD_STATE", "{\"new\": 1}"}},
         [&](app::VeiloApp& a) {
             // Both go in one command. Removing only the one in use would let the older record at
             // 50 come back at the next read.
             a._clear_state_marker();
             EXPECT_EQ(a._read_state_marker(), std::nullopt);
         },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_ClearMemoryLocation", {50, 60}},
          {"CId_GetMemoryLocations", nullptr}},
         {}},
        {"plain JSON and empty primaries",
         {{70, "_VRD_STATE", "{\"vl_visible\": [\"A\"]}"}, {71, "_VRD_PREF", ""}},
         [&](app::VeiloApp& a) {
             // This text has no "z:" in front, so it is parsed as JSON directly instead of being
             // decoded first.
             EXPECT_EQ(a._read_state_marker(), Json({{"vl_visible", {"A"}}}));
             // A primary that exists but has no text counts as an empty record, not as an absent
             // one.
             EXPECT_EQ(a._read_pref_marker(), Json::object());
         },
         {{"CId_GetMemoryLocations", nullptr}, {"CId_GetMemoryLocations", nullptr}},
         {{"_VRD_STATE", 70}, {"_VRD_PREF", 71}}},
    };

    // The rows share one program and one host, so each must start from markers and commands that
    // the previous row has not touched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        for (const auto& m : c.before)
            place(m.number, m.name, m.comments);
        sent();
        // The log keeps growing over the rows, so an action without a warning is recognised by an
        // unchanged count, not by the absence of the text.
        const qsizetype warnings_before = log_text().count("Could not");

        c.action(app());

        // Reduces each command to what the table holds: the number of a create or edit, the array
        // of a clear, or null for a listing, which carries neither.
        std::vector<std::pair<std::string, Json>> commands;
        for (const auto& s : sent())
            commands.emplace_back(s.command, s.body.contains("number") ? s.body.at("number")
                                             : s.body.contains("location_list")
                                                 ? s.body.at("location_list")
                                                 : Json());
        EXPECT_EQ(commands, c.commands);
        std::vector<std::pair<std::string, int>> after;
        for (const auto& m : program_markers())
            after.emplace_back(m.name, m.number);
        EXPECT_EQ(after, c.after);
        if (c.last_chunk) {
            const auto markers = program_markers();
            // Stops here when nothing was written, because min_element would return the end
            // iterator and the access below would be undefined.
            ASSERT_FALSE(markers.empty());
            // The highest chunk has the lowest number; its size tells the cut.
            EXPECT_EQ(std::min_element(
                          markers.begin(), markers.end(),
                          [](const Marker& a, const Marker& b) { return a.number < b.number; })
                          ->comments.size(),
                      *c.last_chunk);
        }
        const QString log = log_text();
        if (c.warning.isEmpty())
            EXPECT_EQ(log.count("Could not"), warnings_before) << log.toStdString();
        else
            EXPECT_TRUE(log.contains(c.warning)) << log.toStdString();
    }
}

TEST_F(MarkerStoreTest, ReadsRecordsThatPythonWroteIntoTheSession) {
    // The flag chooses the reader: true reads the state store, false the preference store.
    const std::pair<const char*, bool> cases[] = {
        {"state_v3_chunked.json", true},  {"pref_chunked.json", false},
        {"state_line_breaks.json", true}, {"state_v1_plain.json", true},
        {"state_v2_plain.json", true},
    };
    for (const auto& [file, state] : cases) {
        SCOPED_TRACE(file);
        const auto fixture = storagetest::load_fixture(VR_STORAGE_FIXTURES, file);
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        // The number is raised before use, so the first marker lands on 110, the next on 120.
        // Neither the gaps nor the upward order match the program's own layout, so the chunks must
        // be found by name.
        int number = 100;
        for (const auto& [name, comments] : fixture.markers)
            place(number += 10, name, comments);
        EXPECT_EQ(state ? app()._read_state_marker() : app()._read_pref_marker(), fixture.payload);
    }
    EXPECT_FALSE(log_text().contains("Could not"));
}

TEST_F(MarkerStoreTest, AFailedWriteStopsAtOnceAndTheNextWriteRepairsTheStore) {
    app()._write_state_marker(payload_of_chunks(2));
    // Lets a single edit fail. The host then answers normally again, which the repairing write
    // below depends on.
    host.add_fault("CId_EditMemoryLocation", standin::FaultMode::Error, 1);
    // Two markers exist, so this write begins with an edit of the primary. That edit fails, and
    // the third chunk, which would need a create, is never sent.
    app()._write_state_marker(payload_of_chunks(3));
    EXPECT_TRUE(log_text().contains("Could not write session state marker: "));
    // Nothing was rolled back or written after the failure.
    EXPECT_EQ(program_markers().size(), 2u);

    const Json record{{"version", 3}, {"baseline_visible", {"A"}}};
    // The short record edits the primary and clears the continuation that is no longer needed. The
    // write works from a fresh listing, so it needs no knowledge of how the failed one ended.
    app()._write_state_marker(record);
    EXPECT_EQ(app()._read_state_marker(), record);
    EXPECT_EQ(program_markers().size(), 1u);

    host.add_fault("CId_ClearMemoryLocation", standin::FaultMode::Error, 1);
    // A failing clear is logged as a warning and does not throw into the caller.
    app()._clear_state_marker();
    EXPECT_TRUE(log_text().contains("Could not clear session state marker: "));
}

TEST_F(MarkerStoreTest, UpsertEditsByNameOrCreatesAtTheHighestFreeNumber) {
    place(999, "Coda");
    // 999 is occupied by a marker of another name, so the search downwards settles on 998.
    EXPECT_EQ(app()._upsert_marker("_VRD_TEST", Json{{"track_heights", true}}, 5), 998);
    sent();
    // Puts a second marker of the same name at a lower number, so that the listing ends with 998.
    place(40, "_VRD_TEST");
    // Of two with the name, the last listed is overwritten.
    EXPECT_EQ(app()._upsert_marker("_VRD_TEST", Json{{"track_visibility", true}}, 2, "note"), 998);
    const auto edited = sent();
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[1].command, "CId_EditMemoryLocation");
    // Compares the whole body: an edit sends the full marker again, with the new properties,
    // comment and colour, not just the changed fields.
    EXPECT_EQ(edited[1].body,
              storage::marker_body(998, "_VRD_TEST", Json{{"track_visibility", true}}, "note", 2));
    EXPECT_EQ(marker_at(998).comments, "note");
    EXPECT_EQ(marker_at(40).comments, "");

    host.add_fault("CId_GetMemoryLocations", standin::FaultMode::Error, 1);
    // Without a listing it is unknown whether the name exists or which number is free, so the
    // upsert gives up with nullopt and a warning.
    EXPECT_EQ(app()._upsert_marker("_VRD_TEST", Json::object(), 5), std::nullopt);
    EXPECT_TRUE(log_text().contains("Could not write '_VRD_TEST' marker: "));
}

TEST_F(MarkerStoreTest, StateRecordSurvivesARestartOfTheProgram) {
    const QStringList listed = app().panel.track_rows.names;
    ASSERT_GE(listed.size(), 4);
    auto& v = app().visibility;
    // Hides the tracks at odd positions, so the baseline holds both values and a restore that
    // treats the tracks alike is noticed.
    for (int i = 0; i < listed.size(); ++i)
        v.visibility_baseline.insert(listed[i], i % 2 == 1);
    v.currently_focused = true;
    v.focus_content = QSet<QString>{listed[0], listed[2]};
    app().page.page_flip_active = true;
    app().page.page_flip_idx = 5;
    // Must come before the record is built, since the snapshot's number is part of what the record
    // carries over the restart.
    app()._create_heights_marker();
    ASSERT_TRUE(v._heights_marker_number);
    const Json record = app()._current_state_dict();
    app()._write_state_marker(record);
    const auto baseline = v.visibility_baseline;

    // Ends the first program before the second is built. What the new one knows of the old state
    // can then come only from the session's markers.
    window.reset();
    window = std::make_unique<app::VeiloApp>(environment());
    const auto read = app()._read_state_marker();
    EXPECT_EQ(read, record);
    ASSERT_TRUE(app()._restore_baseline_from_state(read));
    // The record keeps the tracks sorted, not in their captured order.
    const auto& restored = app().visibility.visibility_baseline;
    EXPECT_EQ(restored.size(), baseline.size());
    for (const auto& name : baseline.names())
        EXPECT_EQ(restored.hidden(name), baseline.hidden(name)) << name.toStdString();
    // Decodes the remaining layers from the record itself; the restore call above is checked for
    // the baseline alone.
    const auto layers = storage::layers_from_record(*read);
    EXPECT_TRUE(layers.currently_focused);
    EXPECT_EQ(layers.focus_content, (QSet<QString>{listed[0], listed[2]}));
    EXPECT_TRUE(layers.page_flip_active);
    EXPECT_EQ(layers.page_flip_idx, 5);
    EXPECT_EQ(layers.heights_marker_number, marker("_VRD_HEIGHTS")->number);
}

TEST_F(MarkerStoreTest, EarlierRecordsRebuildTheBaselineOverTheListedTracks) {
    const QStringList listed = app().panel.track_rows.names;
    const std::pair<const char*, QStringList> cases[] = {
        {"state_v1_plain.json", {"Dialogue é", "Music"}},
        {"state_v2_plain.json", {"Dialogue é"}},
    };
    for (const auto& [file, visible] : cases) {
        SCOPED_TRACE(file);
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        for (const auto& [name, comments] :
             storagetest::load_fixture(VR_STORAGE_FIXTURES, file).markers)
            place(900, name, comments);
        const auto record = app()._read_state_marker();
        ASSERT_TRUE(app()._restore_baseline_from_state(record));
        // The recorded visible names are not among the listed tracks here, so they are appended
        // behind them. The listed ones are absent from the record and count as hidden.
        const auto& baseline = app().visibility.visibility_baseline;
        // Every listed track, then the recorded visible ones it lacks.
        EXPECT_EQ(baseline.names(), listed + visible);
        for (const auto& name : baseline.names())
            EXPECT_EQ(baseline.hidden(name), !visible.contains(name)) << name.toStdString();
        EXPECT_TRUE(storage::layers_from_record(*record).currently_focused);
    }
    // A version 3 record without a baseline gives nothing to restore, and the call reports that
    // with false.
    EXPECT_FALSE(app()._restore_baseline_from_state(Json{{"version", 3}}));
}
