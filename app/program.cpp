#include "app/program.h"

#include "app/remote_control.h"
#include "app/single_instance.h"
#include "app/veilo_app.h"

#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFile>

namespace app {

namespace {

// The folder holds the log, the preferences and the terms record: the
// user's alone.
const QString& own_folder(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

Program::Program(AppEnvironment env)
    : env_(std::move(env)), log_(own_folder(env_.data_dir)), status_(log_, *env_.desktop),
      engine_(engine::Engine::Environment{env_.ptsl_endpoint, QDir(env_.temp_dir).filesystemPath(),
                                          QDir(env_.data_dir).filesystemPath(), status_, status_,
                                          *env_.keystroke}) {
    // The engine says nothing before it starts, so the window is built
    // around its model first.
    window_ = std::make_unique<VeiloApp>(env_, engine_, status_, log_);
    engine_.start();
    remote_ = std::make_unique<RemoteControl>(engine_);
    if (!remote_->server().start(env_.http_address, env_.http_port))
        status_.log(QStringLiteral("Remote control is off: %1").arg(remote_->server().error()),
                    engine::Level::Warning);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Program::shutdown);
    qApp->installEventFilter(this);
}

bool Program::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit) {
        // What runs ends within the grace, and nothing queued follows it;
        // the event loop ends once it has returned.
        engine_.begin_quit();
    }
    return QObject::eventFilter(watched, event);
}

Program::~Program() {
    shutdown();
}

quint16 Program::http_port() const {
    return remote_ ? remote_->server().port() : 0;
}

void Program::show_for_later_start() {
    window_->show_from_tray();
    status_.notify(already_running_title(), shown_for_later_start_text(), engine::Level::Info);
}

void Program::shutdown() {
    if (shut_down_)
        return;
    shut_down_ = true;
    // No trigger arrives after the engine stopped.
    remote_.reset();
    engine_.shutdown();
    window_->hide_tray();
}

} // namespace app
