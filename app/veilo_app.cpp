#include "app/veilo_app.h"

#include "app/about_dialog.h"
#include "app/busy_overlay.h"
#include "app/diagnostics_log.h"
#include "app/icon_button.h"
#include "app/remote_control.h"
#include "app/terms.h"
#include "app/update_checker.h"
#include "panel/action_bars.h"
#include "panel/inherit_view.h"
#include "panel/pages_view.h"
#include "panel/status_view.h"
#include "panel/track_list.h"
#include "panel/track_selection.h"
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
#include <QThread>

#include <iostream>

namespace app {

const QHash<engine::Level, QString> VeiloApp::LOG_LEVEL_COLORS = {
    {engine::Level::Info, QStringLiteral("#aaaaaa")},
    {engine::Level::Warning, QStringLiteral("#c47a00")},
    {engine::Level::Error, QStringLiteral("#FFFFFF")},
};

namespace {

QString level_name(engine::Level level) {
    switch (level) {
    case engine::Level::Info:
        return QStringLiteral("info");
    case engine::Level::Warning:
        return QStringLiteral("warning");
    case engine::Level::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

// Notifications are amber, errors white.
QString notification_color(engine::Level level) {
    return level == engine::Level::Error ? QStringLiteral("#FFFFFF") : QStringLiteral("#c47a00");
}

} // namespace

VeiloApp::VeiloApp(AppEnvironment env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)),
      log_(std::make_unique<DiagnosticsLog>(env_.data_dir)) {
    QDir().mkpath(env_.data_dir);
    // The folder holds the log, the preferences and the terms record: the
    // user's alone.
    QFile::setPermissions(env_.data_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The engine says nothing before it starts, so the window can be built
    // around its model.
    engine_ = std::make_unique<engine::Engine>(
        engine::Engine::Environment{env_.ptsl_endpoint, env_.temp_dir.toStdString(),
                                    env_.data_dir.toStdString(), *this, *this, *env_.keystroke});
    build_window();
    bind_engine();

    right_panel->hide();
    divider->hide();
    resize(480, 760);

    engine_->start();
    setup_tray(resource_path(QStringLiteral("Icons")));
    start_http_server();
    start_update_checker();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VeiloApp::shutdown);
}

VeiloApp::~VeiloApp() {
    shutdown();
    // The check ends on its own within its timeout; the thread object must
    // not go before it.
    if (update_thread_)
        update_thread_->wait();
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
    connect(&e, &engine::Engine::action_state_changed, this, &VeiloApp::show_action_state);
    connect(&e.tracks(), &engine::TrackModel::selection_changed, this,
            &VeiloApp::update_selection_bar);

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
    connect(&e.tracks(), &engine::TrackModel::scene_guide_changed, this,
            [this] { recalc_btn->setEnabled(!engine_->tracks().scene_guide().isEmpty()); });
    connect(focus_btn, &IconButton::clicked, &e, &engine::Engine::run_veilo);
    connect(restore_btn, &IconButton::clicked, &e, &engine::Engine::restore_tracks);
    connect(this, &VeiloApp::trigger_hide, &e, &engine::Engine::run_veilo, Qt::QueuedConnection);
    connect(this, &VeiloApp::trigger_restore, &e, &engine::Engine::restore_tracks,
            Qt::QueuedConnection);
    connect(refresh_btn, &QPushButton::clicked, &e, &engine::Engine::load_tracks);

    auto& autopilot = e.autopilot();
    new panel::AutopilotButtonView(e, autopilot_btn);
    connect(this, &VeiloApp::trigger_autopilot, &autopilot,
            &engine::AutopilotController::toggle_autopilot, Qt::QueuedConnection);
    connect(recalc_btn, &QPushButton::clicked, &autopilot,
            &engine::AutopilotController::recalc_scenes);
    connect(track_scroll, &panel::TrackList::scene_guide_clicked, &autopilot,
            &engine::AutopilotController::on_scene_guide_selected);

    auto& page_view = e.page_view();
    new panel::PageViewBar(e, prev_page_btn, page_flip_label, next_page_btn, exit_page_btn);
    connect(this, &VeiloApp::trigger_next_page, &page_view,
            &engine::PageViewController::flip_next_page, Qt::QueuedConnection);
    connect(this, &VeiloApp::trigger_prev_page, &page_view,
            &engine::PageViewController::flip_prev_page, Qt::QueuedConnection);
    auto& configs = e.window_configs();
    new panel::WindowConfigBar(e, prev_wc_btn, wc_label, next_wc_btn);
    connect(this, &VeiloApp::trigger_prev_wc, &configs,
            &engine::WindowConfigController::prev_window_config, Qt::QueuedConnection);
    connect(this, &VeiloApp::trigger_next_wc, &configs,
            &engine::WindowConfigController::next_window_config, Qt::QueuedConnection);
    connect(wc_transfer_btn, &QPushButton::clicked, this, &VeiloApp::open_transfer_dialog);
    connect(panic_btn, &QPushButton::clicked, &e.panic(), &engine::PanicController::panic);
    connect(this, &VeiloApp::trigger_panic, &e.panic(), &engine::PanicController::panic,
            Qt::QueuedConnection);
    show_action_state(e.action_state());

    inherit_view = new panel::InheritView(e.prefs(), inherit_btn);
    pages_view = new panel::PagesView(e.pages(), e.tracks(), add_page_btn, guess_btn, track_scroll);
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
        log(QStringLiteral("Remote control is off: %1").arg(server.error()),
            engine::Level::Warning);
}

quint16 VeiloApp::http_port() const {
    return remote_ ? remote_->server().port() : 0;
}

// ---- Status reporting ----

void VeiloApp::set_status(const QString& text, const QString& color, int font_px) {
    action_status->setText(text);
    action_status->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(color).arg(font_px));
}

void VeiloApp::log(const QString& message, engine::Level level) {
    std::cout << message.toStdString() << std::endl;
    log_->log(message, level_name(level));
    set_status(message, LOG_LEVEL_COLORS.value(level), 11);
}

void VeiloApp::notify(const QString& title, const QString& message, engine::Level level) {
    const QString line = QStringLiteral("[%1] %2").arg(title, message);
    std::cout << line.toStdString() << std::endl;
    log_->log(line,
              level == engine::Level::Error ? QStringLiteral("error") : QStringLiteral("warning"));
    set_status(message, notification_color(level), 11);
    env_.desktop->notify(title, message);
}

void VeiloApp::show_result(const QString& text) {
    set_status(text, QStringLiteral("#aaaaaa"), 12);
}

// ---- What the engine shows ----

void VeiloApp::show_action_state(const engine::ActionState& state) {
    focus_btn->setText(state.veilo_working ? QStringLiteral("Working...")
                                           : QStringLiteral("Veilo"));
    focus_btn->setEnabled(state.veilo_enabled);
    restore_btn->setEnabled(state.rendavo_enabled);
    panic_btn->setEnabled(state.panic_enabled);
}

void VeiloApp::update_selection_bar() {
    const auto n = static_cast<int>(engine_->tracks().selected().size());
    sel_bar->setVisible(n > 0);
    if (n > 0)
        sel_label->setText(panel::selection_bar_text(n));
}

// ---- Background work ----

void VeiloApp::show_busy() {
    set_status(QStringLiteral("Veilo-ing..."), QStringLiteral("#aaaaaa"), 12);
    if (!busy_overlay_) {
        try {
            busy_overlay_ = make_busy_overlay();
        } catch (const std::exception& e) {
            log(QStringLiteral("Busy overlay failed: %1").arg(QString::fromUtf8(e.what())),
                engine::Level::Warning);
        }
    }
    if (busy_overlay_) {
        busy_overlay_->show();
        busy_overlay_->raise();
    }
    // Drawn now, before the caller blocks on its work.
    QCoreApplication::processEvents();
}

void VeiloApp::hide_busy() {
    if (busy_overlay_)
        busy_overlay_->hide();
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
    notify(QStringLiteral("Diagnostics"), QStringLiteral("Copied to clipboard."));
}

void VeiloApp::show_diagnostics_log() {
    const QString path = log_->log_file_path();
    if (!QFileInfo::exists(path)) {
        notify(QStringLiteral("Diagnostics"), QStringLiteral("Nothing has been logged yet."));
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

void VeiloApp::start_update_checker() {
    auto* thread = new QThread(this);
    auto* checker = new UpdateChecker(env_.update_url, env_.extra_ca_certificates);
    checker->moveToThread(thread);
    connect(thread, &QThread::started, checker, &UpdateChecker::check);
    connect(checker, &UpdateChecker::update_available, this, &VeiloApp::show_update_banner,
            Qt::QueuedConnection);
    connect(
        checker, &UpdateChecker::warning, this,
        [this](const QString& message) { log_->log(message, QStringLiteral("warning")); },
        Qt::QueuedConnection);
    // quit() is thread-safe; a queued call would wait for the GUI thread,
    // which may itself be waiting for this thread at quit.
    connect(checker, &UpdateChecker::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, checker, &QObject::deleteLater);
    update_thread_ = thread;
    thread->start();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VeiloApp::stop_update_checker);
}

void VeiloApp::stop_update_checker() {
    if (update_thread_ && update_thread_->isRunning()) {
        update_thread_->quit();
        update_thread_->wait(3000);
    }
}

void VeiloApp::show_update_banner(const QString& version, const QString& url) {
    update_lbl->setText(QStringLiteral("Update available: v%1").arg(version));
    update_dl_btn->disconnect();
    connect(update_dl_btn, &QPushButton::clicked, this,
            [this, url] { env_.desktop->open_url(QUrl(url)); });
    update_banner->show();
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
