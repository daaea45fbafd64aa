/*
 * Joins the command server to the engine in both directions. Inward, the server's trigger signals
 * call actions on the engine and its controllers; outward, their change signals lead to publish(),
 * which hands the server a fresh snapshot from status_of(). The constructor makes the connections
 * but does not start the server.
 */
#include "app/remote_control.h"

#include "engine/engine.h"

namespace app {

RemoteControl::RemoteControl(engine::Engine& engine, QObject* parent)
    : QObject(parent), engine_(engine) {
    using Server = remote::CommandServer;
    // Stated outright so that an action never runs inside the server's emit: it waits as an event
    // for the receiver's thread.
    const auto queued = Qt::QueuedConnection;
    connect(&server_, &Server::trigger_hide, &engine, &engine::Engine::run_veilo, queued);
    connect(&server_, &Server::trigger_restore, &engine, &engine::Engine::restore_tracks, queued);
    connect(&server_, &Server::trigger_autopilot, &engine.autopilot(),
            &engine::AutopilotController::toggle_autopilot, queued);
    connect(&server_, &Server::trigger_panic, &engine.panic(), &engine::PanicController::panic,
            queued);
    connect(&server_, &Server::trigger_prev_page, &engine.page_view(),
            &engine::PageViewController::flip_prev_page, queued);
    connect(&server_, &Server::trigger_next_page, &engine.page_view(),
            &engine::PageViewController::flip_next_page, queued);
    connect(&server_, &Server::trigger_prev_wc, &engine.window_configs(),
            &engine::WindowConfigController::prev_window_config, queued);
    connect(&server_, &Server::trigger_next_wc, &engine.window_configs(),
            &engine::WindowConfigController::next_window_config, queued);

    const auto republish = [this] { publish(); };
    connect(&engine, &engine::Engine::action_state_changed, this, republish);
    connect(&engine.veilo(), &engine::VeiloController::changed, this, republish);
    connect(&engine.autopilot(), &engine::AutopilotController::changed, this, republish);
    connect(&engine.page_view(), &engine::PageViewController::changed, this, republish);
    connect(&engine.tracks(), &engine::TrackModel::pages_changed, this, republish);
    connect(&engine.window_configs(), &engine::WindowConfigController::changed, this, republish);
    // Gives the server a true status before the first change signal.
    publish();
}

// Fields for a page or window configuration that is not there keep their defaults.
remote::StatusSnapshot RemoteControl::status_of(engine::Engine& engine) {
    remote::StatusSnapshot status;
    status.focused = engine.veilo().focused() || engine.page_view().active();
    status.autopilot_enabled = engine.autopilot().enabled();
    if (const auto shown = engine.page_view().shown_page()) {
        const QStringList& pages = engine.tracks().pages();
        // shown_page() counts from 0 and must lie within pages(), as at() requires. The first of
        // three pages is reported as 1 of 3.
        status.page = pages.at(*shown);
        status.page_index = *shown + 1;
        status.page_total = static_cast<int>(pages.size());
    }
    const auto& configs = engine.window_configs().configs();
    const int config_index = engine.window_configs().index();
    // With four configurations, index 3 is reported as 4 of 4, while -1 or 4 reports none.
    if (config_index >= 0 && static_cast<std::size_t>(config_index) < configs.size()) {
        status.window_config = configs[static_cast<std::size_t>(config_index)].name;
        status.window_config_index = config_index + 1;
        status.window_config_total = static_cast<int>(configs.size());
    }
    return status;
}

void RemoteControl::publish() {
    server_.publish(status_of(engine_));
}

} // namespace app
