// Desktop services on macOS: notifications through the user notification
// centre, or AppleScript where the centre does not serve this program, the
// file in the Finder through NSWorkspace, web addresses through Qt.
#include "platform/desktop_services.h"
#include "platform/polling_activity.h"

#include "platform/macos/code_signature.h"

#import <AppKit/AppKit.h>
#import <UserNotifications/UserNotifications.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStringList>

#include <atomic>
#include <memory>

// Shows this program's notifications also while it is the active one,
// which the centre otherwise keeps silent.
@interface VRNotificationPresenter : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation VRNotificationPresenter
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler {
    completionHandler(UNNotificationPresentationOptionBanner |
                      UNNotificationPresentationOptionList);
}
@end

namespace platform {
namespace {

Q_LOGGING_CATEGORY(notify_log, "vr.notify")

const QString APP_NAME = QStringLiteral("VeiloRendavo");

// The texts reach the script as its run handler's arguments, never as its
// source, so no quote in them can change what it does. The first argument
// is always the program's name, so osascript, which stops reading options
// at the first argument that is none, never takes a title or message for
// an option. Detached: nothing waits for the notification. Shown as Script
// Editor's, and opening it when clicked: the fallback only.
void notify_through_osascript(const QString& title, const QString& message) {
    QProcess::startDetached(
        QStringLiteral("/usr/bin/osascript"),
        {QStringLiteral("-e"), QStringLiteral("on run argv"), QStringLiteral("-e"),
         QStringLiteral("display notification (item 3 of argv) with title (item 1 of argv) "
                        "subtitle (item 2 of argv)"),
         QStringLiteral("-e"), QStringLiteral("end run"), APP_NAME, title, message});
}

// The centre serves a bundle signed by a developer team; an unsigned or
// ad hoc signed build, or a program run outside its bundle, uses osascript.
bool centre_serves_this_program() {
    const auto signature = macos::own_code_signature();
    return signature && !signature->team.empty() && NSBundle.mainBundle.bundleIdentifier != nil;
}

enum class Permission { Unknown, Granted, Refused };

class MacDesktopServices final : public DesktopServices {
public:
    MacDesktopServices() {
        if (!centre_serves_this_program())
            return;
        centre_ = UNUserNotificationCenter.currentNotificationCenter;
        presenter_ = [[VRNotificationPresenter alloc] init];
        centre_.delegate = presenter_;
        // The user is asked once; the answer comes on another queue.
        auto permission = permission_;
        [centre_
            requestAuthorizationWithOptions:UNAuthorizationOptionAlert | UNAuthorizationOptionSound
                          completionHandler:^(BOOL granted, NSError* error) {
                            if (error)
                                qCInfo(notify_log).noquote()
                                    << "Notifications:"
                                    << QString::fromNSString(error.localizedDescription);
                            permission->store(granted ? Permission::Granted : Permission::Refused);
                          }];
    }

    void notify(const QString& title, const QString& message) override {
        if (!centre_ || permission_->load() != Permission::Granted) {
            notify_through_osascript(title, message);
            return;
        }
        @autoreleasepool {
            UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
            content.title = title.toNSString();
            content.body = message.toNSString();
            UNNotificationRequest* request =
                [UNNotificationRequest requestWithIdentifier:NSUUID.UUID.UUIDString
                                                     content:content
                                                     trigger:nil];
            const QString kept_title = title;
            const QString kept_message = message;
            [centre_ addNotificationRequest:request
                      withCompletionHandler:^(NSError* error) {
                        if (error)
                            notify_through_osascript(kept_title, kept_message);
                      }];
        }
    }

    void reveal_file(const QString& path) override {
        @autoreleasepool {
            NSURL* file = [NSURL fileURLWithPath:QFileInfo(path).absoluteFilePath().toNSString()];
            [NSWorkspace.sharedWorkspace activateFileViewerSelectingURLs:@[ file ]];
        }
    }

    void open_url(const QUrl& url) override { QDesktopServices::openUrl(url); }

private:
    UNUserNotificationCenter* centre_ = nil;
    // The centre holds its delegate weakly.
    VRNotificationPresenter* presenter_ = nil;
    std::shared_ptr<std::atomic<Permission>> permission_ =
        std::make_shared<std::atomic<Permission>>(Permission::Unknown);
};

// An activity the user started, as far as App Nap is concerned: timers keep
// their pace behind Pro Tools; the Mac may still sleep when idle.
class AppNapActivity final : public PollingActivity {
public:
    AppNapActivity()
        : token_([NSProcessInfo.processInfo
              beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                                reason:@"Following Pro Tools' session"]) {}
    ~AppNapActivity() override { [NSProcessInfo.processInfo endActivity:token_]; }

private:
    id<NSObject> token_;
};

} // namespace

std::unique_ptr<PollingActivity> begin_polling_activity() {
    return std::make_unique<AppNapActivity>();
}

std::unique_ptr<DesktopServices> make_desktop_services() {
    return std::make_unique<MacDesktopServices>();
}

} // namespace platform
