// The main window against the stand-in host: what the user sees and what
// Pro Tools receives.
#include "app_fixture.h"

#include "app/icon_button.h"
#include "app/status_display.h"
#include "panel/action_bars.h"
#include "panel/inherit_view.h"
#include "panel/pages_bar.h"
#include "panel/pages_view.h"
#include "panel/track_list.h"
#include "panel/track_panel.h"
#include "panel/track_row.h"
#include "panel/wc_transfer_dialog.h"
#include "standin/session.h"
#include "storage/marker_codec.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <httplib.h>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace apptest;

namespace {

class MainWindow : public AppTest {
protected:
    std::unique_ptr<app::Program> program;

    void SetUp() override { host.start(); }
    void TearDown() override { program.reset(); }

    app::VeiloApp& open() {
        program = std::make_unique<app::Program>(environment());
        return program->window();
    }

    int log_count(const QString& needle) const {
        return static_cast<int>(log_text().count(needle));
    }
};

} // namespace

TEST_F(MainWindow, ConnectsAtConstructionAndListsTheTracksInOrder) {
    auto& w = open();
    EXPECT_EQ(w.pt_status->text(), "● Connected to Pro Tools");
    EXPECT_EQ(w.pt_status->styleSheet(), "color: #31ca6c;");
    EXPECT_TRUE(w.focus_btn->isEnabled());
    EXPECT_FALSE(w.restore_btn->isEnabled());
    EXPECT_EQ(w.engine().link().current_session_name().toStdString(),
              host.state()["name"].get<std::string>());
    EXPECT_EQ(w.engine().tracks().names(), host_track_names());
    EXPECT_TRUE(log_text().contains(
        QStringLiteral("Session: '%1'").arg(w.engine().link().current_session_name())));

    // Type defaults: folders, aux, VCA and video start as "never_hide".
    const auto state = host.state();
    for (const auto& track : state["tracks"]) {
        const QString name = QString::fromStdString(track["name"]);
        const std::string type = track.value("type", "TT_Audio");
        const bool exempt = type == "TT_RoutingFolder" || type == "TT_Aux" || type == "TT_Video" ||
                            type == "TT_Vca" || type == "TT_BasicFolder";
        EXPECT_EQ(w.engine().tracks().rule(name), exempt ? "never_hide" : "normal")
            << name.toStdString();
    }
    EXPECT_EQ(w.size(), QSize(480, 760));
    EXPECT_TRUE(w.right_panel->isHidden());
    EXPECT_TRUE(w.divider->isHidden());
}

TEST_F(MainWindow, WaitsForProToolsAndConnectsWhenItAnswers) {
    host.stop();
    auto& w = open();
    EXPECT_EQ(w.pt_status->text(), "● Waiting for Pro Tools...");
    EXPECT_FALSE(w.focus_btn->isEnabled());
    EXPECT_EQ(w.engine().tracks().size(), 0);
    pump(1200);
    EXPECT_EQ(log_count("check_session_name error"), 0) << log_text().toStdString();

    host.restart();
    ASSERT_TRUE(wait_until([&] { return w.engine().link().connected(); }, 5000));
    EXPECT_EQ(w.pt_status->text(), "● Connected to Pro Tools");
    EXPECT_EQ(w.engine().tracks().names(), host_track_names());
}

TEST_F(MainWindow, NoticesALostConnectionOnceAndReconnects) {
    auto& w = open();
    host.stop();
    ASSERT_TRUE(wait_until([&] { return !w.engine().link().connected(); }, 3000));
    EXPECT_EQ(w.pt_status->text(), "● Waiting for Pro Tools...");
    pump(1500);
    EXPECT_EQ(log_count("Lost connection to Pro Tools"), 1);
    EXPECT_EQ(log_count("check_session_name error"), 0);

    standin::Track late;
    late.name = "Late Arrival";
    host.add_track(late);
    host.restart();
    ASSERT_TRUE(wait_until([&] { return w.engine().link().connected(); }, 5000));
    EXPECT_EQ(w.pt_status->text(), "● Connected to Pro Tools");
    EXPECT_TRUE(w.engine().tracks().contains("Late Arrival"));

    // The new connection listens for events again.
    host.new_session("After Restart");
    ASSERT_TRUE(
        wait_until([&] { return w.engine().link().current_session_name() == "After Restart"; }));
}

