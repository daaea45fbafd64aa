// Session preferences through the engine alone: what lands in the session's
// `_VRD_PREF` markers and in veilo_prefs.json, and what the next start or
// the next session makes of them.
#include "engine_fixture.h"
#include "storage/marker_codec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string_view>

using namespace enginetest;
using engine::TrackRule;
using ptlink::Json;

namespace {

// Longer than the debounce of a save.

// Puts a record into a session's preference markers as an earlier run would
// have written it.
void put_pref_record(standin::Session& s, const Json& record) {
    // Encodes the record and spreads the text over as many markers as it needs. Numbers are handed
    // out from 999 downwards and skip those in use, so markers already in the session are kept.
    const auto chunks = storage::split_into_chunks(storage::encode_marker_payload(record));
    int number = 999;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        standin::MemoryLocation m;
        // The number is not lowered after a marker is stored. The next round finds it taken and
        // moves on from there, so two chunks get 999 and 998 in an otherwise empty session.
        while (s.memory_locations.contains(number))
            --number;
        m.number = number;
        // The first chunk has the bare name and the others count from 2: k = 1 gives _VRD_PREF_2.
        // pref_store_text() relies on these suffixes for the order.
        m.name = k == 0 ? "_VRD_PREF" : "_VRD_PREF_" + std::to_string(k + 1);
        m.comments = chunks[k];
        s.memory_locations[number] = m;
    }
}

// Binary mode keeps each byte as stored, which the exact comparisons below need. A file that
// cannot be opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    // Some tests delete the whole data directory first, so the parent must be made again. The
    // stream is a temporary and closes at the end of its statement, so the text can be read back
    // as soon as this returns.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// What Python prints for `script` run on `file`.
