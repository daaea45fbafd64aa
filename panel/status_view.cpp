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
    switch (status) {
    case engine::LinkStatus::Connecting:
        link_status_->setText(QStringLiteral("● Connecting to Pro Tools..."));
        link_status_->setStyleSheet(QStringLiteral("color: orange;"));
        break;
    case engine::LinkStatus::Connected:
        link_status_->setText(QStringLiteral("● Connected to Pro Tools"));
        link_status_->setStyleSheet(QStringLiteral("color: #31ca6c;"));
        break;
    case engine::LinkStatus::Waiting:
        link_status_->setText(QStringLiteral("● Waiting for Pro Tools..."));
        link_status_->setStyleSheet(QStringLiteral("color: orange;"));
        break;
    case engine::LinkStatus::Busy:
        link_status_->setText(QStringLiteral("● Pro Tools is busy"));
        link_status_->setStyleSheet(QStringLiteral("color: orange;"));
        break;
    case engine::LinkStatus::NoSession:
        link_status_->setText(QStringLiteral("● No session open in Pro Tools"));
        link_status_->setStyleSheet(QStringLiteral("color: orange;"));
        break;
    }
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
