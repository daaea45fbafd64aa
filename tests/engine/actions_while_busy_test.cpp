// Actions that arrive while another one waits (for Veilo's export, for a
// posted fit at the end of a period): each is turned away or done after it,
// never inside it; see docs/actions-while-busy.md.
#include "engine_fixture.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <functional>

using namespace enginetest;
using ptlink::Json;

namespace {

// The answer to an action that arrives while Veilo itself runs. When something else holds the
// gate, the answer is PREVIOUS_ACTION. The cases compare these texts whole, so a change of wording
// in the engine has to be made here too.
const QString VEILO_STILL_WORKING =
    QStringLiteral("Veilo is still working on the previous selection.");
const QString PREVIOUS_ACTION =
    QStringLiteral("Still working on the previous action — try again in a moment.");
// What the host hides once Veilo has focused on the selection 0 to 9000. "Muted" is hidden before
// any action, which is why a restored session still shows it as the one hidden track. The
// comparison is of ordered lists, so the order counts.
const QStringList FOCUS_HIDDEN = {"Music", "Muted", "Temp"};

class ActionsWhileBusy : public EngineTest {
protected:
    engine::PageViewController& page_view() { return engine->page_view(); }
    engine::AutopilotController& autopilot() { return engine->autopilot(); }
    engine::WindowConfigController& configs() { return engine->window_configs(); }

    // A fresh session, so that no case inherits another's state.
    void open(const std::string& name) {
        // Opening a session in the host does not tell the engine; check_session_name() makes it
        // notice at once. The ASSERT only leaves this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        host.open_session(cue_session(name));
        engine->link().check_session_name();
        ASSERT_EQ(engine->link().current_session_name(), QString::fromStdString(name));
    }

