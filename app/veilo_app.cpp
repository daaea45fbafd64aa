/*
 * Connects the main window's widgets to the engine and handles its window actions. User input goes
 * straight from widget signals to the engine's controllers; state comes back through signals that
 * update buttons, the trim field and the status views. Closing the window only hides it, and
 * show_from_tray() brings it back. The engine, status display, log and environment are held by
 * reference and have to outlive the window.
 */
#include "app/veilo_app.h"

#include "app/about_dialog.h"
#include "app/diagnostics_log.h"
#include "app/icon_button.h"
#include "app/status_display.h"
#include "app/terms.h"
#include "panel/action_bars.h"
#include "panel/status_view.h"
#include "panel/style.h"
#include "panel/track_panel.h"
#include "panel/wc_transfer_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace app {

VeiloApp::VeiloApp(const AppEnvironment& env, engine::Engine& engine, StatusDisplay& status,
                   DiagnosticsLog& log, QWidget* parent)
    : QMainWindow(parent), env_(env), engine_(engine), status_(status), log_(log) {
    // Has to come before bind_engine(), which uses the widget pointers that start out null.
    build_window();
    bind_engine();
    resize(480, 760);
    setup_tray(resource_path(QStringLiteral("Icons")));
}

VeiloApp::~VeiloApp() = default;

void VeiloApp::open_transfer_dialog() {
    engine::Link& link = engine_.link();
    // The client is passed as a function, so the dialog gets the link's current one each time it
    // asks and not the one from when it opened.
    panel::TransferContext context{link, [&link] { return link.client(); }, env_.window_access,
                                   winconfig::TransferWaits::real()};
    auto* dialog =
        new panel::WCTransferDialog(std::move(context), engine_.window_configs().configs(), this);
    // A closed dialog lets go of its capture and the pictures it loaded.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // show() returns at once, so the main window stays usable while the dialog is open.
    dialog->show();
}

void VeiloApp::bind_engine() {
    engine::Engine& e = engine_;
    // The views belong to the widgets they drive.
    new panel::StatusView(e, pt_status_, selection_label_);
    connect(&e.link(), &engine::Link::status_changed, this, [this] {
        // Several status changes can arrive during one connection; the check for an existing
        // activity keeps a single one, and a lost connection releases it.
        if (!engine_.link().connected())
            polling_activity_.reset();
        else if (!polling_activity_)
            polling_activity_ = platform::begin_polling_activity();
    });
    // From here on status lines are visible; those sent earlier reached only the logs.
    status_.show_on(action_status_);
    connect(&e, &engine::Engine::action_state_changed, this, &VeiloApp::show_action_state);

    auto& veilo = e.veilo();
    // textChanged reports only later edits, so the field's starting text is handed over once by
    // hand.
    veilo.set_trim_frames(trim_frames_->text());
    connect(trim_frames_, &QLineEdit::textChanged, &veilo,
            &engine::VeiloController::set_trim_frames);
    // The session's saved trim, once loaded, shows in the field.
    connect(&veilo, &engine::VeiloController::trim_frames_changed, trim_frames_,
            [this](const QString& text) {
                // The field and the controller feed each other. Skipping equal text keeps an edit
                // that comes back from the controller from resetting the cursor while the user
                // types.
                if (trim_frames_->text() != text)
                    trim_frames_->setText(text);
            });
    connect(focus_btn_, &IconButton::clicked, &e, &engine::Engine::run_veilo);
    connect(restore_btn_, &IconButton::clicked, &e, &engine::Engine::restore_tracks);

    new panel::AutopilotButtonView(e, autopilot_btn_);
    connect(wc_bar_, &panel::WindowConfigBar::transfer_requested, this,
            &VeiloApp::open_transfer_dialog);
    connect(panic_btn_, &QPushButton::clicked, &e.panic(), &engine::PanicController::panic);
    // The signal covers changes only; this call sets the buttons to the state that holds now.
    show_action_state(e.action_state());
}

// ---- What the engine shows ----

void VeiloApp::show_action_state(const engine::ActionState& state) {
    // The label and the enabled state come from separate flags, so the text alone does not say
    // whether the button can be clicked.
    focus_btn_->setText(state.veilo_working ? QStringLiteral("Working...")
                                            : QStringLiteral("Veilo"));
    focus_btn_->setEnabled(state.veilo_enabled);
    restore_btn_->setEnabled(state.rendavo_enabled);
    panic_btn_->setEnabled(state.panic_enabled);
}

// ---- Window ----

void VeiloApp::toggle_track_panel() {
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false while
    // the whole window is hidden, and the toggle would then go the wrong way.
    const bool open = right_panel_->isHidden();
    right_panel_->setVisible(open);
    divider_->setVisible(open);
    track_panel_btn_->setText(open ? QStringLiteral("◀  Track Rules")
                                   : QStringLiteral("▶  Track Rules"));
    panel::set_look(track_panel_btn_, "state",
                    open ? QStringLiteral("open") : QStringLiteral("closed"));
    // The closed width matches the one set in the constructor; the height stays as the user left
    // it.
    resize(open ? 1240 : 480, height());
}

void VeiloApp::closeEvent(QCloseEvent* event) {
    // An ignored close event keeps the window alive, so hiding it is all that happens and the
    // engine's work goes on.
    event->ignore();
    hide();
    if (tray_)
        tray_->showMessage(QStringLiteral("Veilo Rendavo"),
                           QStringLiteral("Running in the background. Click the menu bar icon to "
                                          "reopen."),
                           QSystemTrayIcon::Information, 2000);
}

void VeiloApp::show_from_tray() {
    show();
    raise();
    activateWindow();
}

void VeiloApp::copy_diagnostics() {
    // Read before notify() runs, since notify() writes a log line of its own.
    QGuiApplication::clipboard()->setText(log_.read_log_text());
    status_.notify(QStringLiteral("Diagnostics"), QStringLiteral("Copied to clipboard."));
}

void VeiloApp::show_diagnostics_log() {
    const QString path = log_.log_file_path();
    // The log file may not exist yet, and then there is nothing to reveal.
    if (!QFileInfo::exists(path)) {
        status_.notify(QStringLiteral("Diagnostics"),
                       QStringLiteral("Nothing has been logged yet."));
        return;
    }
    env_.desktop->reveal_file(path);
}

void VeiloApp::show_about() {
    AboutDialog dialog(resource_path(QStringLiteral("veilo_logo.png")), this);
    dialog.exec();
}

void VeiloApp::show_eula() {
    // The read-only form: it has only a Close button, and its result is ignored, so the acceptance
    // record is left alone.
    EulaDialog dialog(true, this);
    dialog.exec();
}

void VeiloApp::hide_tray() {
    if (tray_)
        tray_->hide();
}

} // namespace app