QString python(const QString& script, const QString& file) {
    // The file's path reaches the script as sys.argv[1], so it needs no quoting inside the script.
    QProcess p;
    p.start(QStringLiteral(VR_PYTHON3), {QStringLiteral("-c"), script, file});
    // These are EXPECT and not ASSERT because ASSERT needs a function returning void. After a
    // failure the caller still gets whatever was printed, and the script's error text is in the
    // failure message.
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Fixture that looks at both stores from outside the engine: the markers through the host's
// session, and the preferences file from disk. A test changes state through the engine, saves or
// restarts, and compares the two copies with the text it expects.
class Prefs : public EngineTest {
protected:
    // The encoded text of the preference store in the open session, joined
    // as a reader of the session would.
    std::optional<std::string> pref_store_text() const {
        // Chunks can turn up in any order, so the numbered ones are collected by number first. The
        // integer key puts chunk 10 after chunk 9, where sorting by name would put it before chunk
        // 2.
        std::optional<std::string> primary;
        std::map<int, std::string> rest;
        const standin::Session session = host.session().value();
        for (const auto& [number, m] : session.memory_locations) {
            // The first chunk is matched by its whole name. The others share a prefix of ten
            // characters, and the digits after it are the chunk's number.
            if (m.name == "_VRD_PREF")
                primary = m.comments;
            else if (m.name.starts_with("_VRD_PREF_"))
                rest[std::stoi(m.name.substr(10))] = m.comments;
        }
        // Without the first chunk there is no record, even if numbered chunks are left over.
        if (!primary)
            return std::nullopt;
        for (const auto& [n, text] : rest)
            *primary += text;
        return primary;
    }
    // Both copies, without the revision that tells the newer one (and the
    // file's note of the session's path): what the user set.
    std::optional<Json> pref_record() const {
        const auto text = pref_store_text();
        if (!text)
            return std::nullopt;
        // Callers compare the dump of this, so the order of keys counts as well as their values.
        Json record = storage::decode_marker_text(*text);
        record.erase("revision");
        return record;
    }
    // Parses the file as it is on disk, so a test must have made the file, by a save or by hand,
    // before it calls this.
    Json prefs_file_json() const {
        Json file = Json::parse(read_text(prefs_file()));
        if (file.contains("sessions"))
            for (auto& [name, entry] : file["sessions"].items()) {
                entry.erase("revision");
                entry.erase("session_path");
            }
        return file;
    }

    // The program quits and starts again on the same session.
    void restart() {
        // The old engine goes first, so that two never run on the same session and data directory.
        // The reporter is cleared after that, so what the old one said while closing is not taken
        // for a message of the new start.
        engine.reset();
        reporter = {};
        // Same host, directories and reporter as before, so whatever the new engine knows of the
        // last run has come from the markers or the file.
        engine = std::make_unique<engine::Engine>(engine::Engine::Environment{
            host.address(), temp.path().toStdString(), data_dir(), reporter, busy, keys});
        engine->start();
        // A failed ASSERT leaves this helper alone; the calling test goes on and shows further
        // failures of its own.
        ASSERT_TRUE(engine->link().connected());
    }

    TrackRule rule(const char* track) { return engine->tracks().rule(QString::fromUtf8(track)); }
    // Tells how often a text was reported, where said() tells only whether it was. The tests for a
    // single save need the count.
    int reports_containing(const QString& part) const {
        int n = 0;
        for (const Report& r : reporter.reports)
            n += r.text.contains(part);
        return n;
    }
};

// Both stores write each rule as its own text and read it back from that
// text alone: any other text, even in another case, names no rule.
TEST(StoredRule, EachRuleHasOneText) {
    struct Case {
        TrackRule rule;
        std::string_view text;
    };
    for (const Case& c :
         {Case{TrackRule::Normal, "normal"}, Case{TrackRule::NeverHide, "never_hide"},
          Case{TrackRule::AlwaysHide, "always_hide"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine::rule_text(c.rule), c.text);
        EXPECT_EQ(engine::rule_from_text(c.text), c.rule);
    }
    // Near misses: other capitals, a space for the underscore, a space at the end, nothing at all.
    // They give no rule instead of Normal, because a stored normal overrides a track's type
    // default while an unknown text must not.
    for (const std::string_view text :
         {"Normal", "", "hidden", "NEVER_HIDE", "always hide", "normal "})
        EXPECT_EQ(engine::rule_from_text(text), std::nullopt) << text;
}

// Every state the user can leave gives the record its keys in one order;
// the file's entry holds the same minus the version and the trim, which is
// global there.
TEST_F(Prefs, RecordAndFileEntryFollowTheState) {
    struct Case {
        const char* what;
        std::map<QString, TrackRule> rules; // others at their type's default
        QString trim;
        QString guide;
        QStringList pages;
        QHash<QString, QSet<QString>> track_pages;
        std::string record;
    };
    // Only the trim set: a whole number keeps its sign, anything else is 2.
    const auto trim_only = [](const char* what, const char* trim, int saved) {
        // All trim rows expect the same remaining record. Verb is in it because a rule other than
        // normal is written even when it is the type's default; the tracks at normal by default
        // are left out.
        return Case{what,
                    {},
                    trim,
                    "",
                    {},
                    {},
                    R"({"version":1,"crossfade_trim_frames":)" + std::to_string(saved) +
                        R"(,"track_prefs":{"Verb":"never_hide"}})"};
    };
    // The rows run one after another on a single engine. The last one follows rows that set a
    // guide and pages, and so checks that clearing them removes the keys from the record instead
    // of leaving empty values.
    const Case cases[] = {
        trim_only("defaults", "2", 2),
        {"rules in track-list order, an Aux set to normal kept",
         {{"Temp", TrackRule::AlwaysHide},
          {"Dialog", TrackRule::NeverHide},
          {"Verb", TrackRule::Normal}},
         "2",
         "",
         {},
         {},
         R"({"version":1,"crossfade_trim_frames":2,)"
         R"("track_prefs":{"Dialog":"never_hide","Verb":"normal","Temp":"always_hide"}})"},
        trim_only("a negative whole trim with white space and a sign kept", " -3 ", -3),
        trim_only("a plus sign", "+7", 7),
        trim_only("a fraction is 2", "1.5", 2),
        trim_only("letters are 2", "ten", 2),
        trim_only("nothing is 2", "", 2),
        {"scene guide",
         {},
         "4",
         "Music",
         {},
         {},
         R"({"version":1,"crossfade_trim_frames":4,"track_prefs":{"Verb":"never_hide"},)"
         R"("scene_guide_track":"Music"})"},
        {"pages with assignments sorted, empty sets left out",
         {},
         "2",
         "FX",
         {"Strings", "Brass"},
         {{"Music", {"Strings", "Brass"}}, {"FX", {}}, {"Dialog", {"Brass"}}},
         R"({"version":1,"crossfade_trim_frames":2,"track_prefs":{"Verb":"never_hide"},)"
         R"("scene_guide_track":"FX","pages":["Strings","Brass"],"track_pages":{"Dialog":["Brass"],)"
         R"("Music":["Brass","Strings"]}})"},
        {"guide and pages cleared again",
         {},
         "2",
         "",
         {},
         {},
         R"({"version":1,"crossfade_trim_frames":2,"track_prefs":{"Verb":"never_hide"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& tracks = engine->tracks();
        // Every track gets a rule in each row, its type's default where the row names none.
        // Otherwise a rule from the row before would linger and end up in this row's record.
        for (int i = 0; i < tracks.size(); ++i) {
            const auto& t = tracks.at(i);
            const auto it = c.rules.find(t.name);
            tracks.set_rule(t.name,
                            it != c.rules.end() ? it->second : engine::type_default(t.type));
        }
        engine->veilo().set_trim_frames(c.trim);
        tracks.set_scene_guide(c.guide);
        tracks.set_pages(c.pages, c.track_pages);
        // Saves directly instead of waiting for the debounce, so both stores can be read on the
        // next lines.
        engine->prefs().save_current_session_prefs();

        // Parsing and dumping the expected text drops its layout but keeps the order of its keys,
        // so the comparison is strict about order and not about spacing.
        const Json record = Json::parse(c.record);
        ASSERT_TRUE(pref_record());
        EXPECT_EQ(pref_record()->dump(), record.dump());

        // The file's entry is derived from the expected record. The version is not stored there,
        // and the trim is checked under global.
        Json entry = record;
        entry.erase("version");
        entry.erase("crossfade_trim_frames");
        const Json file = prefs_file_json();
        EXPECT_EQ(file.at("sessions").at("Cue 12").dump(), entry.dump());
        EXPECT_EQ(file.at("global").at("crossfade_trim_frames"), record["crossfade_trim_frames"]);
        EXPECT_TRUE(reporter.said(QStringLiteral("Saved prefs for 'Cue 12': %1 track(s)")
                                      .arg(record["track_prefs"].size())));
    }
}

// The markers win whole; the file is the fallback for a session without
// them, with its global trim; a session in neither starts at the defaults.
TEST_F(Prefs, MarkersWinWholeOverTheFile) {
    // The file and the marker record below share no value: other tracks, other trims, and a guide
    // and pages in the file alone. Any mixing of the two would therefore show in the results.
    write_text(prefs_file(), R"({
      "sessions": {"Cue 12": {"track_prefs": {"Temp": "always_hide"},
                              "scene_guide_track": "FX", "pages": ["P"],
                              "track_pages": {"Dialog": ["P"]}}},
      "global": {"crossfade_trim_frames": 9}})");
    const Json in_markers = Json::parse(
        R"({"version":1,"crossfade_trim_frames":4,"track_prefs":{"Music":"always_hide"}})");

    struct Case {
        const char* what;
        bool markers;
        const char* session;
        TrackRule music;
        TrackRule temp;
        const char* trim;
        const char* guide;
        QStringList pages;
        const char* said;
    };
    // With markers, the guide and pages stay empty although the file has both. With the file, its
    // global trim of 9 comes along. A session in neither gets trim 2, although the file's global
    // value is still 9.
    const Case cases[] = {
        {"markers",
         true,
         "Cue 12",
         TrackRule::AlwaysHide,
         TrackRule::Normal,
         "4",
         "",
         {},
         "Loaded prefs for 'Cue 12': 1 track(s) restored"},
        {"file",
         false,
         "Cue 12",
         TrackRule::Normal,
         TrackRule::AlwaysHide,
         "9",
         "FX",
         {"P"},
         "Loaded prefs for 'Cue 12': 1 track(s) restored"},
        {"neither",
         false,
         "Cue 99",
         TrackRule::Normal,
         TrackRule::Normal,
         "2",
         "",
         {},
         "No saved prefs for 'Cue 99' — using defaults"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh session for each row, so no marker is carried over from the row before.
        standin::Session s = cue_session(c.session);
        if (c.markers)
            put_pref_record(s, in_markers);
        host.open_session(s);
        restart();
        EXPECT_EQ(rule("Music"), c.music);
        EXPECT_EQ(rule("Temp"), c.temp);
        // Neither store names Verb in any row, so it must come out at the default of its type.
        EXPECT_EQ(rule("Verb"), TrackRule::NeverHide);
        EXPECT_EQ(engine->veilo().trim_frames(), c.trim);
        EXPECT_EQ(engine->tracks().scene_guide(), c.guide);
        EXPECT_EQ(engine->tracks().pages(), c.pages);
        EXPECT_TRUE(reporter.said(QString::fromUtf8(c.said)));
        EXPECT_FALSE(engine->prefs().pref_save_timer().isActive()) << "applying is no edit";
        EXPECT_EQ(reporter.said("Saved prefs"), false);
    }
}

// A folder or aux set back to normal stays normal through a restart, from
// the markers and from the file; a record of earlier runs, which names only
// rules other than normal, still gives such a track its type's default.
TEST_F(Prefs, ATrackSetToNormalAgainstItsTypeComesBackNormal) {
    // The folder is appended after the session's own tracks, which is why DX comes last in the
    // stored text.
    standin::Session s = cue_session();
    standin::Track folder;
    folder.name = "DX";
    folder.type = "TT_BasicFolder";
    s.tracks.push_back(folder);
    host.open_session(s);
    // Starts the engine again with the folder in the session, so that its track list has DX before
    // a rule is set on it.
    restart();
    engine->tracks().set_rule("Verb", TrackRule::Normal);
    engine->tracks().set_rule("DX", TrackRule::Normal);
    engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
    engine->prefs().save_current_session_prefs();
    // Verb and DX are written as normal because that differs from their types' default. Dialog,
    // Music and FX are normal by default and are left out.
    const std::string stored = R"({"Verb":"normal","Temp":"always_hide","DX":"normal"})";
    EXPECT_EQ(pref_record()->at("track_prefs").dump(), stored);
    EXPECT_EQ(prefs_file_json().at("sessions").at("Cue 12").at("track_prefs").dump(), stored);

    struct Source {
        const char* what;
        std::function<void(standin::Session&)> prepare;
        TrackRule aux;
        TrackRule folder;
    };
    // The rows build on each other: the first reads the markers the save has written, the second
    // takes them away so that the file must serve, and the third puts in a record that names Temp
    // alone.
    const Source sources[] = {
        {"markers", [](standin::Session&) {}, TrackRule::Normal, TrackRule::Normal},
        {"file",
         [](standin::Session& session) {
             // The prefix also matches the numbered chunks, so no part of the record is left
             // behind.
             std::erase_if(session.memory_locations,
                           [](const auto& m) { return m.second.name.starts_with("_VRD_PREF"); });
         },
         TrackRule::Normal, TrackRule::Normal},
        {"a record of earlier runs",
         [](standin::Session& session) {
             put_pref_record(session, Json::parse(R"({"version":1,"crossfade_trim_frames":2,)"
                                                  R"("track_prefs":{"Temp":"always_hide"}})"));
         },
         TrackRule::NeverHide, TrackRule::NeverHide},
    };
    for (const Source& from : sources) {
        SCOPED_TRACE(from.what);
        host.with_session(from.prepare);
        restart();
        // In the third row Verb and DX go back to NeverHide: a record that does not mention a
        // track says nothing of its rule.
        EXPECT_EQ(rule("Verb"), from.aux);
        EXPECT_EQ(rule("DX"), from.folder);
        EXPECT_EQ(rule("Temp"), TrackRule::AlwaysHide);
    }
}

// At a switch Pro Tools already shows the next session: the one left gets
// its latest state in the file, and the next one's markers stay its own.
// Opened again, the first takes the file's newer copy into its markers.
TEST_F(Prefs, ASwitchLeavesEachSessionItsOwn) {
    // Copied before the first save, so this session holds no preference markers. When it is opened
    // again below, its rules can come from the file alone.
    const standin::Session a = host.session().value();
    engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
    engine->prefs().save_current_session_prefs();
    // This edit has just started the save timer and is in neither store yet. The switch has to
    // store it under the session being left.
    engine->tracks().set_rule("Dialog", TrackRule::AlwaysHide); // still pending at the switch

    const Json b_record = Json::parse(
        R"({"version":1,"crossfade_trim_frames":5,"track_prefs":{"FX":"always_hide"}})");
    standin::Session b = cue_session("Cue 13");
    put_pref_record(b, b_record);
    // The host shows Cue 13 before the engine has noticed. A save of the old state to the markers
    // now would land in the wrong session, which is what the check of Cue 13's record below guards
    // against.
    host.open_session(b);
    engine->link().check_session_name();
    // The pending save went with the old session; none is left for the new one.
    EXPECT_FALSE(engine->prefs().pref_save_timer().isActive());

    EXPECT_EQ(engine->link().current_session_name(), "Cue 13");
    // Equal to the record put in by hand, so nothing of Cue 12 was written into these markers.
    EXPECT_EQ(pref_record()->dump(), b_record.dump());
    EXPECT_EQ(rule("FX"), TrackRule::AlwaysHide);
    EXPECT_EQ(rule("Temp"), TrackRule::Normal);
    EXPECT_EQ(rule("Dialog"), TrackRule::Normal);
    EXPECT_EQ(engine->veilo().trim_frames(), "5");
    // Dialog was still pending at the switch and is here next to Temp, which had been saved
    // before.
    EXPECT_EQ(prefs_file_json().at("sessions").at("Cue 12").at("track_prefs").dump(),
              R"({"Dialog":"always_hide","Verb":"never_hide","Temp":"always_hide"})");
    // Loading a session is no edit, so Cue 13 gets no entry in the file merely by being opened.
    EXPECT_FALSE(prefs_file_json().at("sessions").contains("Cue 13"));

    host.open_session(a);
    engine->link().check_session_name();
    EXPECT_EQ(rule("Dialog"), TrackRule::AlwaysHide);
    // Fires the timer's signal by hand, so the test need not wait for its interval. With a direct
    // connection the handlers run before this returns, and after that the markers must hold the
    // file's rules.
    QMetaObject::invokeMethod(&engine->link().session_name_timer(), "timeout",
                              Qt::DirectConnection);
    EXPECT_EQ(pref_record()->at("track_prefs").value("Dialog", ""), "always_hide");
}

TEST_F(Prefs, ABurstOfChangesIsOneSave) {
    // Three edits to three different parts of the engine, made without returning to the event
    // loop, so they all fall within one debounce.
    engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
    engine->veilo().set_trim_frames("3");
    engine->tracks().set_scene_guide("Music");
    // Nothing may be written yet: the edits have only started the timer.
    EXPECT_FALSE(pref_record());
    ASSERT_TRUE(testsupport::wait_until(
        [this] { return reports_containing("Saved prefs for 'Cue 12'") > 0; }));
    // One report for three edits. The record compared below must hold all three, so the save took
    // the state when the timer ran out and not that of the first edit.
    EXPECT_EQ(reports_containing("Saved prefs for 'Cue 12'"), 1);
    EXPECT_FALSE(engine->prefs().pref_save_timer().isActive()) << "nothing left to save";
    EXPECT_EQ(pref_record()->dump(), R"({"version":1,"crossfade_trim_frames":3,)"
                                     R"("track_prefs":{"Verb":"never_hide","Temp":"always_hide"},)"
                                     R"("scene_guide_track":"Music"})");
}

TEST_F(Prefs, AChangeJustBeforeQuittingIsSaved) {
    engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
    ASSERT_TRUE(engine->prefs().pref_save_timer().isActive()) << "still pending";
    // Shutdown must write the pending change itself, since the timer gets no chance to run out.
    // Both stores are checked.
    engine->shutdown();
    ASSERT_TRUE(pref_record());
    EXPECT_EQ(pref_record()->at("track_prefs").value("Temp", ""), "always_hide");
    EXPECT_EQ(prefs_file_json()["sessions"]["Cue 12"]["track_prefs"].value("Temp", ""),
              "always_hide");
    // Names of sessions and tracks are the user's business alone.
    EXPECT_EQ(std::filesystem::status(prefs_file()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    restart();
    EXPECT_EQ(rule("Temp"), TrackRule::AlwaysHide);
}

// A file the program cannot read may still be the user's only copy of their
// settings: it is kept beside the new one.
TEST_F(Prefs, AnUnreadableFileIsKeptAside) {
    // Three ways to be unreadable: JSON that breaks off, valid JSON that is a list and not an
    // object, and bytes that are not valid UTF-8.
    const std::string contents[] = {"{\"sessions\": {\"Cue 1\": ", "[1, 2]", "\xff\xfe x"};
    for (const std::string& bad : contents) {
        SCOPED_TRACE(bad);
        // Removes the copies set aside in the round before as well, so that the count of one below
        // holds for each round.
        std::filesystem::remove_all(data_dir());
        write_text(prefs_file(), bad);
        reporter = {};
        engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
        // Saved twice on purpose. The first save moves the bad file aside and writes a new one;
        // the second finds that one readable and must add neither another copy nor another
        // warning.
        engine->prefs().save_current_session_prefs();
        engine->prefs().save_current_session_prefs();

        std::vector<std::filesystem::path> aside;
        for (const auto& f : std::filesystem::directory_iterator(data_dir()))
            if (f.path().filename().string().starts_with("veilo_prefs.unreadable-"))
                aside.push_back(f.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].extension(), ".json");
        // The copy must equal the bad file byte for byte, as the user may still want to recover
        // something from it.
        EXPECT_EQ(read_text(aside[0]), bad);
        EXPECT_EQ(reporter.warnings(), 1);
        EXPECT_TRUE(reporter.said(QString::fromStdString(aside[0].string())));
        EXPECT_EQ(prefs_file_json()["sessions"]["Cue 12"]["track_prefs"].value("Temp", ""),
                  "always_hide");
        EXPECT_FALSE(std::filesystem::exists(prefs_file().string() + ".tmp"));
        // Back to normal, so that setting Always Hide in the next round is a change again.
        engine->tracks().set_rule("Temp", TrackRule::Normal);
    }
}

// A file that cannot be read just now (its mode, a folder in its place) may
// hold every session's preferences: it stays where it is, and no save
// replaces it with this session's entry alone until it can be read again.
TEST_F(Prefs, AFileThatCannotBeReadJustNowIsLeftAsItIs) {
    namespace fs = std::filesystem;
    // Holds another session's entry alone, so a save that started the file afresh would lose it
    // visibly.
    const std::string kept = R"({"sessions": {"Other": {"track_prefs": {"Bass": "always_hide"}}}})";
    // Names whatever lies next to the preferences file. An empty list shows that nothing was set
    // aside and no temporary file was left.
    const auto files_beside = [this] {
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(data_dir()))
            if (f.path() != prefs_file())
                names.push_back(f.path().filename().string());
        return names;
    };
    struct Way {
        const char* what;
        std::function<void()> block;
        std::function<void()> unblock;
    };
    // Each way comes with its undoing. The folder has no text to preserve, so its undoing writes
    // the file anew; for the mode, the file written at the start must still be there.
    const std::vector<Way> ways = {
        {"a folder in its place", [this] { fs::create_directories(prefs_file() / "inside"); },
         [this, &kept] {
             fs::remove_all(prefs_file());
             write_text(prefs_file(), kept);
         }},
#if !defined(_WIN32)
        // POSIX modes.
        {"no permission to read it",
         [this, &kept] {
             write_text(prefs_file(), kept);
             fs::permissions(prefs_file(), fs::perms::none);
         },
         [this] { fs::permissions(prefs_file(), fs::perms::owner_read | fs::perms::owner_write); }},
#endif
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        fs::remove_all(data_dir());
        fs::create_directories(data_dir());
        way.block();
        // Some users, such as root on POSIX systems, can read a file whatever its mode. The way
        // then blocks nothing and the round proves nothing, so it is skipped. The test for a
        // regular file comes first because opening a folder as a stream may succeed on some
        // systems.
        if (fs::is_regular_file(prefs_file()) && std::ifstream(prefs_file()).is_open()) {
            std::cout << "Skipped '" << way.what << "': this user reads any file\n";
            continue;
        }
        reporter = {};
        engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
        engine->prefs().save_current_session_prefs();
        EXPECT_TRUE(reporter.said("Preferences file not saved: it could not be read"));
        EXPECT_EQ(files_beside(), std::vector<std::string>{})
            << "nothing moved aside, no temporary";
        // The session's own copy went to its markers all the same.
        EXPECT_EQ(pref_record()->at("track_prefs").value("Temp", ""), "always_hide");

        // Once the file can be read again, an ordinary save must work without a restart and add
        // this session's entry beside the one already there.
        way.unblock();
        EXPECT_EQ(read_text(prefs_file()), kept);
        engine->tracks().set_rule("Temp", TrackRule::Normal);
        engine->prefs().save_current_session_prefs();
        const Json file = prefs_file_json();
        EXPECT_EQ(file["sessions"]["Other"]["track_prefs"].dump(), R"({"Bass":"always_hide"})");
        EXPECT_TRUE(file["sessions"].contains("Cue 12"));
        EXPECT_EQ(files_beside(), std::vector<std::string>{});
    }
}

// A value of the wrong type, in either store, is left at its default and
// the rest still applies.
TEST_F(Prefs, WrongTypesAreSkippedWithDefaults) {
    // What a start must make of the two stores when they hold bad values. A row may set either
    // store or both, and the remaining fields are the expected state.
    struct Case {
        const char* what;
        const char* record; // null: no markers
        const char* file;   // null: no file
        TrackRule music;
        TrackRule temp;
        const char* trim;
        const char* guide;
        QStringList pages;
        QHash<QString, QSet<QString>> track_pages;
    };
    // In the first row pages is text and not a list, so no page exists and Music's assignment to A
    // is dropped too. In the second, the pages A, 7, B, A and an empty name come down to A and B.
    // Music keeps B, since null is no name and Z no page, and FX's plain text counts as a list of
    // one.
    const Case cases[] = {
        {"record of wrong types",
         R"({"version":"x","crossfade_trim_frames":"7",
             "track_prefs":{"Music":"always_hide","Temp":5,"FX":"sometimes"},
             "scene_guide_track":3,"pages":"A","track_pages":{"Music":["A"]}})",
         nullptr,
         TrackRule::AlwaysHide,
         TrackRule::Normal,
         "2",
         "",
         {},
         {}},
        {"record with partly wrong pages",
         R"({"crossfade_trim_frames":4.5,"track_prefs":["Music"],"pages":["A",7,"B","A",""],
             "track_pages":{"Music":["B",null,"Z"],"FX":"A","Temp":7,"Dialog":{}}})",
         nullptr,
         TrackRule::Normal,
         TrackRule::Normal,
         "2",
         "",
         {"A", "B"},
         {{"Music", {"B"}}, {"FX", {"A"}}}},
        {"record that is no object falls back to the file",
         "[1]",
         R"({"sessions":{"Cue 12":{"track_prefs":{"Temp":"always_hide"}}}})",
         TrackRule::Normal,
         TrackRule::AlwaysHide,
         "2",
         "",
         {},
         {}},
        {"file of wrong types",
         nullptr,
         R"({"sessions":{"Cue 12":{"track_prefs":{"Temp":"always_hide","Music":[]},
             "scene_guide_track":["x"],"pages":{"A":1}}},
             "global":{"crossfade_trim_frames":"9"}})",
         TrackRule::Normal,
         TrackRule::AlwaysHide,
         "2",
         "",
         {},
         {}},
        {"file of wrong shape",
         nullptr,
         R"({"sessions":[],"global":3})",
         TrackRule::Normal,
         TrackRule::Normal,
         "2",
         "",
         {},
         {}},
        {"entry of wrong shape",
         nullptr,
         R"({"sessions":{"Cue 12":"hello"},"global":{"crossfade_trim_frames":1e3}})",
         TrackRule::Normal,
         TrackRule::Normal,
         "2",
         "",
         {},
         {}},
    };
    // The third row has both stores: its marker holds valid JSON that is no object, so it counts
    // as no record and the file is used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::Session s = cue_session();
        // Written without put_pref_record(), which would encode the text. Reading must accept the
        // bare JSON too.
        if (c.record) {
            // Stored as plain JSON, as the earliest records were.
            standin::MemoryLocation m;
            m.number = 999;
            m.name = "_VRD_PREF";
            m.comments = c.record;
            s.memory_locations[999] = m;
        }
        host.open_session(s);
        // The directory goes in each round, so a row without a file does not read the one saved at
        // the end of the row before.
        std::filesystem::remove_all(data_dir());
        if (c.file)
            write_text(prefs_file(), c.file);
        restart();
        EXPECT_EQ(rule("Music"), c.music);
        EXPECT_EQ(rule("Temp"), c.temp);
        EXPECT_EQ(engine->veilo().trim_frames(), c.trim);
        EXPECT_EQ(engine->tracks().scene_guide(), c.guide);
        EXPECT_EQ(engine->tracks().pages(), c.pages);
        EXPECT_EQ(engine->tracks().track_pages(), c.track_pages);

        // And the next save writes a well-formed file over the bad values.
        engine->prefs().save_current_session_prefs();
        const Json file = prefs_file_json();
        EXPECT_TRUE(file.at("sessions").at("Cue 12").at("track_prefs").is_object());
        // The trim is a whole number again, also in the rows where the file held text, a fraction
        // form or a global that was no object.
        EXPECT_EQ(file.at("global").at("crossfade_trim_frames"), 2);
    }
}