    // Handles the events posted so far, and every action queued by an
    // action that just ended, each in its turn.
    void settle() {
        // Both conditions are needed. The queued lambda runs behind the events posted before it,
        // so `reached` shows that those were handled; but one of them may have started an action
        // or left some in the queue, and only an idle gate shows that these have ended.
        bool reached = false;
        QMetaObject::invokeMethod(
            qApp, [&] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(testsupport::wait_until([&] { return reached && !engine->gate().busy(); }));
    }

    // Pages "Talk" (Dialog, Music) and "Score" (FX).
    void two_pages() {
        engine->tracks().set_pages({"Talk", "Score"},
                                   {{"Dialog", {"Talk"}}, {"Music", {"Talk"}}, {"FX", {"Score"}}});
    }

    // Window configurations at 10, 11 and 12, in that order.
    void three_window_configs() {
        // The locations are written straight into the host, so the engine knows of them only after
        // load_window_configs(). Index i sits at number 10 + i: a step to index 1 must recall
        // location 11.
        host.with_session([](standin::Session& s) {
            for (int i = 0; i < 3; ++i) {
                standin::MemoryLocation m;
                m.number = 10 + i;
                m.name = "WC " + std::to_string(i);
                m.time_properties = "TP_None";
                m.general.window_configuration = true;
                m.general.window_configuration_index = i;
                m.general.window_configuration_name = "Config " + std::to_string(i);
                s.memory_locations[m.number] = m;
            }
        });
        configs().load_window_configs();
    }

    // A flag of the session state record; false without a record.
    bool recorded(const char* key) {
        // Without the is_object() test, value() would throw when there is no record, and the case
        // would end in an exception instead of a plain false.
        const Json record = state_record();
        return record.is_object() && record.value(key, false);
    }

    // Goes through the whole log and keeps the number of the last recall, or 0 when nothing was
    // recalled. Clear the log first if earlier recalls must not count.
    int last_recalled() const {
        int number = 0;
        for (const auto& c : host.commands())
            if (c.command == "CId_SelectMemoryLocation")
                number = nlohmann::json::parse(c.body).at("number").get<int>();
        return number;
    }

    // What was sent since `from` that changes a session, but for the panic
    // baseline a session takes when it is entered.
    QStringList changes_since(std::size_t from) const {
        // Commands that only read, such as the export or the session name, are not listed and so
        // never count as a change. The baseline is recognised by its marker name in the command's
        // body. Returning command and body lets a failed comparison show what was sent.
        static const std::vector<std::string> changing = {
            "CId_SelectMemoryLocation", "CId_ClearMemoryLocation", "CId_CreateMemoryLocation",
            "CId_EditMemoryLocation", "CId_SetTrackHiddenState"};
        QStringList sent;
        const auto log = host.commands();
        for (std::size_t i = from; i < log.size(); ++i)
            if (std::find(changing.begin(), changing.end(), log[i].command) != changing.end() &&
                log[i].body.find("_VRD_PANIC") == std::string::npos)
                sent << QString::fromStdString(log[i].command + " " + log[i].body);
        return sent;
    }

    // Unlike changes_since(), this makes no exception for the panic baseline: each command named
    // is counted, whatever its body.
    int sent_since(std::size_t from, const std::vector<std::string>& commands) const {
        const auto log = host.commands();
        int n = 0;
        for (std::size_t i = from; i < log.size(); ++i)
            n += std::find(commands.begin(), commands.end(), log[i].command) != commands.end();
        return n;
    }

    QStringList said_since(std::size_t from) const {
        QStringList texts;
        for (std::size_t i = from; i < reporter.reports.size(); ++i)
            texts.append(reporter.reports[i].text);
        return texts;
    }
};

using testsupport::WhenReceived;

} // namespace

// Veilo's export takes its time; each action arrives, the way a button or
// the remote control delivers it, while the GUI thread waits for it.
TEST_F(ActionsWhileBusy, DuringVeilosExportEachActionIsRefusedOrRunAfter) {
    // The order of use is prepare, then arrive in the middle of Veilo's export, then check once
    // everything queued has run. `said` must equal the lines reported during arrive, no more and
    // no fewer.
    struct Case {
        const char* action;
        std::function<void()> prepare;
        std::function<void()> arrive;
        // What the status line says at once.
        QStringList said;
        std::function<void()> check;
    };
    // The state Veilo alone would leave. It serves for refused actions and for queued ones that do
    // not touch the focus. The single export shows that no second Veilo ran.
    const auto focus_kept = [this] {
        EXPECT_EQ(hidden_in_host(), FOCUS_HIDDEN);
        EXPECT_EQ(reporter.result, "Hidden 3 track(s)");
        EXPECT_TRUE(engine->veilo().focused());
        EXPECT_TRUE(recorded("currently_focused"));
        EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 1);
    };
    const auto waits = [](const char* name) {
        return QStringLiteral("%1 waits for the current action to end.").arg(name);
    };
    // `said` tells the two kinds of case apart. With VEILO_STILL_WORKING the action is refused,
    // and its check must find no trace of it; with waits() it is queued, and its check must find
    // its effect on top of what Veilo did.
    const Case cases[] = {
        {"Veilo (/hide)",
         [] {},
         [this] { engine->run_veilo(); },
         {VEILO_STILL_WORKING},
         focus_kept},
        {"Rendavo (/restore)",
         [] {},
         [this] { engine->restore_tracks(); },
         {VEILO_STILL_WORKING},
         focus_kept},
        {"Panic (/panic)",
         [] {},
         [this] { engine->panic().panic(); },
         {waits("Panic")},
         [this] {
             EXPECT_TRUE(reporter.said("Panic — restored to baseline, VRD state cleared."));
             EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
             EXPECT_FALSE(engine->veilo().focused()) << "/focus_status answers false";
             EXPECT_FALSE(engine->layers().active());
             EXPECT_FALSE(has_marker("_VRD_STATE"));
             EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
             // After a restart the engine has only what the session and the preferences hold. With
             // both markers gone it must neither take the period up again nor report a damaged
             // record.
             ASSERT_NO_FATAL_FAILURE(restart());
             EXPECT_FALSE(reporter.said("damaged"));
             EXPECT_FALSE(engine->layers().active());
         }},
        {"✕ (Page View off)",
         [this] {
             two_pages();
             page_view().flip_next_page();
             ASSERT_TRUE(page_view().active());
         },
         [this] { page_view().exit_page_flip(); },
         {VEILO_STILL_WORKING},
         [this] {
             // The page was on before Veilo started, so the refused ✕ must leave both layers
             // standing. Talk holds Dialog and Music, and the focus hides Music, which leaves
             // Dialog.
             EXPECT_TRUE(page_view().active());
             EXPECT_TRUE(engine->veilo().focused());
             EXPECT_EQ(visible_in_host(), QStringList{"Dialog"}) << "the focus within Talk";
             EXPECT_EQ(reporter.result, "Hidden 5 track(s)");
         }},
        {"▶ (/next_page)",
         [this] { two_pages(); },
         [this] { page_view().flip_next_page(); },
         {waits("Page step")},
         [this] {
             // With no page on, a step forward enters at the first page and a step back at the
             // last, so the next case lands on 2/2. The step runs after Veilo and adds to its
             // focus, hence both flags in the record.
             EXPECT_EQ(page_view().label().text, "Talk  1/2");
             EXPECT_EQ(visible_in_host(), QStringList{"Dialog"});
             EXPECT_TRUE(recorded("page_flip_active"));
             EXPECT_TRUE(recorded("currently_focused"));
         }},
        {"◀ (/prev_page)",
         [this] { two_pages(); },
         [this] { page_view().flip_prev_page(); },
         {waits("Page step")},
         [this] {
             EXPECT_EQ(page_view().label().text, "Score  2/2");
             // FX is the only track of Score and is not among those the focus hides, so it stays
             // visible.
             EXPECT_EQ(visible_in_host(), QStringList{"FX"});
         }},
        {"Autopilot (/autopilot)",
         [this] { engine->tracks().set_scene_guide("Dialog"); },
         [this] { autopilot().toggle_autopilot(); },
         {VEILO_STILL_WORKING},
         [this, focus_kept] {
             // The scene guide was set beforehand, so a missing guide cannot be the reason
             // Autopilot stays off.
             EXPECT_FALSE(autopilot().enabled());
             focus_kept();
         }},
        {"◎ Scene guide",
         [] {},
         [this] { autopilot().on_scene_guide_selected("Dialog"); },
         {waits("Scene guide")},
         [this] {
             EXPECT_EQ(engine->tracks().scene_guide(), "Dialog");
             EXPECT_TRUE(reporter.said("◎ Scene guide ready: 1 scenes found."));
             // One export is Veilo's, the other the scene guide's own, made at its turn. A count
             // of 1 would mean that the queued action never read the session.
             EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 2);
             EXPECT_EQ(hidden_in_host(), FOCUS_HIDDEN);
         }},
        {"Recalc Scenes",
         [this] { engine->tracks().set_scene_guide("Dialog"); },
         [this] { autopilot().recalc_scenes(); },
         {waits("Recalc Scenes")},
         [this] {
             EXPECT_EQ(autopilot().scene_boundaries().size(), 1u);
             EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 2);
             EXPECT_EQ(hidden_in_host(), FOCUS_HIDDEN);
         }},
        {"Guess Folders",
         [] {},
         [this] { engine->pages().guess_pages_from_folders(); },
         {waits("Guess Folders")},
         [this, focus_kept] {
             EXPECT_TRUE(reporter.said("↺ No folder tracks found in session."));
             focus_kept();
         }},
        {"Inherit from a session file",
         [this] {
             // The rule is saved under "Source" before "Inheriting" is opened, so the new session
             // can get it only by inheriting. Nothing is created at the path given below; its file
             // name matches the saved session.
             open("Source");
             engine->tracks().set_rule("Temp", engine::TrackRule::AlwaysHide);
             engine->prefs().save_current_session_prefs();
             open("Inheriting");
         },
         [this] { EXPECT_TRUE(engine->prefs().inherit_prefs_from_file("/x/Source.ptx")); },
         {waits("Inherit")},
         [this, focus_kept] {
             EXPECT_TRUE(reporter.said("⬇ Inherited prefs from file 'Source'"));
             // Temp is already hidden by the focus, so the inherited AlwaysHide leaves the list of
             // hidden tracks as it was and focus_kept still holds.
             EXPECT_EQ(engine->tracks().rule("Temp"), engine::TrackRule::AlwaysHide);
             focus_kept();
         }},
        {"▶, ▶ and Panic in a row",
         [this] { two_pages(); },
         [this] {
             // Two equal presses must stay two steps: the first enters Talk, the second goes on to
             // Score, and Panic then undoes both.
             page_view().flip_next_page();
             page_view().flip_next_page();
             engine->panic().panic();
         },
         {waits("Page step"), waits("Page step"), waits("Panic")},
         [this] {
             // Each once, in the order they came.
             const QStringList lines = said_since(0);
             // The count is checked along with the position because indexOf() gives -1 for a
             // missing line, and -1 would pass as "earlier" in the comparisons below.
             const auto at = [&](const char* line) {
                 EXPECT_EQ(lines.count(line), 1) << line;
                 return lines.indexOf(line);
             };
             EXPECT_LT(at("Page: Talk (1/2)"), at("Page: Score (2/2)"));
             EXPECT_LT(at("Page: Score (2/2)"),
                       at("Panic — restored to baseline, VRD state cleared."));
             EXPECT_FALSE(page_view().active());
             EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
             EXPECT_FALSE(has_marker("_VRD_STATE"));
         }},
        {"▶ window configuration (/next_wc)",
         [this] { three_window_configs(); },
         [this] { configs().next_window_config(); },
         {waits("Window configuration step")},
         [this] {
             EXPECT_EQ(configs().index(), 1);
             EXPECT_EQ(last_recalled(), 11);
         }},
        {"◀ window configuration (/prev_wc)",
         [this] { three_window_configs(); },
         [this] { configs().prev_window_config(); },
         {waits("Window configuration step")},
         [this] {
             // One step back from the first of three configurations wraps round to the last: index
             // 2, location 12.
             EXPECT_EQ(configs().index(), 2);
             EXPECT_EQ(last_recalled(), 12);
         }},
    };

    WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Preferences are kept by session name, so each case gets a name of its own ("Busy 1",
        // "Busy 2" and so on); with a name used twice, the pages or rules of an earlier case could
        // come back.
        ASSERT_NO_FATAL_FAILURE(open("Busy " + std::to_string(++n)));
        c.prepare();
        // Cleared after prepare, so that the counts in check cover only Veilo and the action that
        // arrived.
        host.clear_commands();
        reporter = {};

        bool exporting = false;
        std::size_t sent_meanwhile = 0;
        QStringList said_meanwhile;
        // Runs while veilo() below is still waiting. The sizes taken just before and after
        // arrive() separate what the action sent and said at once from what Veilo does around it.
        during_export.arm([&] {
            exporting = engine->veilo().running();
            const std::size_t sent = host.commands().size();
            const std::size_t reports = reporter.reports.size();
            c.arrive();
            sent_meanwhile = host.commands().size() - sent;
            said_meanwhile = said_since(reports);
        });
        host.set_selection(0, 9000);
        // Holds back the export's answer so that the GUI thread is still waiting when the action
        // arrives. It has to be set before veilo() is called.
        host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 800);
        engine->veilo().veilo();
        // Guards the case itself: had the action come before or after Veilo, the expectations
        // below would prove nothing about overlapping actions.
        ASSERT_TRUE(exporting) << "the action arrived while Veilo exported";
        EXPECT_EQ(sent_meanwhile, 0u) << "nothing of it reached Pro Tools inside Veilo";
        EXPECT_EQ(said_meanwhile, c.said) << said_meanwhile.join('|').toStdString();
        EXPECT_TRUE(reporter.result.startsWith("Hidden ")) << "Veilo went through";
        // Queued actions run only after veilo() has returned, so check would look too early
        // without this.
        ASSERT_NO_FATAL_FAILURE(settle());
        c.check();
        // A check may act itself, as Panic's does with its restart; what that posts must be done
        // before the next case opens its session.
        ASSERT_NO_FATAL_FAILURE(settle());
    }
}

