#pragma once

#include "app/app_environment.h"
#include "app/diagnostics_log.h"
#include "app/status_display.h"
#include "engine/engine.h"

#include <QObject>

#include <memory>

namespace app {

class RemoteControl;
class VeiloApp;

// The program composed: the diagnostics log, the status display the engine
// reports to, the engine, the window bound to it and the remote control
// driving it. Each is made after what it refers to and goes before it.
class Program : public QObject {
    Q_OBJECT

public:
    explicit Program(AppEnvironment env);
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    VeiloApp& window() { return *window_; }
    engine::Engine& engine() { return engine_; }
    RemoteControl& remote() { return *remote_; }
    // The remote control's port, 0 when it does not listen.
    quint16 http_port() const;

    // A later start asked for the program: the window comes forward and
    // says why.
    void show_for_later_start();

    // Stops the remote control, then the engine: nothing acts after it.
    void shutdown();

protected:
    // A request to quit (the Quit command, a logout, SIGTERM) may come in
    // the middle of an action: it is told to end at once.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppEnvironment env_;
    DiagnosticsLog log_;
    StatusDisplay status_;
    engine::Engine engine_;
    std::unique_ptr<VeiloApp> window_;
    std::unique_ptr<RemoteControl> remote_;
    bool shut_down_ = false;
};

} // namespace app
