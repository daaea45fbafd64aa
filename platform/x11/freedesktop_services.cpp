// Desktop services on Linux desktops: notifications and the file manager
// through their freedesktop D-Bus services on the session bus.

#include "platform/desktop_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace platform {
namespace {

const QString APP_NAME = QStringLiteral("VeiloRendavo");

// The body of a notification may be read as markup; escaping keeps every
// message verbatim. Quotes need no escaping outside attributes.
QString escape_body(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

class FreedesktopServices final : public DesktopServices {
public:
    void notify(const QString& title, const QString& message) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // The summary is plain text, so the title goes there as it is.
        const QString summary =
            title.isEmpty() ? APP_NAME : APP_NAME + QStringLiteral(" — ") + title;
        call << APP_NAME << uint(0) << QString() << summary << escape_body(message) << QStringList()
             << QVariantMap() << int(-1);
        // Fire and forget: a missing notification server only drops the reply.
        bus.send(call);
    }

    void reveal_file(const QString& path) override {
        const QFileInfo info(path);
        const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QDesktopServices::openUrl(folder);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        const QString uri =
            QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
        call << QStringList{uri} << QString();
        // Owned by context_, so a reply arriving after this object is gone
        // is simply dropped.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &context_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                         [folder](QDBusPendingCallWatcher* w) {
                             // No file manager service: at least open the folder.
                             if (w->isError())
                                 QDesktopServices::openUrl(folder);
                             w->deleteLater();
                         });
    }

    void open_url(const QUrl& url) override { QDesktopServices::openUrl(url); }

private:
    QObject context_;
};

} // namespace

std::unique_ptr<DesktopServices> make_desktop_services() {
    return std::make_unique<FreedesktopServices>();
}

} // namespace platform