// The end of a period waits for a fit posted just before it, handling
// events: what arrives in that wait must not run the rest of the period's
// end against a new state.
TEST_F(ActionsWhileBusy, EndingAPeriodIsOneStepForOtherActions) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> arrive;
        std::function<void()> check;
    };
    // Shared by the steps of the first case: prepare fills the session and its record, arrive
    // notes where the log stood, and check compares against them. They are declared ahead of the
    // cases, which capture them by reference.
    std::optional<standin::Session> other;
    Json other_record;
    std::size_t switched_at = 0;
    const Case cases[] = {
        {"Pro Tools opens another session with a period of its own",
         [&] {
             // "Cue 13" as Veilo left it: its record and heights snapshot.
             host.set_selection(0, 9000);
             engine->veilo().veilo();
             ASSERT_TRUE(has_marker("_VRD_HEIGHTS"));
             // Copied while the period is running, before restore_tracks() clears its markers. The
             // copy, renamed, is thus a session left in mid-period, while the one now open starts
             // clean.
             other = standin::session_from_json(host.state());
             other->name = "Cue 13";
             other_record = state_record();
             engine->restore_tracks();
             ASSERT_FALSE(engine->layers().active());
         },
         [&] {
             // Taken before the switch, so that even a command sent on entering the new session
             // would be counted.
             switched_at = host.commands().size();
             host.open_session(*other);
             engine->link().check_session_name();
         },
         [&] {
             EXPECT_TRUE(reporter.said("Restore stopped: the session changed."));
             EXPECT_NE(reporter.result, "All tracks restored!");
             EXPECT_EQ(engine->link().current_session_name(), "Cue 13");
             EXPECT_EQ(
                 sent_since(switched_at, {"CId_SelectMemoryLocation", "CId_ClearMemoryLocation",
                                          "CId_CreateMemoryLocation", "CId_EditMemoryLocation",
                                          "CId_SetTrackHiddenState"}),
                 0)
                 << "the new session is left as it is";
             // Had the rest of the old period's end run on, it would have cleared this marker and
             // the record in the wrong session.
             EXPECT_TRUE(has_marker("_VRD_HEIGHTS"));
             EXPECT_EQ(state_record(), other_record);
             EXPECT_TRUE(engine->layers().active()) << "its period is taken up, not cleared";
             EXPECT_TRUE(engine->veilo().focused());
             EXPECT_TRUE(reporter.said("Veilo active for 'Cue 13' — Rendavo ready"));
         }},
        {"/hide", [] {}, [this] { engine->run_veilo(); },
         [&] {
             // Veilo is not running here, so the general answer is due. No export means that the
             // refused /hide did not even begin, and the period still ends in full.
             EXPECT_TRUE(reporter.said(PREVIOUS_ACTION));
             EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 0);
             EXPECT_EQ(reporter.result, "All tracks restored!");
             EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
             EXPECT_FALSE(engine->veilo().focused());
             EXPECT_FALSE(engine->layers().active());
             EXPECT_FALSE(has_marker("_VRD_STATE"));
             EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
         }},
    };

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open("Ending " + std::to_string(++n)));
        c.prepare();
        // Comes after prepare, which may itself start and end a period. The flip starts the one
        // that this case ends.
        two_pages();
        page_view().flip_next_page();
        ASSERT_TRUE(page_view().active());
        reporter = {};

        // The heights go back after a fit posted just now has reached Pro
        // Tools; the arrival is handled in that wait.
        bool restoring = false;
        // Posted ahead of the fit, so that it is handled first when restore_tracks() waits for
        // that fit. Posted after it, the arrival could miss the wait.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                // True only between the start of the ending and the return of the heights: the
                // period is still on, and no location has been recalled since the log was cleared.
                restoring = engine->layers().active() && count("CId_SelectMemoryLocation") == 0;
                c.arrive();
            },
            Qt::QueuedConnection);
        host.clear_commands();
        // Posts the fit that restore_tracks() has to wait for. Without it the arrival might be
        // handled only in settle(), when the period is already over.
        engine->layers().apply_page_heights();
        engine->restore_tracks();
        ASSERT_TRUE(restoring) << "the action arrived while the period ended";
        ASSERT_NO_FATAL_FAILURE(settle());
        c.check();
    }
}

