/*
 * Passes desktop requests to Qt: messages to the first visible tray icon, folders and addresses to
 * QDesktopServices.
 */
#include "platform/qt/qt_desktop_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QWidget>

namespace platform {

void QtDesktopServices::notify(const QString& title, const QString& message) {
    if (!QSystemTrayIcon::supportsMessages())
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The search covers descendants at any depth, but an icon without a parent is not found.
        auto* tray = top->findChild<QSystemTrayIcon*>();
        if (tray && tray->isVisible()) {
            tray->showMessage(title, message, QSystemTrayIcon::Information);
            return;
        }
    }
}

void QtDesktopServices::reveal_file(const QString& path) {
    // For /a/b.wav this opens /a.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void QtDesktopServices::open_url(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace platform
