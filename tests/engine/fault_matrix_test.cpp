// Pro Tools dying in the middle of the program's work: whatever was under
// way, once it is back the user's layout (every track's hidden flag and
// height from before the first action) comes back with Rendavo or Panic.
#include "engine_fixture.h"
#include "tests/support/session_markers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <fstream>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

using namespace enginetest;

namespace {

// A guide track with two scenes and 160 tracks whose names do not compress,
// so that the session state record takes several markers.
standin::Session matrix_session() {
    nlohmann::json tracks = nlohmann::json::array();
    tracks.push_back({{"name", "SCENES"},
                      {"height", 30},
                      {"clips",
                       {{{"name", "Intro"}, {"start", 0}, {"end", 48000}},
                        {{"name", "Chase"}, {"start", 48000}, {"end", 96000}}}}});
    for (unsigned i = 0; i < 160; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "T%03u %08x", i, (i + 1) * 2654435761u);
        const int start = static_cast<int>(i % 2) * 48000 + 1000;
        tracks.push_back({{"name", name},
                          {"height", 40 + static_cast<int>(i * 7 % 120)},
                          {"hidden", i % 17 == 5},
                          {"clips", {{{"name", "c"}, {"start", start}, {"end", start + 5000}}}}});
    }
    return standin::session_from_json({{"name", "Reel 9"},
                                       {"sample_rate", "SR_48000"},
                                       {"timecode_rate", "STCR_Fps24"},
                                       {"tracks", tracks}});
}

using testsupport::Layout;

// Two pages, Odd and Even, of twenty tracks each.
void odd_and_even_pages(engine::Engine& e) {
    const QStringList names = e.tracks().names();
    for (const char* page : {"Odd", "Even"}) {
        e.pages().add_page(page);
        QStringList members;
        for (int i = page[0] == 'O' ? 2 : 1; i < 40; i += 2)
            members << names[i];
        e.pages().toggle_page(members, page);
    }
}

class FaultMatrix : public EngineTest {
protected:
    FaultMatrix() { host.open_session(matrix_session()); }
    ~FaultMatrix() override {
        if (killer_.joinable())
            killer_.join();
    }

    Layout layout() const { return testsupport::layout_of(host); }

    // Pro Tools dies during a call: the slowed commands take 300 ms each,
    // and the host stops once the command log shows the fatal call under
    // way, so that it takes that call's effect with it.
    using Log = std::vector<standin::CommandRecord>;
    void die_when(const std::vector<std::string>& slowed, std::function<bool(const Log&)> fatal) {
        act_when(slowed, std::move(fatal), [this] { host.stop(); });
    }
    // The same with something else befalling Pro Tools at that moment.
    void act_when(const std::vector<std::string>& slowed, std::function<bool(const Log&)> now,
                  std::function<void()> act) {
        for (const auto& command : slowed)
            host.add_fault(command, standin::FaultMode::Delay, 1000, 300);
        killer_ = std::thread([this, now = std::move(now), act = std::move(act)] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!now(host.commands()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            act();
        });
    }
    // The nth call of command from now on is under way.
    std::function<bool(const Log&)> nth_call(const std::string& command, int nth) const {
        return [command, target = count(command) + nth](const Log& log) {
            return std::count_if(log.begin(), log.end(),
                                 [&](const auto& c) { return c.command == command; }) >= target;
        };
    }
    // During the nth call of command from now on.
    void die_during(const std::string& command, int nth) {
        die_when({command}, nth_call(command, nth));
    }
    // During the nth marker write after the first track was hidden.
    void die_during_marker_write_after_hiding(int nth) {
        die_when({"CId_CreateMemoryLocation", "CId_EditMemoryLocation"}, [nth](const Log& log) {
            const auto hid = std::find_if(log.begin(), log.end(), [](const auto& c) {
                return c.command == "CId_SetTrackHiddenState";
            });
            return std::count_if(hid, log.end(), [](const auto& c) {
                       return c.command == "CId_CreateMemoryLocation" ||
                              c.command == "CId_EditMemoryLocation";
                   }) >= nth;
        });
    }

