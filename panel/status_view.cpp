#include "panel/status_view.h"

#include "engine/engine.h"

#include <QLabel>

namespace panel {

StatusView::StatusView(engine::Engine& engine, QLabel* link_status, QLabel* selection)
    : QObject(link_status), link_status_(link_status), selection_(selection) {
    connect(&engine.link(), &engine::Link::status_changed, this, &StatusView::show_link_status);
    connect(&engine, &engine::Engine::selection_polled, this, &StatusView::show_selection);
}

void StatusView::show_link_status(engine::LinkStatus status) {
    QString text;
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
    link_status_->setStyleSheet(status == engine::LinkStatus::Connected
                                    ? QStringLiteral("color: #31ca6c;")
                                    : QStringLiteral("color: orange;"));
}

void StatusView::show_selection(const QString& in, const QString& out) {
    const bool selected = in != out;
    const QString text = selected ? QStringLiteral("Selection: %1 → %2 samples").arg(in, out)
                                  : QStringLiteral("No timeline selection");
    const QString style = selected ? QStringLiteral("color: #ecb8b6; font-size: 12px;")
                                   : QStringLiteral("color: gray; font-size: 12px;");
    // Twice a second: a style sheet set anew re-polishes the label each time.
    if (selection_->text() != text)
        selection_->setText(text);
    if (selection_->styleSheet() != style)
        selection_->setStyleSheet(style);
}

} // namespace panel
