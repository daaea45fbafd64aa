// The chunked marker stores and single markers, written and read over PTSL
// in the stand-in's session.
#include "fixture_file.h"
#include "standin/host.h"
#include "storage/marker_codec.h"
#include "storage/marker_store.h"
#include "storage/state_record.h"
#include "tests/support/session_markers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>

using ptlink::Json;
using testsupport::Marker;

namespace {

class MarkerStoreTest : public testing::Test {
protected:
    standin::Host host{standin::demo_session()};
    // Members are built in the order declared, so host must stay above client: this initializer
    // starts the host and takes the address the client is built with. On teardown the client goes
    // first.
    ptlink::PTSLClient client{[this] {
        host.start();
        return host.address();
    }()};
    QStringList warnings;
    storage::WarningReporter warn = [this](const QString& message) { warnings.append(message); };

    void SetUp() override {
        client.connect();
        // Drops whatever connecting sent, so that the first command a test sees is its own.
        host.clear_commands();
    }

    // Matches part of a message, since the text after the colon can come from the host. warnings
    // is not emptied during a test, so an earlier message can match as well.
    bool warned(const QString& part) const {
        return std::any_of(warnings.begin(), warnings.end(),
                           [&](const QString& w) { return w.contains(part); });
    }

    // An empty result means that no primary marker was found; a primary with an empty comment
    // reads as an empty object instead.
    std::optional<Json> read_state() {
        return storage::read_chunked(client, storage::STATE_STORE, warn);
    }
    void write_state(const Json& record) {
        storage::write_chunked(client, storage::STATE_STORE, record, warn);
    }
    void clear_state() { storage::clear_chunked(client, storage::STATE_STORE, warn); }
    std::optional<Json> read_pref() {
        return storage::read_chunked(client, storage::PREF_STORE, warn);
    }
    void write_pref(const Json& record) {
        storage::write_chunked(client, storage::PREF_STORE, record, warn);
    }
    // Returns the number of the marker written, or nothing when it could not be written, in which
    // case warn has the reason.
    std::optional<int> upsert(const std::string& name, const Json& general, int color,
                              const std::string& comments = {}) {
        return storage::upsert_marker(client, name, general, color, comments, warn);
    }

    void place(int number, const std::string& name, const std::string& comments = "") {
        testsupport::place(host, number, name, comments);
    }
    // Lists the program's own markers in rising number. New markers take the highest free number,
    // so the one created last usually comes first here.
    std::vector<Marker> program_markers() const { return testsupport::program_markers(host); }
    standin::MemoryLocation marker_at(int number) const {
        return host.session()->memory_locations.at(number);
    }
    std::optional<standin::MemoryLocation> marker(const std::string& name) const {
        return testsupport::marker(host, name);
    }
    // Taking the commands also empties the record: a bare call to sent() marks a starting point,
    // and the next call returns only what came after it.
    std::vector<testsupport::Sent> sent() { return testsupport::sent(host); }
    std::vector<std::string> sent_names() { return testsupport::sent_names(host); }

    QStringList listed_tracks() const {
        QStringList names;
        const standin::Session session = host.session().value();
        for (const auto& t : session.tracks)
            names.append(QString::fromStdString(t.name));
        return names;
    }
};

// A record whose stored text has exactly the given length. Random letters
// barely compress, so the text grows with the padding in steps of four.
Json payload_encoding_to(std::size_t length) {
    // The seed is fixed, so the same length gives the same payload on each call. Tests rely on
    // this when they compare what they read with a fresh payload_of_chunks.
    std::string pad;
    std::uint32_t seed = 12345;
    for (int n = 0; n < 4000; ++n) {
        // The unsigned arithmetic wraps at 32 bits by design. The letter is taken from bits 16 and
        // up because the low bits of such a generator repeat quickly. The first step gives
        // 3554416254, whose upper half 54236 is a multiple of 26, so the padding starts with a.
        seed = seed * 1103515245u + 12345u;
        pad += static_cast<char>('a' + (seed >> 16) % 26);
        const Json payload{{"version", 3}, {"pad", pad}};
        if (storage::encode_marker_payload(payload).size() == length)
            return payload;
    }
    // Reached when 4000 letters do not hit the length exactly, as for any length that is not 2 mod
    // 4.
    throw std::logic_error("no payload encodes to that length");
}

// A stored text is "z:" and whole base64 quanta, so its length is 2 mod 4.
std::size_t last_chunk_of(std::size_t chunks) {
    // Picks a size near 400 that keeps the total at 2 mod 4. Two chunks: 950 % 4 = 2, so the last
    // has 400 and the total is 1350. Three chunks: 1900 % 4 = 0, so the last has 402 and the total
    // is 2302.
    return 402 - (storage::MARKER_CHUNK_SIZE * (chunks - 1)) % 4;
}

Json payload_of_chunks(std::size_t chunks) {
    return payload_encoding_to(storage::MARKER_CHUNK_SIZE * (chunks - 1) + last_chunk_of(chunks));
}

} // namespace