    // The program notices (at its next poll), Pro Tools is started again
    // and the program finds it.
    void come_back() {
        killer_.join();
        engine->poll_selection();
        ASSERT_FALSE(engine->link().connected());
        host.clear_faults();
        host.restart();
        reporter = {};
        engine->link().try_connect();
        ASSERT_TRUE(engine->link().connected());
    }

    void pages() { odd_and_even_pages(*engine); }

    std::thread killer_;
};

TEST_F(FaultMatrix, DeathDuringVeilosExport) {
    const Layout before = layout();
    host.set_selection(0, 40000);
    die_during("CId_ExportSessionInfoAsText", 1);
    engine->run_veilo();
    ASSERT_NO_FATAL_FAILURE(come_back());
    EXPECT_FALSE(engine->veilo().focused());
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(layout(), before);
}

// The period's baseline is in the session before anything is hidden.
TEST_F(FaultMatrix, DeathWhileVeiloHides) {
    const Layout before = layout();
    host.set_selection(0, 40000);
    die_during("CId_SetTrackHiddenState", 1);
    engine->run_veilo();
    ASSERT_NO_FATAL_FAILURE(come_back());
    EXPECT_FALSE(engine->layers().active()) << "nothing was hidden: the record was stale";
    EXPECT_EQ(layout(), before);
}

// Hidden, but the record saying so never reached the session.
TEST_F(FaultMatrix, DeathRightAfterVeiloHid) {
    const Layout before = layout();
    host.set_selection(0, 40000);
    die_during_marker_write_after_hiding(1);
    engine->run_veilo();
    ASSERT_NE(layout(), before) << "the tracks were hidden";
    ASSERT_NO_FATAL_FAILURE(come_back());
    EXPECT_TRUE(engine->layers().active());
    ASSERT_TRUE(engine->action_state().rendavo_enabled);
    engine->restore_tracks();
    EXPECT_EQ(layout(), before);
}

// The record rewritten after the hiding is cut after its first marker: the
// record written before the hiding is still whole, and is taken up.
TEST_F(FaultMatrix, DeathDuringTheStateRecordsWrite) {
    const Layout before = layout();
    host.set_selection(0, 40000);
    die_during_marker_write_after_hiding(2);
    engine->run_veilo();
    ASSERT_NE(layout(), before) << "the tracks were hidden";
    ASSERT_NO_FATAL_FAILURE(come_back());
    EXPECT_FALSE(reporter.said("is damaged")) << reporter.reports.size();
    EXPECT_TRUE(engine->action_state().rendavo_enabled);
    engine->restore_tracks();
    EXPECT_EQ(layout(), before);
}

// The program starts again beside a filtered view, and Pro Tools dies while
// the state record is listed: a record not read is no damaged record.
// Nothing is decided without it, and the next connection reads it and
// resumes the period.
TEST_F(FaultMatrix, DeathWhileTheStateRecordIsReadAtConnect) {
    const Layout before = layout();
    host.set_selection(0, 40000);
    engine->run_veilo();
    ASSERT_TRUE(engine->veilo().focused());
    const Layout shown = layout();
    engine.reset();
    reporter = {};
    // The preferences are read first, then the state record.
    die_during("CId_GetMemoryLocations", 2);
    engine = std::make_unique<engine::Engine>(engine::Engine::Environment{
        host.address(), temp.path().toStdString(), data_dir(), reporter, busy, keys});
    engine->start();
    killer_.join();
    EXPECT_TRUE(reporter.said("Could not read the session's state from Pro Tools: "));
    EXPECT_FALSE(reporter.said("damaged"));
    EXPECT_FALSE(reporter.said("hidden in PT but Veilo has no record"));
    EXPECT_FALSE(engine->link().connected()) << "the next connection reads the state again";
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(layout(), shown);

    host.clear_faults();
    host.restart();
    engine->link().try_connect();
    ASSERT_TRUE(engine->link().connected());
    EXPECT_TRUE(reporter.said("Veilo active for 'Reel 9' — Rendavo ready"));
    engine->restore_tracks();
    EXPECT_EQ(layout(), before);
}