// Pro Tools at its start screen, then busy with a dialog: the label names
// each state, and Veilo waits for a session.
TEST_F(MainWindow, ItsLabelNamesProToolsStates) {
    auto& w = open();
    host.close_session();
    ASSERT_TRUE(
        wait_until([&] { return w.pt_status->text() == "● No session open in Pro Tools"; }));
    ASSERT_TRUE(wait_until([&] { return w.engine().tracks().size() == 0; }));
    EXPECT_FALSE(w.focus_btn->isEnabled());

    host.open_session(standin::demo_session());
    ASSERT_TRUE(wait_until([&] { return w.pt_status->text() == "● Connected to Pro Tools"; }));
    ASSERT_TRUE(wait_until([&] { return w.engine().tracks().size() > 0; }));
    EXPECT_TRUE(w.focus_btn->isEnabled());

    host.set_busy(std::chrono::hours(1));
    ASSERT_TRUE(wait_until([&] { return w.pt_status->text() == "● Pro Tools is busy"; }));
    host.set_busy(std::chrono::milliseconds(0));
    ASSERT_TRUE(wait_until([&] { return w.pt_status->text() == "● Connected to Pro Tools"; }));
    EXPECT_EQ(log_count("Pro Tools is busy"), 1);
    EXPECT_EQ(log_count("No session open in Pro Tools"), 1);
}