// Track and page names are the user's: quotes, backslashes, emoji and
// accented or CJK letters come back from both stores, and both stores read
// the same in Python's json.
TEST_F(Prefs, NamesSurviveBothStoresAndPythonReadsThem) {
    // Each name strains the stores in its own way: quotes and backslashes need escapes in JSON,
    // the emoji needs a surrogate pair, and the accented and CJK letters are outside ASCII.
    const QStringList names{QStringLiteral("Vox \"Lead\""), QStringLiteral("C:\\Stems\\Bass"),
                            QStringLiteral("Drums 🥁"), QStringLiteral("Chœur à l'église"),
                            QStringLiteral("台詞 1")};
    // The session's name is a key in the file, so it has quotes, an accent and an emoji as well.
    standin::Session s = cue_session("Süße \"Nacht\" 🎬");
    s.tracks.clear();
    for (const QString& name : names) {
        standin::Track t;
        t.name = name.toStdString();
        s.tracks.push_back(t);
    }
    host.open_session(s);
    restart();
    for (const QString& name : names)
        engine->tracks().set_rule(name, TrackRule::AlwaysHide);
    engine->tracks().set_scene_guide(names[2]);
    const QStringList pages{QStringLiteral("Été 🎬"), QStringLiteral("\"Q\\\"")};
    engine->tracks().set_pages(pages, {{names[3], {pages[0], pages[1]}}});
    engine->prefs().save_current_session_prefs();

    // The file: ASCII only, exactly as Python writes it with indent=2.
    const std::string file_text = read_text(prefs_file());
    // The cast is needed: where char is signed, a byte of 0x80 or more is negative and would pass
    // the comparison.
    EXPECT_TRUE(std::all_of(file_text.begin(), file_text.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    // The drum is U+1F941, beyond 16 bits, so its ASCII form is the pair d83e dd41, in lower case
    // as Python writes it.
    EXPECT_NE(file_text.find("\\ud83e\\udd41"), std::string::npos) << file_text;
    const QString file_name = QString::fromStdString(prefs_file().string());
    // Python loads the file and dumps it again. Equal text means that key order, indent,
    // separators and escapes all match, and that the file has no line break at its end.
    EXPECT_EQ(python(QStringLiteral("import json,sys\n"
                                    "d = json.load(open(sys.argv[1], encoding='ascii'))\n"
                                    "sys.stdout.write(json.dumps(d, indent=2))"),
                     file_name)
                  .toStdString(),
              file_text);
    // The session's name is spelled with escapes, which keeps the script itself ASCII. The result
    // goes out as UTF-8 bytes, so it does not depend on Python's own output encoding.
    const QString read_back =
        python(QStringLiteral("import json,sys\n"
                              "d = json.load(open(sys.argv[1], encoding='ascii'))\n"
                              "e = d['sessions'][u'S\\u00fc\\u00dfe \"Nacht\" \\U0001f3ac']\n"
                              "sys.stdout.buffer.write('|'.join(list(e['track_prefs']) + "
                              "[e['scene_guide_track']] + e['pages']).encode('utf-8'))"),
               file_name);
    // Five track names in the order of the list, then the guide, then the two pages. The bar can
    // separate them because no name contains one.
    EXPECT_EQ(read_back, names.join('|') + '|' + names[2] + '|' + pages.join('|'));

    // The record: Python's base64, zlib and json read it as ours.
    QTemporaryFile encoded;
    // The marker text goes to the decoding script by way of a temporary file. Closing it flushes
    // the text, and the file stays on disk until the object is destroyed at the end of the test.
    ASSERT_TRUE(encoded.open());
    encoded.write(QByteArray::fromStdString(*pref_store_text()));
    encoded.close();
    QProcess decode;
    decode.start(QStringLiteral(VR_PYTHON3),
                 {QStringLiteral(VR_DECODE_MARKER_PY), encoded.fileName()});
    ASSERT_TRUE(decode.waitForFinished(30000));
    ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    Json python_view = Json::parse(decode.readAllStandardOutput().toStdString());
    // The revision is checked here and then removed, because pref_record() has removed it on the
    // other side of the comparison.
    EXPECT_GT(python_view.at("payload").value("revision", 0), 0);
    python_view["payload"].erase("revision");
    EXPECT_EQ(python_view.at("payload"), *pref_record());

    struct Source {
        const char* what;
        bool clear_markers;
    };
    // The order matters: the second round deletes the preference markers, after which the names
    // must come back from the file alone.
    for (const Source& from : {Source{"markers", false}, Source{"file", true}}) {
        SCOPED_TRACE(from.what);
        if (from.clear_markers)
            host.with_session([](standin::Session& session) {
                std::erase_if(session.memory_locations,
                              [](const auto& m) { return m.second.name.starts_with("_VRD_PREF"); });
            });
        restart();
        for (const QString& name : names)
            EXPECT_EQ(engine->tracks().rule(name), TrackRule::AlwaysHide) << name.toStdString();
        EXPECT_EQ(engine->tracks().scene_guide(), names[2]);
        EXPECT_EQ(engine->tracks().pages(), pages);
        EXPECT_EQ(engine->tracks().track_pages().value(names[3]),
                  (QSet<QString>{pages[0], pages[1]}));
        // The session's name comes through whole in the report too, and all five tracks count as
        // restored.
        EXPECT_TRUE(reporter.said(
            QStringLiteral("Loaded prefs for 'Süße \"Nacht\" 🎬': 5 track(s) restored")));
    }
}

} // namespace

namespace {

// Inheriting takes the rules alone, resets the tracks the source does not
// name to their type's default, and saves at once.
TEST_F(Prefs, InheritingFromTheLastSession) {
    // No session has been left since the engine started, so there is no source and both texts say
    // so.
    EXPECT_EQ(engine->prefs().inherit_tooltip(), "No previous session this run");
    EXPECT_EQ(engine->prefs().inherit_previous_entry(), "⬇  From last session (none this run)");
    EXPECT_FALSE(engine->prefs().can_inherit_from_previous());
    // None of these three edits is saved by hand. The switch to Cue 13 stores them, and that is
    // the entry inherited below.
    engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
    engine->tracks().set_rule("Dialog", TrackRule::NeverHide);
    engine->tracks().set_rule("Verb", TrackRule::Normal);

    // Cue 13 has a trim, a page and an assignment of its own, to show that inheriting leaves them
    // alone, and a rule on FX that it must undo.
    const Json b_record = Json::parse(R"({"version":1,"crossfade_trim_frames":5,
        "track_prefs":{"FX":"always_hide"},"pages":["P"],"track_pages":{"FX":["P"]}})");
    standin::Session b = cue_session("Cue 13");
    put_pref_record(b, b_record);
    host.open_session(b);
    engine->link().check_session_name();
    EXPECT_EQ(engine->prefs().inherit_tooltip(), "Last session: 'Cue 12'");
    EXPECT_EQ(engine->prefs().inherit_previous_entry(), "⬇  From last session: 'Cue 12'");
    ASSERT_TRUE(engine->prefs().can_inherit_from_previous());

    engine->prefs().inherit_prefs_from_previous();
    EXPECT_TRUE(reporter.said("⬇ Inherited prefs from 'Cue 12'"));
    EXPECT_EQ(rule("Temp"), TrackRule::AlwaysHide);
    EXPECT_EQ(rule("Dialog"), TrackRule::NeverHide);
    EXPECT_EQ(rule("Verb"), TrackRule::Normal) << "an Aux set to normal is stored";
    EXPECT_EQ(rule("FX"), TrackRule::Normal) << "not named by the source: its type's default";
    // The trim and the pages are still Cue 13's own; the rules are all that was taken over.
    EXPECT_EQ(engine->veilo().trim_frames(), "5");
    EXPECT_EQ(engine->tracks().pages(), QStringList{"P"});
    // This still gives the rules loaded from Cue 13's markers, not the inherited ones now in
    // force.
    EXPECT_EQ(engine->prefs().session_prefs(),
              (QHash<QString, TrackRule>{{"FX", TrackRule::AlwaysHide}}));
    // Written without waiting for the timer. FX is gone from the rules, being back at its type's
    // default, but keeps its page.
    EXPECT_EQ(pref_record()->dump(),
              R"({"version":1,"crossfade_trim_frames":5,)"
              R"("track_prefs":{"Dialog":"never_hide","Verb":"normal","Temp":"always_hide"},)"
              R"("pages":["P"],"track_pages":{"FX":["P"]}})");

    // A session left without any rule offers nothing to inherit.
    standin::Session plain = cue_session("Plain");
    // Keeps two ordinary tracks and drops the aux, whose default rule would be stored and would
    // give the next session something to inherit.
    plain.tracks.resize(2);
    host.open_session(plain);
    engine->link().check_session_name();
    host.open_session(cue_session("Cue 14"));
    // Each switch makes the session just left the source, so this is now Plain and no longer Cue
    // 13.
    engine->link().check_session_name();
    EXPECT_EQ(engine->prefs().inherit_tooltip(), "Last session: 'Plain' (no saved prefs)");
    EXPECT_EQ(engine->prefs().inherit_previous_entry(), "⬇  From last session: 'Plain'");
    EXPECT_FALSE(engine->prefs().can_inherit_from_previous());
    // Cleared to show that asking for an inheritance with nothing to take is silent: no report of
    // success and no warning.
    reporter = {};
    engine->prefs().inherit_prefs_from_previous();
    EXPECT_TRUE(reporter.reports.empty());
}

// Only the chosen file's name serves, as a key into the preferences file.
TEST_F(Prefs, InheritingBySessionFileName) {
    // Not saved by hand: leaving Cue 12 below puts this rule into the file, where its name is the
    // key to look for.
    engine->tracks().set_rule("Temp", TrackRule::AlwaysHide);
    host.open_session(cue_session("Cue 13"));
    engine->link().check_session_name();

    struct Case {
        const char* file;
        bool found;
        const char* key;
    };
    // The first path does not exist, so the session file itself cannot be what is read. Only the
    // last suffix is cut off: Cue 12.bak.ptx gives the key Cue 12.bak, which has no entry.
    const Case cases[] = {
        {"/nowhere/Cue 12.ptx", true, "Cue 12"},
        {"Cue 12.pts", true, "Cue 12"},
        {"/x/Cue 12.bak.ptx", false, "Cue 12.bak"},
        {"/x/Other.ptx", false, "Other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Puts Temp back and saves, so that a rule found afterwards in the engine or in the record
        // was inherited in this round.
        engine->tracks().set_rule("Temp", TrackRule::Normal);
        engine->prefs().save_current_session_prefs();
        reporter = {};
        EXPECT_EQ(engine::PrefsController::session_key(c.file), c.key);
        EXPECT_EQ(engine->prefs().inherit_prefs_from_file(c.file), c.found);
        EXPECT_EQ(rule("Temp"), c.found ? TrackRule::AlwaysHide : TrackRule::Normal);
        EXPECT_EQ(reporter.said(QStringLiteral("⬇ Inherited prefs from file '%1'").arg(c.key)),
                  c.found);
        // A found key is saved to the markers at once. For an unknown one, the record stays as
        // saved at the start of the round, without Temp.
        EXPECT_EQ(pref_record()->at("track_prefs").contains("Temp"), c.found);
    }
}

} // namespace
