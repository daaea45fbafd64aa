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
    // its source, so no quote in them can change what it does. The first
    // argument is always the program's name, so osascript, which stops
    // reading options at the first argument that is none, never takes a
    // title or message for an option. Detached: nothing waits for the
    // notification.
    void notify(const QString& title, const QString& message) override {
        QProcess::startDetached(
            QStringLiteral("/usr/bin/osascript"),
            {QStringLiteral("-e"), QStringLiteral("on run argv"), QStringLiteral("-e"),
             QStringLiteral("display notification (item 3 of argv) with title (item 1 of argv) "
                            "subtitle (item 2 of argv)"),
             QStringLiteral("-e"), QStringLiteral("end run"), APP_NAME, title, message});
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