// A record longer than one comment: its pieces under a revision, a listing
// that sees them kept, then the primary naming them; the piece before stays
// until the next write.
TEST_F(MarkerStoreTest, ALongRecordIsWrittenWholeUnderARevision) {
    const Json record = payload_of_chunks(3);
    // Discards the commands recorded so far.
    sent();
    write_state(record);
    // The order protects the old record: the primary is written last, after the second listing has
    // shown the pieces in place, so a write that stops earlier leaves the primary as it was.
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_CreateMemoryLocation",
                                        "CId_CreateMemoryLocation", "CId_CreateMemoryLocation",
                                        "CId_GetMemoryLocations", "CId_CreateMemoryLocation"}));
    // Pieces take 999, 998 and 997 and the primary the next free number, 996. In rising number the
    // primary therefore comes first and piece 1 last.
    const auto written = program_markers();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].name, "_VRD_STATE");
    EXPECT_EQ(written[0].number, 996);
    EXPECT_EQ(written[1].name, "_VRD_r1_3");
    EXPECT_EQ(written[2].name, "_VRD_r1_2");
    EXPECT_EQ(written[3].name, "_VRD_r1_1");
    EXPECT_EQ(written[3].number, 999);
    const std::string text = storage::encode_marker_payload(record);
    EXPECT_EQ(written[3].comments, text.substr(0, 950));
    // Eight hex digits and the terminator need 9 of the 16 bytes. The checksum covers the whole
    // text before it is cut, so it spans all three pieces.
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%08lx",
                  crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uInt>(text.size())));
    // Revision 1, 3 pieces, then the length and checksum of the joined text: for this record the
    // comment begins r:1.3.2302.
    EXPECT_EQ(written[0].comments,
              "r:1.3." + std::to_string(text.size()) + "." + checksum + ";");

    // The marker body, as Pro Tools lists it back.
    const auto primary = marker("_VRD_STATE").value();
    EXPECT_EQ(primary.time_properties, "TP_None");
    EXPECT_EQ(primary.reference, "MLR_Absolute");
    EXPECT_EQ(primary.location, "MLC_MainRuler");
    EXPECT_EQ(primary.color_index, 5);
    EXPECT_TRUE(primary.general.zoom_settings);
    EXPECT_FALSE(primary.general.track_heights);

    EXPECT_EQ(read_state(), record);
    // Primary and pieces must come out of one listing; a second request while reading would fail
    // here.
    EXPECT_EQ(sent_names(), std::vector<std::string>{"CId_GetMemoryLocations"});

    // A rewrite makes the next revision, named with the one before it; what
    // the primary before the rewrite named stays one write longer (should
    // Pro Tools have answered the edit without making it), then goes in
    // one clear.
    write_state(payload_of_chunks(3));
    // Three pieces of revision 1, three of revision 2 and one primary. The primary is edited in
    // place, so it keeps its number.
    EXPECT_EQ(program_markers().size(), 7u);
    EXPECT_EQ(sent_names().back(), "CId_EditMemoryLocation");
    write_state(payload_of_chunks(3));
    // Revision 1 is still there: the primary this write replaced had named it as the revision
    // before, so 3 * 3 pieces and the primary make 10.
    EXPECT_EQ(program_markers().size(), 10u);
    sent();
    // The fourth write is the first with something to remove. It adds three pieces and clears the
    // three of revision 1, so the count stays at 10. The clear comes after the edit, when the new
    // primary no longer names them.
    write_state(record);
    EXPECT_EQ(sent_names(),
              (std::vector<std::string>{"CId_GetMemoryLocations", "CId_CreateMemoryLocation",
                                        "CId_CreateMemoryLocation", "CId_CreateMemoryLocation",
                                        "CId_GetMemoryLocations", "CId_EditMemoryLocation",
                                        "CId_ClearMemoryLocation"}));
    EXPECT_EQ(program_markers().size(), 10u);
    EXPECT_EQ(read_state(), record);

    clear_state();
    // Three commands, because the read_state above sent a listing too; the clear itself is a
    // listing and one command that carries all 10 numbers.
    const auto cleared = sent();
    ASSERT_EQ(cleared.size(), 3u);
    EXPECT_EQ(cleared[2].command, "CId_ClearMemoryLocation");
    EXPECT_EQ(cleared[2].body.at("location_list").size(), 10u);
    EXPECT_TRUE(program_markers().empty());
    EXPECT_EQ(read_state(), std::nullopt);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(MarkerStoreTest, PreferenceStoreKeepsItsOwnMarkers) {
    // Short enough to fit in the primary, so the later write_pref replaces a record in two pieces
    // with one in none.
    const Json pref{{"sessions", {{"Reel 1", {{"pages", {"Dx"}}}}}}, {"pad", std::string(40, 'x')}};
    write_state(payload_of_chunks(2));
    write_pref(payload_of_chunks(2));
    std::vector<std::string> names;
    for (const auto& m : program_markers())
        names.push_back(m.name);
    // The state store was written first and holds 999 to 997; the preferences follow at 996 to 994
    // and so come first in rising number. Each store has its own piece names, so both can be at
    // revision 1.
    EXPECT_EQ(names, (std::vector<std::string>{"_VRD_PREF", "_VRD_PREF_r1_2", "_VRD_PREF_r1_1",
                                               "_VRD_STATE", "_VRD_r1_2", "_VRD_r1_1"}));

    write_pref(pref);
    EXPECT_EQ(read_pref(), pref);
    // Rewriting the preferences must leave the state record's pieces alone.
    EXPECT_EQ(read_state(), payload_of_chunks(2));
}

