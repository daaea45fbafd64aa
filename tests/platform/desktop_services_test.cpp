// The desktop services against fake freedesktop services on the test run's
// private session bus.

#include "platform/desktop_services.h"
#include "private_session_bus.h"
#include "tests/support/qt_printers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// The notification server of the desktop, reduced to what it is told.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app_name;
        QString summary;
        QString body;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString& app_name, uint /*replaces_id*/, const QString& /*app_icon*/,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int /*expire_timeout*/) {
        calls.append({app_name, summary, body});
        return uint(calls.size());
    }
};

// The file manager of the desktop, reduced to what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& /*startup_id*/) { shown += uris; }
};

// Catches what would go to the desktop's default handler for one scheme.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    explicit UrlCatcher(const QString& scheme) : scheme_(scheme) {
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme_); }

    QList<QUrl> urls;

private:
    QString scheme_;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

constexpr int REPLY_WAIT_MS = 10000;

class DesktopServicesOnBus : public testing::Test {
protected:
    void SetUp() override {
        // The x11 configuration has a session bus: one that cannot start
        // is a fault of the machine the tests run on, not a reason to pass.
        const auto address = dbus_test::session_bus().address();
        ASSERT_TRUE(address) << "no private session bus: "
                             << dbus_test::session_bus().error().toStdString();
        // A connection of its own, as a separate desktop process would have.
        connection_name_ = QStringLiteral("fake-desktop-%1")
                               .arg(testing::UnitTest::GetInstance()->current_test_info()->name());
        desktop_ = QDBusConnection::connectToBus(*address, connection_name_);
        ASSERT_TRUE(desktop_.isConnected()) << desktop_.lastError().message().toStdString();
    }

    void TearDown() override {
        if (connection_name_.isEmpty())
            return;
        for (const QString& service : services_)
            desktop_.unregisterService(service);
        QDBusConnection::disconnectFromBus(connection_name_);
    }

    void offer(const QString& service, const QString& path, QObject* object) {
        ASSERT_TRUE(desktop_.registerObject(path, object, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop_.registerService(service))
            << desktop_.lastError().message().toStdString();
        services_.append(service);
    }

    QDBusConnection desktop_{QString()};
    QString connection_name_;
    QStringList services_;
};

TEST_F(DesktopServicesOnBus, NotificationShowsTitleAndMessageVerbatim) {
    FakeNotifications server;
    offer(QStringLiteral("org.freedesktop.Notifications"),
          QStringLiteral("/org/freedesktop/Notifications"), &server);
    const QString title = QStringLiteral("Veilo Error");
    const QString message = QStringLiteral("Track \"A\\B\" <x> & 'y'");

    platform::make_desktop_services()->notify(title, message);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, REPLY_WAIT_MS));
    const FakeNotifications::Call& call = server.calls.front();
    EXPECT_EQ(call.app_name, QStringLiteral("VeiloRendavo"));
    EXPECT_TRUE(call.summary.contains(title)) << call.summary.toStdString();
    // The server may read the body as markup; either way the message shows whole.
    QTextDocument shown;
    shown.setHtml(call.body);
    EXPECT_EQ(shown.toPlainText(), message) << call.body.toStdString();
}

TEST_F(DesktopServicesOnBus, RevealAsksTheFileManagerElseOpensTheFolder) {
    UrlCatcher opened(QStringLiteral("file"));
    QTemporaryDir shown_dir, fallback_dir;
    ASSERT_TRUE(shown_dir.isValid() && fallback_dir.isValid());
    const QString shown_file = shown_dir.filePath(QStringLiteral("diagnostics log.txt"));
    const auto services = platform::make_desktop_services();

    {
        FakeFileManager manager;
        offer(QStringLiteral("org.freedesktop.FileManager1"),
              QStringLiteral("/org/freedesktop/FileManager1"), &manager);
        services->reveal_file(shown_file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, REPLY_WAIT_MS));
        EXPECT_EQ(manager.shown,
                  QStringList{QUrl::fromLocalFile(shown_file).toString(QUrl::FullyEncoded)});
        // Its answer is on the way before the service leaves the bus.
        desktop_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    services->reveal_file(fallback_dir.filePath(QStringLiteral("diagnostics.log")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, REPLY_WAIT_MS));
    // Only the folder of the second file: the first was shown by the file manager.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(fallback_dir.path())});
}

TEST_F(DesktopServicesOnBus, NotificationWithoutServerIsDroppedSilently) {
    const auto services = platform::make_desktop_services();
    services->notify(QStringLiteral("Veilo"), QStringLiteral("nobody listens"));
    // Nothing to see; a later notification to a server that appears still arrives.
    FakeNotifications server;
    offer(QStringLiteral("org.freedesktop.Notifications"),
          QStringLiteral("/org/freedesktop/Notifications"), &server);
    services->notify(QStringLiteral("Veilo"), QStringLiteral("now someone does"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.isEmpty(); }, REPLY_WAIT_MS));
    EXPECT_EQ(server.calls.size(), 1);
}

TEST(DesktopServices, OpenUrlGoesToTheDesktopsHandler) {
    UrlCatcher opened(QStringLiteral("https"));
    const QUrl url(QStringLiteral("https://corvella.example/veilo"));
    platform::make_desktop_services()->open_url(url);
    EXPECT_EQ(opened.urls, QList<QUrl>{url});
}

} // namespace

#include "desktop_services_test.moc"
