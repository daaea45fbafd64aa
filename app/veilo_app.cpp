#include "app/veilo_app.h"

#include "app/about_dialog.h"
#include "app/diagnostics_log.h"
#include "app/icon_button.h"
#include "app/remote_control.h"
#include "app/status_display.h"
#include "app/terms.h"
#include "app/update_banner.h"
#include "panel/action_bars.h"
#include "panel/status_view.h"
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

VeiloApp::VeiloApp(AppEnvironment env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)),
      log_(std::make_unique<DiagnosticsLog>(env_.data_dir)),
      status_(std::make_unique<StatusDisplay>(*log_, *env_.desktop)) {
    QDir().mkpath(env_.data_dir);
    // The folder holds the log, the preferences and the terms record: the
    // user's alone.
    QFile::setPermissions(env_.data_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The engine says nothing before it starts, so the window can be built
    // around its model.
    engine_ = std::make_unique<engine::Engine>(engine::Engine::Environment{
        env_.ptsl_endpoint, QDir(env_.temp_dir).filesystemPath(),
        QDir(env_.data_dir).filesystemPath(), *status_, *status_, *env_.keystroke});
    build_window();
    bind_engine();
    resize(480, 760);

    engine_->start();
    setup_tray(resource_path(QStringLiteral("Icons")));
    start_http_server();
    update_banner->start_check(env_.update_url, env_.extra_ca_certificates);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VeiloApp::shutdown);
}

VeiloApp::~VeiloApp() {
    shutdown();
}

void VeiloApp::open_transfer_dialog() {
    engine::Link& link = engine_->link();
    panel::TransferContext context{link, [&link] { return link.client(); }, env_.window_access,
                                   winconfig::TransferWaits::real()};
    auto* dialog =
        new panel::WCTransferDialog(std::move(context), engine_->window_configs().configs(), this);
    // A closed dialog lets go of its capture and the pictures it loaded.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void VeiloApp::bind_engine() {
    engine::Engine& e = *engine_;
    // The views belong to the widgets they drive.
    new panel::StatusView(e, pt_status, selection_label);
    status_->show_on(action_status);
    connect(&e, &engine::Engine::action_state_changed, this, &VeiloApp::show_action_state);

    auto& veilo = e.veilo();
    veilo.set_trim_frames(trim_frames->text());
    connect(trim_frames, &QLineEdit::textChanged, &veilo,
            &engine::VeiloController::set_trim_frames);
    // The session's saved trim, once loaded, shows in the field.
    connect(&veilo, &engine::VeiloController::trim_frames_changed, trim_frames,
            [this](const QString& text) {
                if (trim_frames->text() != text)
                    trim_frames->setText(text);
            });
    connect(focus_btn, &IconButton::clicked, &e, &engine::Engine::run_veilo);
    connect(restore_btn, &IconButton::clicked, &e, &engine::Engine::restore_tracks);
    connect(this, &VeiloApp::trigger_hide, &e, &engine::Engine::run_veilo, Qt::QueuedConnection);
    connect(this, &VeiloApp::trigger_restore, &e, &engine::Engine::restore_tracks,
            Qt::QueuedConnection);

    auto& autopilot = e.autopilot();
    new panel::AutopilotButtonView(e, autopilot_btn);
    connect(this, &VeiloApp::trigger_autopilot, &autopilot,
            &engine::AutopilotController::toggle_autopilot, Qt::QueuedConnection);

    auto& page_view = e.page_view();
    connect(this, &VeiloApp::trigger_next_page, &page_view,
            &engine::PageViewController::flip_next_page, Qt::QueuedConnection);
    connect(this, &VeiloApp::trigger_prev_page, &page_view,
            &engine::PageViewController::flip_prev_page, Qt::QueuedConnection);
    auto& configs = e.window_configs();
    connect(this, &VeiloApp::trigger_prev_wc, &configs,
            &engine::WindowConfigController::prev_window_config, Qt::QueuedConnection);
    connect(this, &VeiloApp::trigger_next_wc, &configs,
            &engine::WindowConfigController::next_window_config, Qt::QueuedConnection);
    connect(wc_bar->transfer_btn, &QPushButton::clicked, this, &VeiloApp::open_transfer_dialog);
    connect(panic_btn, &QPushButton::clicked, &e.panic(), &engine::PanicController::panic);
    connect(this, &VeiloApp::trigger_panic, &e.panic(), &engine::PanicController::panic,
            Qt::QueuedConnection);
    show_action_state(e.action_state());
}