TEST_F(MainWindow, SessionDetectorsConvergeOnOneSwitch) {
    auto& w = open();
    const QString first = w.engine().link().current_session_name();
    w.engine().tracks().set_rule(w.engine().tracks().names().first(), engine::ALWAYS_HIDE);

    host.new_session("Reel 2");
    ASSERT_TRUE(wait_until([&] { return w.engine().link().current_session_name() == "Reel 2"; }));
    pump(1500); // let the other detectors see it too
    EXPECT_EQ(w.engine().link().previous_session_name(), first);
    EXPECT_EQ(w.engine().tracks().size(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(
        w.right_panel->track_scroll->viewport()->findChildren<panel::TrackRow*>().isEmpty());
    EXPECT_EQ(log_count("Session created: 'Reel 2'") + log_count("Session changed to 'Reel 2'"), 1)
        << log_text().toStdString();

    // An opened event for the session already followed changes nothing.
    w.engine().link().on_session_opened();
    EXPECT_TRUE(log_text().contains("Session opened event for 'Reel 2' (already current)"));
    EXPECT_EQ(w.engine().link().previous_session_name(), first);

    // Back to the demo: its own rules come back from the preferences file,
    // none went to Reel 2.
    host.open_session(standin::demo_session());
    ASSERT_TRUE(wait_until([&] { return w.engine().link().current_session_name() == first; }));
    EXPECT_EQ(w.engine().tracks().rule(w.engine().tracks().names().first()), "always_hide");
    EXPECT_EQ(w.engine().link().previous_session_name(), "Reel 2");
    EXPECT_EQ(w.right_panel->inherit_btn->toolTip(), "Last session: 'Reel 2' (no saved prefs)");
}

TEST_F(MainWindow, TrackListWatchReloadsOnRenameOnly) {
    auto& w = open();
    const QString keep = w.engine().tracks().names().at(3);
    w.engine().tracks().set_rule(keep, engine::NEVER_HIDE);
    const QString rule = w.engine().tracks().rule(keep);
    const QString renamed = w.engine().tracks().names().at(5);

    host.rename_track(renamed.toStdString(), "Renamed Track");
    w.engine().check_track_changes();
    EXPECT_FALSE(w.engine().tracks().contains(renamed));
    EXPECT_TRUE(w.engine().tracks().contains("Renamed Track"));
    EXPECT_EQ(w.engine().tracks().rule(keep), rule);

    // Reordering is not a change: the rows keep their old order.
    const QStringList before = w.engine().tracks().names();
    host.with_session([](standin::Session& s) {
        std::swap(s.tracks[s.tracks.size() - 1], s.tracks[s.tracks.size() - 2]);
    });
    w.engine().check_track_changes();
    EXPECT_EQ(w.engine().tracks().names(), before);
}

TEST_F(MainWindow, SelectionLabelFollowsTheHost) {
    auto& w = open();
    struct Case {
        qint64 in, out;
        const char* text;
        const char* style;
    };
    const Case cases[] = {
        {48000, 96000, "Selection: 48000 → 96000 samples", "color: #ecb8b6; font-size: 12px;"},
        {5000, 5000, "No timeline selection", "color: gray; font-size: 12px;"},
        {0, 1, "Selection: 0 → 1 samples", "color: #ecb8b6; font-size: 12px;"},
    };
    for (const auto& c : cases) {
        host.set_selection(c.in, c.out);
        w.engine().poll_selection();
        EXPECT_EQ(w.selection_label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(w.selection_label->styleSheet(), c.style);
    }
}

TEST_F(MainWindow, StatusLineLogAndNotifications) {
    auto& w = open();
    struct LogCase {
        engine::Level level;
        const char* color;
        const char* logged;
    };
    const LogCase log_cases[] = {
        {engine::Level::Info, "#aaaaaa", "[INFO]"},
        {engine::Level::Warning, "#c47a00", "[WARNING]"},
        {engine::Level::Error, "#FFFFFF", "[ERROR]"},
    };
    for (const auto& c : log_cases) {
        const QString msg = QStringLiteral("message at %1").arg(c.logged);
        w.status().log(msg, c.level);
        EXPECT_EQ(w.action_status->text(), msg);
        EXPECT_EQ(w.action_status->styleSheet(),
                  QStringLiteral("color: %1; font-size: 11px;").arg(c.color));
        EXPECT_TRUE(log_text().contains(QStringLiteral("%1 %2").arg(c.logged, msg)));
    }

    const QString tricky = QStringLiteral("Track \"A\\B\" isn't 'here'");
    w.status().notify("Veilo Error", tricky, engine::Level::Error);
    EXPECT_EQ(w.action_status->text(), tricky);
    EXPECT_EQ(w.action_status->styleSheet(), "color: #FFFFFF; font-size: 11px;");
    EXPECT_TRUE(log_text().contains("[ERROR] [Veilo Error] " + tricky));
    w.status().notify("Diagnostics", "Copied to clipboard.");
    EXPECT_TRUE(log_text().contains("[WARNING] [Diagnostics] Copied to clipboard."));
    ASSERT_EQ(desktop->notifications.size(), 2);
    EXPECT_EQ(desktop->notifications[0], std::make_pair(QStringLiteral("Veilo Error"), tricky));

    w.status().log("");
    EXPECT_EQ(w.action_status->text(), "");

    // Messages name sessions and tracks: markup in them is shown as text.
    for (QLabel* label :
         {w.action_status, w.selection_label, w.pt_status, w.right_panel->sel_label})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(MainWindow, DiagnosticsMenuActions) {
    auto& w = open();
    QFile::remove(w.diagnostics().log_file_path());
    w.show_diagnostics_log();
    EXPECT_TRUE(desktop->revealed.isEmpty());
    ASSERT_EQ(desktop->notifications.size(), 1);
    EXPECT_EQ(desktop->notifications[0].second, "Nothing has been logged yet.");

    w.copy_diagnostics();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Nothing has been logged yet."));
    w.show_diagnostics_log();
    EXPECT_EQ(desktop->revealed, QStringList{w.diagnostics().log_file_path()});
}

TEST_F(MainWindow, ClosingHidesToTheTrayAndPanelToggles) {
    auto& w = open();
    w.show();
    w.move(40, 30);
    const QPoint where = w.pos();
    w.toggle_track_panel();
    EXPECT_EQ(w.width(), 1240);
    EXPECT_TRUE(w.right_panel->isVisible());
    EXPECT_TRUE(w.divider->isVisible());
    EXPECT_EQ(w.track_panel_btn->text(), "◀  Track Rules");
    for (QPushButton* button :
         {w.right_panel->inherit_btn, w.right_panel->refresh_btn, w.right_panel->recalc_btn})
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    w.toggle_track_panel();
    EXPECT_EQ(w.size(), QSize(480, 760));
    EXPECT_EQ(w.pos(), where);
    EXPECT_EQ(w.track_panel_btn->text(), "▶  Track Rules");
    EXPECT_TRUE(w.right_panel->isHidden());

    w.close();
    EXPECT_TRUE(w.isHidden());
    EXPECT_TRUE(w.engine().selection_timer().isActive());
    w.show_from_tray();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, RowClicksSelectAndReloadClears) {
    auto& w = open();
    w.show();
    w.toggle_track_panel();
    const QStringList names = w.engine().tracks().names();
    w.engine().tracks().click(names[1], false, false);
    w.engine().tracks().click(names[4], true, false);
    EXPECT_EQ(w.engine().tracks().selected().size(), 4);
    EXPECT_TRUE(w.right_panel->sel_bar->isVisibleTo(w.right_panel));
    EXPECT_EQ(w.right_panel->sel_label->text(), "4 tracks selected");
    QCoreApplication::processEvents();
    ASSERT_NE(w.right_panel->track_scroll->row_for(names[3]), nullptr);
    EXPECT_TRUE(w.right_panel->track_scroll->row_for(names[3])->is_selected());

    w.engine().load_tracks();
    EXPECT_TRUE(w.engine().tracks().selected().isEmpty());
    EXPECT_FALSE(w.right_panel->sel_bar->isVisibleTo(w.right_panel));
    EXPECT_FALSE(w.engine().tracks().selection_anchor().has_value());
}

TEST_F(MainWindow, FailedReloadKeepsRowsAndReportsIt) {
    auto& w = open();
    const QStringList names = w.engine().tracks().names();
    w.engine().tracks().click(names[0], false, false);
    host.add_fault("CId_GetTrackList", standin::FaultMode::Error, 1);
    w.engine().load_tracks();
    EXPECT_EQ(w.engine().tracks().names(), names);
    EXPECT_EQ(w.engine().tracks().selected().size(), 1);
    EXPECT_TRUE(w.action_status->text().startsWith("Error loading tracks: PTSL Error: "));
    EXPECT_TRUE(log_text().contains("[ERROR] Error loading tracks:"));
}

TEST_F(MainWindow, ShutdownStopsTimersAndClosesTheChannel) {
    auto& w = open();
    program->shutdown();
    for (QTimer* timer :
         {&w.engine().link().connect_timer(), &w.engine().link().session_name_timer(),
          &w.engine().selection_timer(), &w.engine().track_monitor_timer()})
        EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(w.tray->isVisible());
    EXPECT_THROW(w.engine().link().client()->get_session_name(), ptlink::PtslTransportError);
    host.clear_commands();
    pump(1200);
    EXPECT_TRUE(host.commands().empty());
}

// The session's saved trim shows in the field; an edit there is saved with
// the session's preferences half a second later.
TEST_F(MainWindow, SavedTrimShowsInTheFieldAndEditsAreSaved) {
    host.with_session([](standin::Session& s) {
        standin::MemoryLocation m;
        m.number = 999;
        m.name = "_VRD_PREF";
        m.comments = storage::encode_marker_payload(
            ptlink::Json{{"version", 1}, {"crossfade_trim_frames", 6}, {"track_prefs", {}}});
        s.memory_locations[999] = m;
    });
    auto& w = open();
    EXPECT_EQ(w.trim_frames->text(), "6");
    EXPECT_EQ(w.engine().veilo().trim_frames(), "6");

    w.trim_frames->setText(" 8");
    const QString prefs_file = data.path() + "/veilo_prefs.json";
    ASSERT_TRUE(wait_until([&] { return QFile::exists(prefs_file); }));
    QFile file(prefs_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ptlink::Json::parse(file.readAll().toStdString())["global"]["crossfade_trim_frames"],
              8);
}

TEST_F(MainWindow, InheritMenuBeforeAnySwitch) {
    auto& w = open();
    EXPECT_TRUE(w.right_panel->inherit_btn->isEnabled());
    EXPECT_EQ(w.right_panel->inherit_btn->toolTip(), "No previous session this run");
    const auto menu = w.right_panel->inherit_view->menu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "⬇  From last session (none this run)");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), "📂  From PTX file...");
    EXPECT_TRUE(actions[1]->isEnabled());
}

// A row's page menu offers the pages, the clicked track's checked, and edits
// them.
TEST_F(MainWindow, PageMenuOffersThePages) {
    auto& w = open();
    const QString track = w.engine().tracks().names().first();
    {
        const auto menu = w.right_panel->pages_view->page_menu(track);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions[0]->text(), "No pages — use '+ Page' to create one");
        EXPECT_FALSE(actions[0]->isEnabled());
    }
    ASSERT_TRUE(w.engine().pages().add_page("A"));
    ASSERT_TRUE(w.engine().pages().add_page("B"));
    w.engine().pages().toggle_page({track}, "B");
    const auto menu = w.right_panel->pages_view->page_menu(track);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), "A");
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Add to all pages");
    EXPECT_EQ(actions[4]->text(), "Remove from all pages");
    actions[0]->trigger();
    EXPECT_EQ(w.engine().tracks().track_pages().value(track), (QSet<QString>{"A", "B"}));
}

