#pragma once

#include "platform/desktop_services.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace platform {

// Stands in for the desktop in tests: remembers every request, in order, and
// shows nothing.
class RecordingDesktopServices final : public DesktopServices {
public:
    void notify(const QString& title, const QString& message) override {
        notifications.append({title, message});
    }
    void reveal_file(const QString& path) override { revealed.append(path); }
    void open_url(const QUrl& url) override { opened.append(url); }

    // (title, message) of each notification.
    QList<std::pair<QString, QString>> notifications;
    QStringList revealed;
    QList<QUrl> opened;
};

} // namespace platform
