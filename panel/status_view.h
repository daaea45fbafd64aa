#pragma once

#include <QObject>

class QLabel;

namespace engine {
class Engine;
enum class LinkStatus;
} // namespace engine

namespace panel {

// The header's two lines: the connection to Pro Tools and the timeline
// selection last polled.
class StatusView : public QObject {
    Q_OBJECT

public:
    // Lives as long as the connection label.
    StatusView(engine::Engine& engine, QLabel* link_status, QLabel* selection);

private:
    void show_link_status(engine::LinkStatus status);
    void show_selection(const QString& in, const QString& out);

    QLabel* link_status_;
    QLabel* selection_;
};

} // namespace panel