// Chips take their colours by position; a chip's "×" deletes its page once
// its own click is over, and the preferences are saved at once.
TEST_F(MainWindow, PageChipsColoursAndDelete) {
    auto& w = open();
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(w.engine().pages().add_page(QStringLiteral("P%1").arg(i)));
    const QList<QFrame*> chips = w.right_panel->pages_chip_scroll->chips();
    ASSERT_EQ(chips.size(), 8);
    EXPECT_TRUE(chips[0]->styleSheet().contains("#1a4a72"));
    EXPECT_TRUE(chips[1]->styleSheet().contains("#5c1a80"));
    EXPECT_TRUE(chips[7]->styleSheet().contains("#1a4a72")) << "the eighth is the first again";
    const QString first_track = w.engine().tracks().names().first();
    w.engine().pages().toggle_page({first_track}, "P2");

    // Every edit rebuilds the bar.
    auto* remove =
        w.right_panel->pages_chip_scroll->chips()[0]->findChild<QPushButton*>("page_chip_delete");
    ASSERT_TRUE(remove);
    remove->click();
    EXPECT_EQ(w.engine().tracks().pages().size(), 8) << "not while the click runs";
    ASSERT_TRUE(wait_until([&] { return w.engine().tracks().pages().size() == 7; }));
    const QList<QFrame*> after = w.right_panel->pages_chip_scroll->chips();
    ASSERT_EQ(after.size(), 7);
    EXPECT_TRUE(after[0]->styleSheet().contains("#1a4a72")) << "P2 takes the first colours";
    EXPECT_TRUE(log_text().contains("Saved prefs for "));

    // The row of a track on a page shows it in the page's colours.
    w.show();
    w.toggle_track_panel();
    ASSERT_TRUE(
        wait_until([&] { return w.right_panel->track_scroll->row_for(first_track) != nullptr; }));
    auto* row = w.right_panel->track_scroll->row_for(first_track);
    EXPECT_EQ(row->page_btn()->text(), "P2");
    EXPECT_TRUE(row->page_btn()->styleSheet().contains("#1a4a72"));
}