// The edge cases of the store: what is in the session before, what the
// program does, what the host receives and what the session holds after.
TEST_F(MarkerStoreTest, EdgeCases) {
    // One row of the table. The commands must match exactly and in order, and after lists the
    // program's markers in rising number. last_chunk is checked only when set. An empty warning
    // means that the case may add no warning at all.
    struct Case {
        const char* what;
        std::vector<Marker> before;
        std::function<void()> action;
        // Each command with its number, or the numbers it clears.
        std::vector<std::pair<std::string, Json>> commands;
        std::vector<std::pair<std::string, int>> after; // program markers: name, number
        std::optional<std::size_t> last_chunk = {};     // size of the highest chunk written
        QString warning = {};
    };
    // 950 is the largest text that fits one comment. 954 is the next length a stored text can
    // have, because base64 grows in steps of four, and it leaves 4 characters for the second
    // piece.
    const Json exactly_950 = payload_encoding_to(950);
    const Json just_over = payload_encoding_to(954);
    const Json three = payload_of_chunks(3);
    const Json one = payload_of_chunks(1);
    const std::string three_text = storage::encode_marker_payload(three);
    const auto three_chunks = storage::split_into_chunks(three_text);
    std::vector<Marker> full;
    // Takes every number from 1 to 999 with names that are not the program's, so program_markers
    // stays empty in the cases that use it.
    for (int n = 1; n <= 999; ++n)
        full.push_back({n, "m" + std::to_string(n), ""});

    // A record that fits the primary costs one listing and one write; a revision adds its pieces
    // and a second listing. Where old _VRD_2 or _VRD_3 pieces are in the session, even a record of
    // 402 characters goes through a revision. The actions capture the records above by reference,
    // so they must run inside this test.
    const Case cases[] = {
        {"950 characters fit the primary",
         {},
         [&] { write_state(exactly_950); },
         {{"CId_GetMemoryLocations", nullptr}, {"CId_CreateMemoryLocation", 999}},
         {{"_VRD_STATE", 999}},
         950},
        {"954 characters spill into a second marker",
         {},
         [&] { write_state(just_over); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 999},
          {"CId_CreateMemoryLocation", 998},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 997}},
         {{"_VRD_STATE", 997}, {"_VRD_r1_2", 998}, {"_VRD_r1_1", 999}},
         4},
        {"954 characters of preferences spill into a second marker",
         {},
         [&] { write_pref(just_over); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 999},
          {"CId_CreateMemoryLocation", 998},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 997}},
         {{"_VRD_PREF", 997}, {"_VRD_PREF_r1_2", 998}, {"_VRD_PREF_r1_1", 999}},
         4},
        {"an earlier version's three chunks rewritten as one",
         {{997, "_VRD_3", three_chunks[2]},
          {998, "_VRD_2", three_chunks[1]},
          {999, "_VRD_STATE", three_chunks[0]}},
         [&] { write_state(one); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 996},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_EditMemoryLocation", 999}},
         // The earlier record's pieces stay until the write after this one.
         {{"_VRD_r1_1", 996}, {"_VRD_3", 997}, {"_VRD_2", 998}, {"_VRD_STATE", 999}},
         402},
        {"999 and 998 taken",
         {{998, "Bridge", ""}, {999, "Coda", ""}},
         [&] { write_state(payload_of_chunks(2)); },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 997},
          {"CId_CreateMemoryLocation", 996},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 995}},
         {{"_VRD_STATE", 995}, {"_VRD_r1_2", 996}, {"_VRD_r1_1", 997}},
         last_chunk_of(2)},
        {"no free number",
         full,
         [&] { write_state(one); },
         {{"CId_GetMemoryLocations", nullptr}},
         {},
         std::nullopt,
         "Could not write session state marker: no free memory location number"},
        {"no free number for a single marker",
         full,
         [&] {
             // The result is checked inside the action, as the table compares only commands,
             // markers and warnings.
             EXPECT_EQ(upsert("_VRD_HEIGHTS", Json{{"track_heights", true}}, 5), std::nullopt);
         },
         {{"CId_GetMemoryLocations", nullptr}},
         {},
         std::nullopt,
         "Could not write '_VRD_HEIGHTS' marker: no free memory location number"},
        {"continuations without a primary are cleared",
         {{500, "_VRD_2", "abc"}, {600, "_VRD_3", "def"}},
         [&] {
             // Pieces alone are not a record, so the read finds nothing and gives no warning, yet
             // the clear still removes them. Each call sends its own listing.
             EXPECT_EQ(read_state(), std::nullopt);
             clear_state();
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
         [&] {
             // The piece goes to 999 and the primary to 998. No primary named the stale 904, so
             // this same write clears it, unlike the earlier version's pieces above, which stay
             // one write longer. _VRD_PREF_2 shows that a number at the end of a name does not
             // make it a piece of the state store.
             write_state(one);
             clear_state();
         },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 999},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_CreateMemoryLocation", 998},
          {"CId_ClearMemoryLocation", {904}},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_ClearMemoryLocation", {998, 999}}},
         {{"_VRD_HEIGHTS", 900}, {"_VRD_PANIC", 901}, {"_VRD_PREF", 902}, {"_VRD_PREF_2", 903}}},
        {"of two primaries the last listed is rewritten",
         {{50, "_VRD_STATE", "{\"old\": 1}"}, {60, "_VRD_STATE", "{\"new\": 1}"}},
         [&] {
             // Reading and writing must agree on which primary counts, here 60. If the write went
             // to 50, the next read would still return the old record.
             EXPECT_EQ(read_state(), Json({{"new", 1}}));
             write_state(one);
             EXPECT_EQ(read_state(), one);
             EXPECT_EQ(marker_at(50).comments, "{\"old\": 1}");
         },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_GetMemoryLocations", nullptr},
          {"CId_EditMemoryLocation", 60},
          {"CId_GetMemoryLocations", nullptr}},
         {{"_VRD_STATE", 50}, {"_VRD_STATE", 60}}},
        {"a clear removes both primaries",
         {{50, "_VRD_STATE", "{\"old\": 1}"}, {60, "_VRD_STATE", "{\"new\": 1}"}},
         [&] {
             // Both have to go: if one were left, the next read would bring its old record back.
             clear_state();
             EXPECT_EQ(read_state(), std::nullopt);
         },
         {{"CId_GetMemoryLocations", nullptr},
          {"CId_ClearMemoryLocation", {50, 60}},
          {"CId_GetMemoryLocations", nullptr}},
         {}},
        {"plain JSON and empty primaries",
         {{70, "_VRD_STATE", "{\"vl_visible\": [\"A\"]}"}, {71, "_VRD_PREF", ""}},
         [&] {
             EXPECT_EQ(read_state(), Json({{"vl_visible", {"A"}}}));
             // An empty comment is a record without entries, not a missing one, so the result
             // holds an empty object.
             EXPECT_EQ(read_pref(), Json::object());
         },
         {{"CId_GetMemoryLocations", nullptr}, {"CId_GetMemoryLocations", nullptr}},
         {{"_VRD_STATE", 70}, {"_VRD_PREF", 71}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one host, so each starts from an empty session.
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        for (const auto& m : c.before)
            place(m.number, m.name, m.comments);
        sent();
        // warnings keeps growing from case to case, so a case that expects none compares the count
        // and not emptiness.
        const qsizetype warnings_before = warnings.size();

        c.action();

        std::vector<std::pair<std::string, Json>> commands;
        // Reduces each command to what the table states: the number it creates or edits, the list
        // of numbers it clears, or null for a listing, which has neither.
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
            // A primary that only names its pieces starts with r: and is left out; one that holds
            // the record itself counts, as in the case of 950 characters.
            std::vector<Marker> pieces;
            for (const auto& m : program_markers())
                if (!m.comments.starts_with("r:"))
                    pieces.push_back(m);
            // min_element on an empty list would return end, which must not be dereferenced.
            ASSERT_FALSE(pieces.empty());
            // The highest chunk has the lowest number; its size tells the cut.
            EXPECT_EQ(std::min_element(
                          pieces.begin(), pieces.end(),
                          [](const Marker& a, const Marker& b) { return a.number < b.number; })
                          ->comments.size(),
                      *c.last_chunk);
        }
        if (c.warning.isEmpty())
            EXPECT_EQ(warnings.size(), warnings_before) << warnings.join("\n").toStdString();
        else
            EXPECT_TRUE(warned(c.warning)) << warnings.join("\n").toStdString();
    }
}

