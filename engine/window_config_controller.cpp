/*
 * Keeps a list of window configurations read from Pro Tools' memory locations, and a position in
 * it that the arrows move. A load builds the new list aside and swaps it in only after each entry
 * has been read. A step passes through the action gate, confirms the session, moves the position
 * and then sends the recall. The position stays inside the list, or at 0 when it is empty, so the
 * label and the step can index with it once they have ruled out an empty list.
 */
#include "engine/window_config_controller.h"

#include "engine/action_gate.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "ptlink/fields.h"
#include "ptlink/listing.h"

#include <algorithm>

namespace engine {

WindowConfigController::WindowConfigController(Link& link, ActionGate& gate, Reporter& reporter,
                                               QObject* parent)
    : QObject(parent), link_(link), gate_(gate), reporter_(reporter) {}

QString WindowConfigController::label_text() const {
    return configs_.empty() ? QStringLiteral("—") : configs_.at(std::size_t(index_)).name;
}

QString WindowConfigController::label_color() const {
    return configs_.empty() ? QStringLiteral("#555555") : QStringLiteral("#8ab8be");
}

void WindowConfigController::load_window_configs() {
    try {
        struct Found {
            int order;
            int number;
            QString name;
        };
        std::vector<Found> found;
        for (const ptlink::Json& location : ptlink::all_memory_locations(link_)) {
            const ptlink::Json& general = ptlink::object_field(location, "general_properties");
            if (!ptlink::flag_field(general, "window_configuration"))
                continue;
            // A configuration is recalled by its location's number, so an entry without one fails
            // the whole read instead of being listed.
            if (!location.contains("number"))
                throw ptlink::PtslError("a memory location without a number");
            found.push_back(
                {ptlink::int32_field(general, "window_configuration_index"),
                 ptlink::int32_field(location, "number"),
                 QString::fromStdString(ptlink::text_field(general, "window_configuration_name"))});
        }
        // Pro Tools' own order among equal indexes.
        std::stable_sort(found.begin(), found.end(),
                         [](const Found& a, const Found& b) { return a.order < b.order; });
        std::vector<WindowConfig> configs;
        configs.reserve(found.size());
        // The fallback name counts the entries already placed: with two in the list, a nameless
        // third becomes "Config 3", whatever index Pro Tools gave it.
        for (const Found& f : found)
            configs.push_back({f.number, f.name.isEmpty()
                                             ? QStringLiteral("Config %1").arg(configs.size() + 1)
                                             : f.name});
        configs_ = std::move(configs);
        index_ = 0;
        emit changed();
        if (!configs_.empty())
            reporter_.log(QStringLiteral("%1 window config(s) loaded").arg(configs_.size()));
    } catch (const std::exception& e) {
        unread_ = true;
        if (!Link::tells_state(e))
            reporter_.log(
                QStringLiteral("_load_window_configs: %1").arg(QString::fromUtf8(e.what())),
                Level::Warning);
        return;
    }
    unread_ = false;
}

void WindowConfigController::reset() {
    // Kept, the list would step through the numbers of the session left.
    configs_.clear();
    index_ = 0;
    unread_ = true;
    emit changed();
}

void WindowConfigController::queue_step(int delta) {
    const QString action = QStringLiteral("Window configuration step");
    // The lambda may run after this function has returned, so it takes its own copies of delta and
    // action. The guard lives until the lambda ends and so spans both the check and the step.
    gate_.run_or_queue(action, [this, delta, action] {
        const auto guard = gate_.hold();
        // The numbers listed belong to the session they were read from.
        if (gate_.confirm_session(action))
            step(delta);
    });
}

void WindowConfigController::step(int delta) {
    if (configs_.empty())
        return;
    const int count = static_cast<int>(configs_.size());
    // In C++ the remainder of a negative number is negative, hence the added count. With 3
    // entries, a step of -1 from 0 gives -1, then 2, then 2; a step of +1 from 2 gives 0, then 3,
    // then 0.
    index_ = ((index_ + delta) % count + count) % count;
    try {
        link_.send_command("CId_SelectMemoryLocation",
                           ptlink::Json{{"number", configs_.at(std::size_t(index_)).number}});
    } catch (const std::exception& e) {
        reporter_.log(QStringLiteral("%1: %2").arg(delta < 0 ? QStringLiteral("prev_window_config")
                                                             : QStringLiteral("next_window_config"),
                                                   QString::fromUtf8(e.what())),
                      Level::Warning);
    }
    emit changed();
}

} // namespace engine