// The Scene Guide chosen on its row, Autopilot switched on with its button,
// and the status line following the scene Pro Tools' cursor is in.
TEST_F(MainWindow, AutopilotFromTheGuideRowToTheSceneLine) {
    auto& w = open();
    w.show();
    w.toggle_track_panel();
    ASSERT_TRUE(
        wait_until([&] { return w.right_panel->track_scroll->row_for("SCENES") != nullptr; }));
    EXPECT_FALSE(w.autopilot_btn->isEnabled());
    EXPECT_FALSE(w.right_panel->recalc_btn->isEnabled());

    w.right_panel->track_scroll->row_for("SCENES")->scene_btn()->click();
    EXPECT_TRUE(w.right_panel->track_scroll->row_for("SCENES")->scene_btn()->isChecked());
    EXPECT_TRUE(w.right_panel->recalc_btn->isEnabled());
    EXPECT_EQ(w.action_status->text(), "◎ Scene guide ready: 8 scenes found.");
    EXPECT_TRUE(w.autopilot_btn->isEnabled());
    EXPECT_EQ(w.autopilot_btn->text(), "◎  Autopilot");
    EXPECT_TRUE(w.autopilot_btn->styleSheet().contains("#704000"));

    w.autopilot_btn->click();
    EXPECT_EQ(w.autopilot_btn->text(), "◎  Autopilot  ON");
    EXPECT_TRUE(w.autopilot_btn->styleSheet().contains("background-color: #A95700"));
    EXPECT_TRUE(w.autopilot_btn->styleSheet().contains("font-weight: bold"));
    EXPECT_FALSE(w.focus_btn->isEnabled());
    EXPECT_FALSE(w.restore_btn->isEnabled());

    host.set_edit_selection({"SCENES"});
    host.set_selection(8000000, 8000000);
    EXPECT_TRUE(wait_until([&] { return w.action_status->text() == "◎ Autopilot: SC03 Tavern"; }));

    emit program->remote().server().trigger_autopilot();
    EXPECT_TRUE(wait_until([&] { return w.autopilot_btn->text() == "◎  Autopilot"; }));
    EXPECT_EQ(w.action_status->text(), "◎ Autopilot disabled — tracks restored.");
    EXPECT_TRUE(w.focus_btn->isEnabled());
}