// ---- Remote control ----

void VeiloApp::start_http_server() {
    remote_ = std::make_unique<RemoteControl>(*engine_);
    auto& server = remote_->server();
    using Route = void (remote::CommandServer::*)();
    using Trigger = void (VeiloApp::*)();
    static constexpr std::pair<Route, Trigger> ROUTES[] = {
        {&remote::CommandServer::trigger_hide, &VeiloApp::trigger_hide},
        {&remote::CommandServer::trigger_restore, &VeiloApp::trigger_restore},
        {&remote::CommandServer::trigger_autopilot, &VeiloApp::trigger_autopilot},
        {&remote::CommandServer::trigger_panic, &VeiloApp::trigger_panic},
        {&remote::CommandServer::trigger_prev_page, &VeiloApp::trigger_prev_page},
        {&remote::CommandServer::trigger_next_page, &VeiloApp::trigger_next_page},
        {&remote::CommandServer::trigger_prev_wc, &VeiloApp::trigger_prev_wc},
        {&remote::CommandServer::trigger_next_wc, &VeiloApp::trigger_next_wc},
    };
    // Emitted on the server's thread: the actions run here, in arrival order.
    for (const auto& [route, trigger] : ROUTES)
        connect(&server, route, this, trigger, Qt::QueuedConnection);
    if (!server.start(env_.http_address, env_.http_port))
        status_->log(QStringLiteral("Remote control is off: %1").arg(server.error()),
                     engine::Level::Warning);
}

quint16 VeiloApp::http_port() const {
    return remote_ ? remote_->server().port() : 0;
}

// ---- What the engine shows ----

void VeiloApp::show_action_state(const engine::ActionState& state) {
    focus_btn->setText(state.veilo_working ? QStringLiteral("Working...")
                                           : QStringLiteral("Veilo"));
    focus_btn->setEnabled(state.veilo_enabled);
    restore_btn->setEnabled(state.rendavo_enabled);
    panic_btn->setEnabled(state.panic_enabled);
}

// ---- Window ----

void VeiloApp::toggle_track_panel() {
    const QString look =
        QStringLiteral("QPushButton { background-color: #122830; color: %1; padding: 5px; "
                       "border-radius: 4px; font-size: 11px; }");
    if (right_panel->isHidden()) {
        right_panel->show();
        divider->show();
        track_panel_btn->setText(QStringLiteral("◀  Track Rules"));
        track_panel_btn->setStyleSheet(look.arg(QStringLiteral("#7aaab0")));
        resize(1240, height());
    } else {
        right_panel->hide();
        divider->hide();
        track_panel_btn->setText(QStringLiteral("▶  Track Rules"));
        track_panel_btn->setStyleSheet(look.arg(QStringLiteral("#4a7a80")));
        resize(480, height());
    }
}

void VeiloApp::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    if (tray)
        tray->showMessage(QStringLiteral("Veilo Rendavo"),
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
    QGuiApplication::clipboard()->setText(log_->read_log_text());
    status_->notify(QStringLiteral("Diagnostics"), QStringLiteral("Copied to clipboard."));
}

void VeiloApp::show_diagnostics_log() {
    const QString path = log_->log_file_path();
    if (!QFileInfo::exists(path)) {
        status_->notify(QStringLiteral("Diagnostics"),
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
    EulaDialog dialog(true, this);
    dialog.exec();
}

void VeiloApp::shutdown() {
    if (shut_down_)
        return;
    shut_down_ = true;
    // No trigger arrives after the engine stopped.
    remote_.reset();
    if (engine_)
        engine_->shutdown();
    if (tray)
        tray->hide();
}

} // namespace app