// What is queued runs before anything that arrives after it: a /hide that
// comes as Veilo ends, with a Panic waiting, is turned away.
TEST_F(ActionsWhileBusy, AQueuedPanicIsNotOvertaken) {
    WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    during_export.arm([this] { engine->panic().panic(); });
    host.set_selection(0, 9000);
    host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 300);
    engine->veilo().veilo();
    ASSERT_TRUE(during_export.done());
    // Drops what Veilo and the waiting Panic have said so far, so that the refusal below must be
    // the only line.
    reporter = {};
    // No events are handled between Veilo's return and this call, so Panic still waits in the
    // queue and the gate has to turn /hide away although nothing is running.
    engine->run_veilo(); // posted while Veilo finished
    EXPECT_EQ(said_since(0), QStringList{PREVIOUS_ACTION});
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(reporter.said("Panic — restored to baseline, VRD state cleared."));
    EXPECT_EQ(count("CId_ExportSessionInfoAsText"), 1);
    EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
    EXPECT_FALSE(engine->layers().active());
}

// Presses made on the view of a session Pro Tools has left (another one
// opened, or its start screen) are not done anywhere: the window still
// showed the session left when they came.
TEST_F(ActionsWhileBusy, APressOnASessionLeftIsDropped) {
    // leave and press both happen during Veilo's export, in the order that pressed_first gives.
    // `said` is the line that must appear, and no report may match one in `never`.
    struct Case {
        const char* what;
        std::function<void()> leave;
        std::function<void()> press;
        QString said;
        // Lines the action would have said had it run.
        QStringList never;
        // Queued first, then dropped at its turn.
        bool pressed_first = false;
    };
    const Case cases[] = {
        {"Panic after another session opened",
         [this] {
             host.open_session(cue_session("Reel 9"));
             engine->link().check_session_name();
         },
         [this] { engine->panic().panic(); },
         "Panic dropped: the session changed.",
         {"Panic —", "[Panic]"}},
        {"▶ at the start screen",
         [this] {
             host.close_session();
             engine->link().check_session_name();
         },
         [this] { page_view().flip_next_page(); },
         "No session open in Pro Tools",
         {"Page:", "Page flip error"}},
        {"▶ window configuration after another session opened",
         [this] {
             host.open_session(cue_session("Reel 10"));
             engine->link().check_session_name();
         },
         [this] { configs().next_window_config(); },
         "Window configuration step dropped: the session changed.",
         {"next_window_config"}},
        {"Panic queued, then another session opened",
         [this] {
             host.open_session(cue_session("Reel 11"));
             engine->link().check_session_name();
         },
         [this] { engine->panic().panic(); },
         "Panic dropped: the session changed.",
         {"Panic —", "[Panic]"},
         true},
    };
    WhenReceived during_export(host, "CId_ExportSessionInfoAsText");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open("Left " + std::to_string(++n)));
        // Pages and configurations are there in every case, so that a press that did run would
        // find something to change.
        two_pages();
        three_window_configs();
        std::size_t left_at = 0;
        // With pressed_first the press is accepted for the old session and has to be dropped at
        // its turn; otherwise it comes when the engine already knows of the switch.
        during_export.arm([&] {
            if (c.pressed_first)
                c.press();
            c.leave();
            left_at = host.commands().size();
            if (!c.pressed_first)
                c.press();
        });
        host.set_selection(0, 9000);
        host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 300);
        reporter = {};
        engine->veilo().veilo();
        ASSERT_TRUE(during_export.done());
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(reporter.said(c.said)) << said_since(0).join('|').toStdString();
        for (const QString& line : c.never)
            EXPECT_FALSE(reporter.said(line)) << line.toStdString();
        // This covers Veilo as well: it was still exporting when the session was left, and must
        // not hide tracks in the new one.
        EXPECT_EQ(changes_since(left_at), QStringList());
    }
}