// Page View from its buttons: the label and its looks, the exit button, and
// Panic, enabled once the session was looked at.
TEST_F(MainWindow, PageViewButtonsAndPanic) {
    auto& w = open();
    EXPECT_FALSE(w.page_bar->next_btn->isEnabled());
    EXPECT_EQ(w.page_bar->label->text(), "No pages");
    EXPECT_TRUE(w.panic_btn->isEnabled());

    w.engine().pages().guess_pages_from_folders();
    const QStringList pages = w.engine().tracks().pages();
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(w.page_bar->next_btn->isEnabled());
    EXPECT_TRUE(w.page_bar->prev_btn->isEnabled());
    EXPECT_EQ(w.page_bar->label->text(), "—");
    EXPECT_FALSE(w.page_bar->exit_btn->isEnabled());

    w.page_bar->prev_btn->click();
    EXPECT_EQ(w.page_bar->label->text(),
              QStringLiteral("%1  %2/%2").arg(pages.last()).arg(pages.size()));
    EXPECT_EQ(w.page_bar->label->styleSheet(), "color: #80deea; font-size: 11px;");
    EXPECT_TRUE(w.page_bar->exit_btn->isEnabled());
    EXPECT_TRUE(w.restore_btn->isEnabled());
    emit program->remote().server().trigger_next_page();
    EXPECT_TRUE(wait_until([&] {
        return w.page_bar->label->text() ==
               QStringLiteral("%1  1/%2").arg(pages.first()).arg(pages.size());
    }));

    w.page_bar->exit_btn->click();
    EXPECT_EQ(w.page_bar->label->text(), "—");
    EXPECT_EQ(w.page_bar->label->styleSheet(), "color: #555555; font-size: 11px;");
    EXPECT_EQ(w.action_status->text(), "Page view exited");

    w.page_bar->next_btn->click();
    w.panic_btn->click();
    EXPECT_EQ(w.action_status->text(), "Panic — restored to baseline, VRD state cleared.");
    EXPECT_EQ(w.page_bar->label->text(), "—");
    EXPECT_FALSE(w.restore_btn->isEnabled());
}

// The demo session's window configurations, stepped from the main window.
TEST_F(MainWindow, WindowConfigsStepFromTheirButtons) {
    auto& w = open();
    const auto& configs = w.engine().window_configs().configs();
    ASSERT_GE(configs.size(), 2u);
    EXPECT_EQ(w.wc_bar->label->text(), configs.front().name);
    EXPECT_EQ(w.wc_bar->label->styleSheet(), "color: #8ab8be; font-size: 11px;");
    EXPECT_TRUE(w.wc_bar->next_btn->isEnabled());
    w.wc_bar->next_btn->click();
    EXPECT_EQ(w.wc_bar->label->text(), configs.at(1).name);
    emit program->remote().server().trigger_prev_wc();
    EXPECT_TRUE(wait_until([&] { return w.wc_bar->label->text() == configs.front().name; }));
    std::vector<std::string> recalls;
    for (const auto& c : host.commands())
        if (c.command == "CId_SelectMemoryLocation")
            recalls.push_back(nlohmann::json::parse(c.body)["number"].dump());
    EXPECT_EQ(recalls, (std::vector<std::string>{std::to_string(configs.at(1).number),
                                                 std::to_string(configs.front().number)}));
}

// The remote control steps the window configurations and reports the one
// recalled, its name escaped as the clients read it.
TEST_F(MainWindow, RemoteStepsWindowConfigs) {
    auto& w = open();
    const auto& configs = w.engine().window_configs().configs();
    ASSERT_GE(configs.size(), 2u);
    httplib::Client client("127.0.0.1", program->http_port());
    const auto status = [&] {
        const auto res = client.Get("/window_config_status");
        return res ? nlohmann::json::parse(res->body) : nlohmann::json();
    };
    const auto expected = [&](std::size_t i) {
        return nlohmann::json{{"name", configs.at(i).name.toStdString()},
                              {"index", i + 1},
                              {"total", configs.size()}};
    };
    EXPECT_EQ(status(), expected(0));
    const auto next = client.Post("/next_wc");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_TRUE(wait_until([&] { return w.wc_bar->label->text() == configs.at(1).name; }));
    EXPECT_TRUE(wait_until([&] { return status() == expected(1); }));
    ASSERT_TRUE(client.Post("/prev_wc"));
    EXPECT_TRUE(wait_until([&] { return status() == expected(0); }));
}

