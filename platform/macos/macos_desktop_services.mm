// Desktop services on macOS: notifications through AppleScript, the file
// in the Finder through NSWorkspace, web addresses through Qt.
#include "platform/desktop_services.h"

#import <AppKit/AppKit.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace platform {
namespace {

const QString APP_NAME = QStringLiteral("VeiloRendavo");

class MacDesktopServices final : public DesktopServices {
public:
    // The texts reach the script as its run handler's arguments, never as
    // its source, so no quote in them can change what it does. The title
    // begins with the program's name, so osascript never reads it as one
    // of its options. Detached: nothing waits for the notification.
    void notify(const QString& title, const QString& message) override {
        const QString heading =
            title.isEmpty() ? APP_NAME : APP_NAME + QStringLiteral(" — ") + title;
        QProcess::startDetached(
            QStringLiteral("/usr/bin/osascript"),
            {QStringLiteral("-e"), QStringLiteral("on run argv"), QStringLiteral("-e"),
             QStringLiteral("display notification (item 2 of argv) with title (item 1 of argv)"),
             QStringLiteral("-e"), QStringLiteral("end run"), heading, message});
    }

    void reveal_file(const QString& path) override {
        @autoreleasepool {
            NSURL* file = [NSURL fileURLWithPath:QFileInfo(path).absoluteFilePath().toNSString()];
            [NSWorkspace.sharedWorkspace activateFileViewerSelectingURLs:@[ file ]];
        }
    }

    void open_url(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

} // namespace

std::unique_ptr<DesktopServices> make_desktop_services() {
    return std::make_unique<MacDesktopServices>();
}

} // namespace platform
