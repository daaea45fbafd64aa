// Pages through the engine alone: the page list and assignments the user
// edits, and the session's preferences saved at once after each edit.
#include "engine_fixture.h"
#include "storage/marker_store.h"

using namespace enginetest;
using ptlink::Json;

namespace {

class Pages : public EngineTest {
protected:
    engine::PagesController& pages() { return engine->pages(); }
    engine::TrackModel& tracks() { return engine->tracks(); }

    // The pages and assignments as the session's markers hold them now.
    Json saved() {
        const auto record =
            storage::read_chunked(engine->link(), storage::PREF_STORE, [](const QString&) {});
        Json out = Json::object();
        if (record) {
            out["pages"] = record->value("pages", Json::array());
            out["track_pages"] = record->value("track_pages", Json::object());
        }
        return out;
    }
    int saves() const {
        int n = 0;
        for (const Report& r : reporter.reports)
            n += r.text.startsWith("Saved prefs for ");
        return n;
    }
};

TEST_F(Pages, AddingTrimsAndRefusesAPageTwice) {
    struct Case {
        const char* typed;
        bool added;
        QStringList pages;
    };
    const Case cases[] = {
        {"  Strings ", true, {"Strings"}},
        {"Strings", false, {"Strings"}},
        {"strings", true, {"Strings", "strings"}},
        {"   ", false, {"Strings", "strings"}},
        {"Brass 🎺", true, {"Strings", "strings", "Brass 🎺"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int before = saves();
        EXPECT_EQ(pages().add_page(QString::fromUtf8(c.typed)), c.added);
        EXPECT_EQ(tracks().pages(), c.pages);
        EXPECT_EQ(saves(), before + (c.added ? 1 : 0)) << "saved at once, or not at all";
        if (c.added) {
            Json expected = Json::array();
            for (const QString& p : c.pages)
                expected.push_back(p.toStdString());
            EXPECT_EQ(saved()["pages"], expected);
        }
    }
}

TEST_F(Pages, DeletingRemovesThePageFromEveryTrack) {
    pages().add_page("A");
    pages().add_page("B");
    pages().add_to_all_pages({"Dialog"});
    pages().toggle_page({"Music", "Ghost"}, "A");
    ASSERT_EQ(saved()["track_pages"].dump(), R"({"Dialog":["A","B"],"Ghost":["A"],"Music":["A"]})");

    const int before = saves();
    pages().delete_page("Nope");
    EXPECT_EQ(saves(), before);

    pages().delete_page("A");
    EXPECT_EQ(tracks().pages(), QStringList{"B"});
    EXPECT_EQ(tracks().track_pages(), (QHash<QString, QSet<QString>>{{"Dialog", {"B"}}}));
    EXPECT_EQ(saved().dump(), R"({"pages":["B"],"track_pages":{"Dialog":["B"]}})");

    // The last page gone: both keys leave the record.
    pages().delete_page("B");
    EXPECT_TRUE(tracks().track_pages().isEmpty());
    const auto record =
        storage::read_chunked(engine->link(), storage::PREF_STORE, [](const QString&) {});
    EXPECT_FALSE(record->contains("pages"));
    EXPECT_FALSE(record->contains("track_pages"));
}

// The menu of a row acts on the selection when the row is in it, else on the
// row alone; a page entry toggles each target on its own.
TEST_F(Pages, PageMenuTargetsAndToggles) {
    pages().add_page("P");
    pages().add_page("Q");
    tracks().click("Dialog", false, false);
    tracks().click("Music", false, true);
    EXPECT_EQ(pages().menu_targets("Music"), (QStringList{"Dialog", "Music"}));
    EXPECT_EQ(pages().menu_targets("FX"), QStringList{"FX"});
    EXPECT_FALSE(pages().any_on_a_page({"Dialog", "Music"}));

    pages().toggle_page({"Dialog"}, "P");
    EXPECT_TRUE(pages().any_on_a_page({"Dialog", "Music"}));
    pages().toggle_page(pages().menu_targets("Music"), "P"); // mixed: one leaves, one joins
    EXPECT_EQ(tracks().track_pages(), (QHash<QString, QSet<QString>>{{"Music", {"P"}}}));

    pages().add_to_all_pages(pages().menu_targets("Dialog"));
    EXPECT_EQ(saved()["track_pages"].dump(), R"({"Dialog":["P","Q"],"Music":["P","Q"]})");
    pages().remove_from_all_pages({"Music"});
    EXPECT_EQ(saved()["track_pages"].dump(), R"({"Dialog":["P","Q"]})");
}

TEST_F(Pages, GuessingWithoutFoldersChangesNothing) {
    pages().add_page("Mine");
    const int before = saves();
    pages().guess_pages_from_folders();
    EXPECT_TRUE(reporter.said("↺ No folder tracks found in session."));
    EXPECT_EQ(tracks().pages(), QStringList{"Mine"});
    EXPECT_EQ(saves(), before);
}

// Each track joins the page of the folder directly holding it; a top-level
// folder joins its own page; an empty folder makes no page. Twice is the
// same as once.
TEST_F(Pages, GuessingFromFolders) {
    standin::Session s = cue_session("Folders");
    s.tracks.clear();
    const std::pair<const char*, std::pair<const char*, const char*>> layout[] = {
        {"Strings", {"TT_BasicFolder", ""}},      {"Vln", {"TT_Audio", "Strings"}},
        {"Sub", {"TT_RoutingFolder", "Strings"}}, {"Horn", {"TT_Audio", "Sub"}},
        {"Empty", {"TT_BasicFolder", ""}},        {"Pad", {"TT_Audio", ""}}};
    for (const auto& [name, how] : layout) {
        standin::Track t;
        t.name = name;
        t.type = how.first;
        t.parent = how.second;
        s.tracks.push_back(t);
    }
    host.open_session(s);
    engine->link().check_session_name();
    pages().add_page("Sub");

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        reporter = {};
        pages().guess_pages_from_folders();
        EXPECT_TRUE(reporter.said("↺ Guessed 2 page(s), assigned 4 track(s)"));
        EXPECT_EQ(tracks().pages(), (QStringList{"Sub", "Strings"}));
        EXPECT_EQ(saved()["track_pages"].dump(),
                  R"({"Horn":["Sub"],"Strings":["Strings"],"Sub":["Strings"],"Vln":["Strings"]})");
    }
}

TEST_F(Pages, AGuessThatCannotListTracksSaysSo) {
    host.add_fault("CId_GetTrackList", standin::FaultMode::Error, 1);
    pages().guess_pages_from_folders();
    EXPECT_TRUE(reporter.said("Guess folders error: "));
    EXPECT_TRUE(tracks().pages().isEmpty());
}

} // namespace