TEST_F(FaultMatrix, DeathDuringASceneExport) {
    const Layout before = layout();
    engine->autopilot().on_scene_guide_selected(QStringLiteral("SCENES"));
    host.set_edit_selection({"SCENES"});
    host.set_selection(1000, 2000);
    engine->autopilot().toggle_autopilot();
    ASSERT_TRUE(engine->autopilot().enabled());
    engine->autopilot().autopilot_tick();
    ASSERT_EQ(engine->autopilot().current_scene(), QStringLiteral("Intro"));

    host.set_selection(50000, 51000);
    die_during("CId_ExportSessionInfoAsText", 1);
    engine->autopilot().autopilot_tick();
    ASSERT_NO_FATAL_FAILURE(come_back());
    EXPECT_TRUE(engine->autopilot().enabled()) << "resumed from the record";
    engine->autopilot().toggle_autopilot();
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(layout(), before);
}

// A step shows the new page's tracks, then hides the old one's: Pro Tools
// dies between the two.
TEST_F(FaultMatrix, DeathDuringAPageStep) {
    const Layout before = layout();
    pages();
    engine->page_view().flip_next_page();
    ASSERT_TRUE(engine->page_view().active());
    die_during("CId_SetTrackHiddenState", 2);
    engine->page_view().flip_next_page();
    ASSERT_NO_FATAL_FAILURE(come_back());
    EXPECT_TRUE(engine->page_view().active()) << "resumed from the record";
    engine->restore_tracks();
    EXPECT_FALSE(engine->layers().active());
    EXPECT_EQ(layout(), before);
}

// The user opens another session while a page step's commands are on
// their way: the new session is left as it was, and back in the first one
// its layout comes back.
TEST_F(FaultMatrix, SessionSwitchDuringAPageStep) {
    const Layout before = layout();
    pages();
    engine->page_view().flip_next_page();
    ASSERT_TRUE(engine->page_view().active());
    std::optional<standin::Session> left;
    act_when({"CId_SetTrackHiddenState"}, nth_call("CId_SetTrackHiddenState", 1), [&] {
        left = standin::session_from_json(host.state());
        host.open_session(testsupport::cue_session());
    });
    engine->page_view().flip_next_page();
    killer_.join();
    host.clear_faults();
    engine->link().check_session_name();
    // A switch the step saw itself is followed once the step has ended.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->link().current_session_name(), "Cue 12");
    EXPECT_FALSE(engine->page_view().active());
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"}) << "the new session is untouched";
    EXPECT_FALSE(has_marker("_VRD_STATE"));

    ASSERT_TRUE(left);
    host.open_session(*left);
    engine->link().check_session_name();
    EXPECT_TRUE(engine->page_view().active()) << "resumed from the record";
    engine->restore_tracks();
    EXPECT_EQ(layout(), before);
}