TEST_F(MainWindow, EachTransferClickOpensANewDialogWithTheConfigurationsAsTheyAre) {
    auto& w = open();
    const auto& configs = w.engine().window_configs().configs();
    ASSERT_FALSE(configs.empty());
    EXPECT_TRUE(w.wc_bar->transfer_btn->isEnabled());
    w.wc_bar->transfer_btn->click();
    w.wc_bar->transfer_btn->click();
    const auto dialogs = w.findChildren<panel::WCTransferDialog*>();
    ASSERT_EQ(dialogs.size(), 2);
    for (const panel::WCTransferDialog* dialog : dialogs) {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_TRUE(dialog->capture_btn->isEnabled());
        QStringList shown;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            shown.append(label->text());
        for (const auto& c : configs)
            EXPECT_TRUE(shown.contains("  ◎  " + c.name)) << c.name.toStdString();
    }
}

#if !defined(_WIN32)
// Another program holds the remote control's port: one warning, and the
// rest of the program runs. POSIX sockets hold the port; remote_tests
// cover the command server on a taken port on every system.
TEST_F(MainWindow, ATakenPortLeavesOnlyTheRemoteControlOff) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    auto env = environment();
    env.http_port = ntohs(addr.sin_port);
    program = std::make_unique<app::Program>(std::move(env));
    EXPECT_EQ(program->http_port(), 0);
    EXPECT_EQ(log_count(QStringLiteral("Remote control is off: Cannot listen on 127.0.0.1:%1")
                            .arg(ntohs(addr.sin_port))),
              1);
    EXPECT_EQ(program->window().pt_status->text(), "● Connected to Pro Tools");
    EXPECT_TRUE(program->window().focus_btn->isEnabled());
    ::close(holder);
}
#endif

// The remote control drives the same actions as the buttons and reports
// their state; under Autopilot a remote Veilo is accepted and does nothing.
TEST_F(MainWindow, RemoteHideFocusesAndIsIgnoredUnderAutopilot) {
    auto& w = open();
    w.show();
    ASSERT_NE(program->http_port(), 0);
    httplib::Client client("127.0.0.1", program->http_port());
    const auto hidden_in_host = [&] {
        QStringList names;
        const auto session = host.session().value();
        for (const auto& track : session.tracks)
            if (track.hidden)
                names.append(QString::fromStdString(track.name));
        return names;
    };
    const auto get = [&](const char* path) {
        const auto res = client.Get(path);
        return res ? res->body : std::string("no answer");
    };
    EXPECT_EQ(get("/focus_status"), R"({"focused": false})");

    host.set_selection(8000000, 8100000);
    w.engine().poll_selection();
    const auto hide = client.Post("/hide");
    ASSERT_TRUE(hide);
    EXPECT_EQ(hide->status, 200);
    EXPECT_TRUE(wait_until([&] { return hidden_in_host().contains("ADR 1"); }));
    EXPECT_TRUE(wait_until([&] { return get("/focus_status") == R"({"focused": true})"; }));

    const auto restore = client.Post("/restore");
    ASSERT_TRUE(restore);
    EXPECT_TRUE(wait_until([&] { return !hidden_in_host().contains("ADR 1"); }));
    EXPECT_TRUE(wait_until([&] { return get("/focus_status") == R"({"focused": false})"; }));

    w.toggle_track_panel();
    ASSERT_TRUE(
        wait_until([&] { return w.right_panel->track_scroll->row_for("SCENES") != nullptr; }));
    w.right_panel->track_scroll->row_for("SCENES")->scene_btn()->click();
    w.autopilot_btn->click();
    ASSERT_TRUE(w.engine().autopilot().enabled());
    EXPECT_TRUE(wait_until([&] { return get("/autopilot_status") == R"({"enabled": true})"; }));
    pump(300);
    const QStringList before = hidden_in_host();
    const auto ignored = client.Post("/hide");
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->status, 200);
    pump(500);
    EXPECT_EQ(hidden_in_host(), before);
    EXPECT_FALSE(w.engine().veilo().focused());
}