// Each action reads the session's name before it changes anything: Pro
// Tools may have opened another session since the last poll, whose tracks,
// memory locations and preferences are not this one's.
TEST_F(ActionsWhileBusy, AnActionAfterAnUnnoticedSwitchTouchesNeitherSession) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> act;
        QString said;
    };
    // "Reel 9": a folder, and a memory location of its own at every number
    // the program takes first.
    standin::Session other = cue_session("Reel 9");
    // Gives Guess Folders something to find; without a folder it would end with "No folder tracks
    // found" and the case would show nothing.
    standin::Track folder;
    folder.name = "DX";
    folder.type = "TT_BasicFolder";
    other.tracks.insert(other.tracks.begin(), std::move(folder));
    // The folder was put in front, so index 1 is now the track that came first in the cue session.
    other.tracks[1].parent = "DX";
    for (int number = 990; number <= 999; ++number) {
        other.memory_locations[number].number = number;
        other.memory_locations[number].name = "Verse";
    }
    const Case cases[] = {
        {"Rendavo",
         [this] {
             host.set_selection(0, 9000);
             engine->veilo().veilo();
             ASSERT_TRUE(engine->veilo().focused());
         },
         [this] { engine->restore_tracks(); }, "Restore stopped: the session changed."},
        {"Guess Folders", [] {}, [this] { engine->pages().guess_pages_from_folders(); },
         "Guess Folders stopped: the session changed."},
        {"Panic", [] {}, [this] { engine->panic().panic(); },
         "Panic stopped: the session changed."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string left = "Unnoticed " + std::to_string(++n);
        ASSERT_NO_FATAL_FAILURE(open(left));
        c.prepare();
        // There is no check_session_name() here, on purpose: the engine still believes in the old
        // session, and the action itself has to discover the switch.
        host.open_session(other);
        // Cleared after the switch and before the action, so changes_since(0) sees everything the
        // action sends.
        host.clear_commands();
        reporter = {};
        c.act();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(reporter.said(c.said)) << said_since(0).join('|').toStdString();
        EXPECT_EQ(engine->link().current_session_name(), "Reel 9");
        EXPECT_EQ(changes_since(0), QStringList());
        const standin::Session now = host.session().value();
        // Only the locations that "Reel 9" brought along are compared. Others may have been added,
        // such as the panic baseline taken on entering.
        for (const auto& [number, location] : other.memory_locations)
            EXPECT_TRUE(now.memory_locations.contains(number) &&
                        now.memory_locations.at(number).name == location.name)
                << number;
        const Json file =
            engine::load_prefs_file(engine->prefs().prefs_path(), [](const QString&) {});
        // Pages guessed from the folder DX must not be saved under the session that was left. A
        // missing file section or session entry reads as an empty object, which passes.
        const auto entry = file.value("sessions", Json::object()).value(left, Json::object());
        EXPECT_FALSE(entry.contains("pages")) << entry.dump();
    }
}