// The preferences file cannot be written, or its folder is gone: the
// session's markers still carry the rules to the next run, and a file that
// was there stays whole.
TEST_F(FaultMatrix, PreferencesThatCannotReachTheirFile) {
    const std::string first = engine->tracks().names().at(3).toStdString();
    engine->tracks().set_rule(QString::fromStdString(first), engine::TrackRule::NeverHide);
    engine->prefs().flush_pending_save();
    const auto file_text = [this] {
        std::ifstream in(prefs_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = file_text();
    ASSERT_NE(saved.find(first), std::string::npos);

    struct Case {
        const char* what;
        std::function<void()> break_it;
        std::function<void()> mend;
        bool file_written;
    };
    const auto aside = data_dir().string() + ".aside";
#if !defined(_WIN32)
    rlimit limit{};
#endif
    const Case cases[] = {
        // A file where the folder was: nothing can be written into it, as
        // with a read-only folder (which root, running the tests, would not
        // feel); the folder comes back with its file as it was.
        {"not writable",
         [&] {
             std::filesystem::rename(data_dir(), aside);
             std::ofstream(data_dir()) << "in the way";
         },
         [&] {
             std::filesystem::remove(data_dir());
             std::filesystem::rename(aside, data_dir());
         },
         false},
#if !defined(_WIN32)
        // A file size limit stands in for a full disk; Windows sets none per
        // process.
        {"disk full",
         [&] {
             std::signal(SIGXFSZ, SIG_IGN);
             getrlimit(RLIMIT_FSIZE, &limit);
             rlimit tiny = limit;
             tiny.rlim_cur = 64;
             setrlimit(RLIMIT_FSIZE, &tiny);
         },
         [&] { setrlimit(RLIMIT_FSIZE, &limit); },
         false},
#endif
        {"folder missing", [&] { std::filesystem::remove_all(data_dir()); }, [] {}, true},
    };
    int n = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = engine->tracks().names().at(n++).toStdString();
        c.break_it();
        engine->tracks().set_rule(QString::fromStdString(name), engine::TrackRule::AlwaysHide);
        engine->prefs().flush_pending_save();
        c.mend();
        EXPECT_TRUE(reporter.said("Saved prefs for 'Reel 9'"));
        if (c.file_written)
            EXPECT_NE(file_text().find(name), std::string::npos);
        else
            EXPECT_EQ(file_text(), saved) << "the file from before stays whole";
        restart();
        EXPECT_EQ(engine->tracks().rule(QString::fromStdString(name)),
                  engine::TrackRule::AlwaysHide)
            << "the markers carried it";
        EXPECT_EQ(engine->tracks().rule(QString::fromStdString(first)),
                  engine::TrackRule::NeverHide);
    }
}

// Pro Tools answers busy (a modal dialog open) to an action, from its first
// command on or at one command on its way: the action says so once, without
// Pro Tools' error text, and changes nothing: not what Pro Tools shows, not
// the session's markers (no baseline half made, no record), not the layers.
// Tried again, it goes through.
struct BusyCase {
    const char* name;
    // The state the action starts from.
    std::function<void(engine::Engine&)> before;
    // The one command answered busy; null: every command.
    const char* busy_command;
    std::function<void(engine::Engine&)> action;
};

void PrintTo(const BusyCase& c, std::ostream* out) {
    *out << c.name;
}

void idle(engine::Engine&) {}
void veilo_on(engine::Engine& e) {
    e.run_veilo();
}
void pages_ready(engine::Engine& e) {
    odd_and_even_pages(e);
}
void on_the_first_page(engine::Engine& e) {
    odd_and_even_pages(e);
    e.page_view().flip_next_page();
}
void paged_under_veilo(engine::Engine& e) {
    e.run_veilo();
    on_the_first_page(e);
}
void guide_unscanned(engine::Engine& e) {
    e.tracks().set_scene_guide(QStringLiteral("SCENES"));
}
void scenes_known(engine::Engine& e) {
    e.autopilot().on_scene_guide_selected(QStringLiteral("SCENES"));
}
void autopilot_on(engine::Engine& e) {
    scenes_known(e);
    e.autopilot().toggle_autopilot();
}

void veilo(engine::Engine& e) {
    e.run_veilo();
}
void rendavo(engine::Engine& e) {
    e.restore_tracks();
}
void panic(engine::Engine& e) {
    e.panic().panic();
}
void next_page(engine::Engine& e) {
    e.page_view().flip_next_page();
}
void exit_pages(engine::Engine& e) {
    e.page_view().exit_page_flip();
}
void toggle_autopilot(engine::Engine& e) {
    e.autopilot().toggle_autopilot();
}

const BusyCase busy_cases[] = {
    {"Veilo", idle, nullptr, veilo},
    {"Veilo_busy_at_the_capture", idle, "CId_GetTrackList", veilo},
    {"Veilo_busy_at_the_heights_snapshot", idle, "CId_CreateMemoryLocation", veilo},
    {"Veilo_busy_at_the_export", idle, "CId_ExportSessionInfoAsText", veilo},
    {"Veilo_busy_at_the_hiding", idle, "CId_SetTrackHiddenState", veilo},
    {"Rendavo", veilo_on, nullptr, rendavo},
    {"Rendavo_busy_at_the_showing", veilo_on, "CId_SetTrackHiddenState", rendavo},
    {"Rendavo_under_Page_View", paged_under_veilo, nullptr, rendavo},
    {"Panic", veilo_on, nullptr, panic},
    {"Page_step", pages_ready, nullptr, next_page},
    {"Page_step_busy_at_the_hiding", pages_ready, "CId_SetTrackHiddenState", next_page},
    {"Page_step_to_the_next_page", on_the_first_page, "CId_GetTrackList", next_page},
    {"Page_View_exit", on_the_first_page, nullptr, exit_pages},
    {"Autopilot_on_with_a_scan", guide_unscanned, nullptr, toggle_autopilot},
    {"Autopilot_on_busy_at_the_capture", scenes_known, "CId_GetTrackList", toggle_autopilot},
    {"Autopilot_off", autopilot_on, nullptr, toggle_autopilot},
};

class BusyActions : public FaultMatrix, public testing::WithParamInterface<BusyCase> {
protected:
    // The layers as the engine holds them.
    std::string engine_state() const {
        const storage::VisibilityBaseline& baseline = engine->layers().baseline();
        QStringList hidden;
        for (const QString& name : baseline.names())
            if (baseline.hidden(name))
                hidden << name;
        return QStringLiteral("baseline %1 (hidden %2) | heights %3 | focus %4 | autopilot %5 %6 "
                              "| page view %7 %8 '%9'")
            .arg(baseline.size())
            .arg(hidden.join(','))
            .arg(engine->layers().heights_marker_number().value_or(0))
            .arg(engine->veilo().focused())
            .arg(engine->autopilot().enabled())
            .arg(engine->autopilot().current_scene().value_or(QStringLiteral("-")))
            .arg(engine->page_view().active())
            .arg(engine->page_view().index())
            .arg(engine->page_view().label().text)
            .toStdString();
    }
    std::string said() const {
        QStringList lines;
        for (const Report& r : reporter.reports)
            lines << r.text;
        return lines.join('\n').toStdString();
    }
};

TEST_P(BusyActions, SaySoOnceAndChangeNothing) {
    const BusyCase& c = GetParam();
    host.set_selection(0, 40000);
    c.before(*engine);
    const Layout shown = layout();
    const auto markers = testsupport::program_markers(host);
    const std::string state = engine_state();
    reporter = {};

    if (c.busy_command)
        host.add_fault(c.busy_command, standin::FaultMode::Error, 1, 0, ptsl::PT_HostIsBusy);
    else
        host.set_busy(std::chrono::hours(1));
    c.action(*engine);
    host.set_busy(std::chrono::milliseconds(0));
    host.clear_faults();

    EXPECT_EQ(std::count_if(reporter.reports.begin(), reporter.reports.end(),
                            [](const Report& r) { return r.text == engine::HOST_BUSY; }),
              1)
        << said();
    for (const Report& r : reporter.reports) {
        EXPECT_NE(r.level, engine::Level::Error) << r.text.toStdString();
        EXPECT_FALSE(r.text.contains("PT_HostIsBusy")) << r.text.toStdString();
    }
    EXPECT_EQ(layout(), shown);
    EXPECT_EQ(testsupport::program_markers(host), markers);
    EXPECT_EQ(engine_state(), state);

    reporter = {};
    c.action(*engine);
    EXPECT_NE(engine_state(), state) << said();
    EXPECT_FALSE(reporter.said(engine::HOST_BUSY));
}

INSTANTIATE_TEST_SUITE_P(ProToolsBusy, BusyActions, testing::ValuesIn(busy_cases),
                         [](const testing::TestParamInfo<BusyCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
