/*
 * Turns two engine signals into text and tone on the labels handed in. The tone is a property that
 * the style sheet turns into a colour, so no colour is named here. The constructor only connects,
 * so each label keeps its earlier text until its first signal.
 */
#include "panel/status_view.h"

#include "engine/engine.h"
#include "panel/style.h"

#include <QLabel>

namespace panel {

StatusView::StatusView(engine::Engine& engine, QLabel* link_status, QLabel* selection)
    : QObject(link_status), link_status_(link_status), selection_(selection) {
    connect(&engine.link(), &engine::Link::status_changed, this, &StatusView::show_link_status);
    connect(&engine, &engine::Engine::selection_polled, this, &StatusView::show_selection);
}

void StatusView::show_link_status(engine::LinkStatus status) {
    QString text;
    // Without a default, a compiler can warn here when LinkStatus gains a value; one left out
    // would show empty text.
    switch (status) {
    case engine::LinkStatus::Connecting:
        text = QStringLiteral("● Connecting to Pro Tools...");
        break;
    case engine::LinkStatus::Connected:
        text = QStringLiteral("● Connected to Pro Tools");
        break;
    case engine::LinkStatus::Waiting:
        text = QStringLiteral("● Waiting for Pro Tools...");
        break;
    case engine::LinkStatus::Busy:
        text = QStringLiteral("● Pro Tools is busy");
        break;
    case engine::LinkStatus::NoSession:
        text = QStringLiteral("● No session open in Pro Tools");
        break;
    }
    link_status_->setText(text);
    // Busy and NoSession share the pending tone with the two states that wait for a connection.
    set_look(link_status_, "tone",
             status == engine::LinkStatus::Connected ? QStringLiteral("ok")
                                                     : QStringLiteral("pending"));
}

void StatusView::show_selection(const QString& in, const QString& out) {
    // Equal ends mean no selection: 48000 and 48000 select nothing, 48000 and 96000 do. They are
    // compared as text, not as numbers.
    const bool selected = in != out;
    const QString text = selected ? QStringLiteral("Selection: %1 → %2 samples").arg(in, out)
                                  : QStringLiteral("No timeline selection");
    // Twice a second: an unchanged text or look is left alone.
    if (selection_->text() != text)
        selection_->setText(text);
    set_look(selection_, "tone", selected ? QStringLiteral("selection") : QStringLiteral("quiet"));
}

} // namespace panel