TEST_F(MarkerStoreTest, ReadsRecordsThatPythonWroteIntoTheSession) {
    // The flag picks the store to read: true for the state, false for the preferences.
    const std::pair<const char*, bool> cases[] = {
        {"state_v3_chunked.json", true},  {"pref_chunked.json", false},
        {"state_line_breaks.json", true}, {"state_v1_plain.json", true},
        {"state_v2_plain.json", true},
    };
    for (const auto& [file, state] : cases) {
        SCOPED_TRACE(file);
        const auto fixture = storagetest::load_fixture(VR_STORAGE_FIXTURES, file);
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        // The first marker goes to 110, the next to 120 and so on. Rising numbers keep the
        // fixture's order in the listing, which decides between markers of the same name.
        int number = 100;
        for (const auto& [name, comments] : fixture.markers)
            place(number += 10, name, comments);
        EXPECT_EQ(state ? read_state() : read_pref(), fixture.payload);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(MarkerStoreTest, AFailedWriteStopsAtOnceAndTheNextWriteRepairsTheStore) {
    write_state(payload_of_chunks(2));
    // Affects the next edit only. The first write created its primary, so the edit that fails is
    // the last step of the second write, after its pieces have been created.
    host.add_fault("CId_EditMemoryLocation", standin::FaultMode::Error, 1);
    write_state(payload_of_chunks(3));
    EXPECT_TRUE(warned("Could not write session state marker: "));
    // The primary still names the record before; the new pieces wait unread.
    EXPECT_EQ(read_state(), payload_of_chunks(2));
    // Two pieces and the primary from the first write, plus the three pieces of the write that
    // failed.
    EXPECT_EQ(program_markers().size(), 6u);

    // The next writes leave the record alone in its primary.
    const Json record{{"version", 3}, {"baseline_visible", {"A"}}};
    write_state(record);
    EXPECT_EQ(read_state(), record);
    // A second write is made because one write may leave earlier pieces behind; after two, the
    // primary must be all that remains.
    write_state(record);
    EXPECT_EQ(program_markers().size(), 1u);

    // A clear that fails must come back as a warning; an exception would end the test here.
    host.add_fault("CId_ClearMemoryLocation", standin::FaultMode::Error, 1);
    clear_state();
    EXPECT_TRUE(warned("Could not clear session state marker: "));
}

TEST_F(MarkerStoreTest, UpsertEditsByNameOrCreatesAtTheHighestFreeNumber) {
    place(999, "Coda");
    EXPECT_EQ(upsert("_VRD_TEST", Json{{"track_heights", true}}, 5), 998);
    sent();
    // The listing goes by number, not by age: 40 is placed later, but 998 is listed last and is
    // the one edited. This also shows that place adds no command, as exactly two are counted
    // below.
    place(40, "_VRD_TEST");
    // Of two with the name, the last listed is overwritten.
    EXPECT_EQ(upsert("_VRD_TEST", Json{{"track_visibility", true}}, 2, "note"), 998);
    const auto edited = sent();
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[1].command, "CId_EditMemoryLocation");
    // The edit sends the complete marker, so the flags, color and comment of the call replace the
    // earlier ones instead of being merged with them.
    EXPECT_EQ(edited[1].body,
              storage::marker_body(998, "_VRD_TEST", Json{{"track_visibility", true}}, "note", 2));
    EXPECT_EQ(marker_at(998).comments, "note");
    EXPECT_EQ(marker_at(40).comments, "");

    // Without a listing, upsert cannot tell whether the name exists, so it gives up with a warning
    // and returns no number.
    host.add_fault("CId_GetMemoryLocations", standin::FaultMode::Error, 1);
    EXPECT_EQ(upsert("_VRD_TEST", Json::object(), 5), std::nullopt);
    EXPECT_TRUE(warned("Could not write '_VRD_TEST' marker: "));
}

TEST_F(MarkerStoreTest, StateRecordSurvivesARestartOfTheProgram) {
    const QStringList listed = listed_tracks();
    // The layers below use listed[0] and listed[2], and the baseline needs tracks with either
    // value.
    ASSERT_GE(listed.size(), 4);
    storage::VisibilityBaseline baseline;
    // Every second track gets true, so a record that lost the flags or gave all tracks the same
    // one would fail below.
    for (int i = 0; i < listed.size(); ++i)
        baseline.insert(listed[i], i % 2 == 1);
    storage::LayerState layers;
    layers.currently_focused = true;
    layers.focus_content = QSet<QString>{listed[0], listed[2]};
    layers.page_flip_active = true;
    layers.page_flip_idx = 5;
    layers.heights_marker_number = 999;
    const Json record = storage::build_state_record(baseline, layers);
    write_state(record);

    // Another program, another connection, reads it back.
    ptlink::PTSLClient later(host.address());
    later.connect();
    const auto read = storage::read_chunked(later, storage::STATE_STORE, warn);
    EXPECT_EQ(read, record);
    const auto restored = storage::baseline_from_record(read, listed);
    ASSERT_TRUE(restored);
    // The record keeps the tracks sorted, not in their captured order.
    EXPECT_EQ(restored->size(), baseline.size());
    // Compared by name, because the two baselines may hold the tracks in different orders.
    for (const auto& name : baseline.names())
        EXPECT_EQ(restored->hidden(name), baseline.hidden(name)) << name.toStdString();
    EXPECT_EQ(storage::layers_from_record(*read), layers);
}

TEST_F(MarkerStoreTest, EarlierRecordsRebuildTheBaselineOverTheListedTracks) {
    const QStringList listed = listed_tracks();
    // The names each fixture records as visible. The session does not list them, so they are
    // expected after its own tracks.
    const std::pair<const char*, QStringList> cases[] = {
        {"state_v1_plain.json", {"Dialogue é", "Music"}},
        {"state_v2_plain.json", {"Dialogue é"}},
    };
    for (const auto& [file, visible] : cases) {
        SCOPED_TRACE(file);
        host.with_session([](standin::Session& s) { s.memory_locations.clear(); });
        // The loop binds to a member of the temporary Fixture, which keeps the whole fixture alive
        // until the loop ends. Every marker is placed at 900, which suits these records because
        // each is held in a single marker.
        for (const auto& [name, comments] :
             storagetest::load_fixture(VR_STORAGE_FIXTURES, file).markers)
            place(900, name, comments);
        const auto record = read_state();
        const auto baseline = storage::baseline_from_record(record, listed);
        ASSERT_TRUE(baseline);
        // Every listed track, then the recorded visible ones it lacks.
        EXPECT_EQ(baseline->names(), listed + visible);
        // These records name only visible tracks, so a listed track they do not mention counts as
        // hidden.
        for (const auto& name : baseline->names())
            EXPECT_EQ(baseline->hidden(name), !visible.contains(name)) << name.toStdString();
        EXPECT_TRUE(storage::layers_from_record(*record).currently_focused);
    }
    // A record without baseline entries gives no baseline at all, not one that marks every listed
    // track as hidden.
    EXPECT_FALSE(storage::baseline_from_record(Json{{"version", 3}}, listed));
}