// Pro Tools turns busy in the middle of an action (a dialog comes up while
// Veilo exports, or while the end of a period waits for its fit): the
// action turns back whole, says so once, and goes through once Pro Tools
// is ready again.
TEST_F(ActionsWhileBusy, ProToolsTurningBusyInsideAnActionChangesNothing) {
    // Once busy_from reaches the host, Pro Tools stays busy. act is done twice, first into that
    // and then with Pro Tools ready; after brings the session back to rest, so that the same
    // closing checks fit both cases.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* busy_from;
        std::function<void()> act;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"Veilo, busy from its export on",
         [this] {
             host.set_selection(0, 9000);
             host.add_fault("CId_ExportSessionInfoAsText", standin::FaultMode::Delay, 1, 300);
         },
         "CId_ExportSessionInfoAsText", [this] { engine->veilo().veilo(); },
         [this] {
             // The second Veilo must focus as usual. Rendavo then ends its period, as the shared
             // checks at the end expect none.
             EXPECT_EQ(hidden_in_host(), FOCUS_HIDDEN);
             engine->restore_tracks();
         }},
        {"Rendavo ending Page View, busy from the wait for its fit",
         [this] {
             two_pages();
             page_view().flip_next_page();
             ASSERT_TRUE(page_view().active());
         },
         "CId_GetSessionName", [this] { engine->restore_tracks(); }, [] {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open("Turning " + std::to_string(++n)));
        c.prepare();
        // Noted after prepare, as the state the failed action must leave: no page and no period in
        // the Veilo case, both on in the Rendavo case.
        const QStringList shown = visible_in_host();
        const bool paged = page_view().active();
        const bool period = engine->layers().active();
        WhenReceived turning(host, c.busy_from);
        // Far longer than the action takes, so the busy state ends only when it is lifted below
        // and not by itself halfway through.
        turning.arm([this] { host.set_busy(std::chrono::hours(1)); });
        reporter = {};
        c.act();
        ASSERT_TRUE(turning.done());
        host.set_busy(std::chrono::milliseconds(0));
        const QStringList said = said_since(0);
        EXPECT_EQ(said.count(engine::HOST_BUSY), 1) << said.join('|').toStdString();
        EXPECT_EQ(visible_in_host(), shown);
        EXPECT_EQ(page_view().active(), paged);
        EXPECT_EQ(engine->layers().active(), period);
        // Heights and record must survive the failed attempt, since the second one needs them to
        // end the period.
        if (period) {
            EXPECT_TRUE(has_marker("_VRD_HEIGHTS"));
            EXPECT_TRUE(recorded("page_flip_active"));
        }

        reporter = {};
        c.act();
        c.after();
        EXPECT_FALSE(reporter.said(engine::HOST_BUSY));
        EXPECT_EQ(hidden_in_host(), QStringList{"Muted"});
        EXPECT_FALSE(engine->layers().active());
        EXPECT_FALSE(has_marker("_VRD_STATE"));
        EXPECT_FALSE(has_marker("_VRD_HEIGHTS"));
    }
}
