#pragma once

#include "remote/command_server.h"
#include "remote/status_snapshot.h"

#include <QObject>

namespace engine {
class Engine;
}

namespace app {

// The loopback HTTP server bound to the engine: its triggers run the
// controllers' actions here, queued from the server's thread in arrival
// order, and its status routes report the engine's state, republished on
// the GUI thread whenever it changes.
class RemoteControl : public QObject {
    Q_OBJECT

public:
    RemoteControl(engine::Engine& engine, QObject* parent = nullptr);

    remote::CommandServer& server() { return server_; }

    // What the status routes answer for the engine as it stands.
    static remote::StatusSnapshot status_of(engine::Engine& engine);

private:
    void publish();

    engine::Engine& engine_;
    remote::CommandServer server_;
};

} // namespace app
