#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace platform {

// What the program asks of the desktop it runs on. Every call is
// fire-and-forget: it never blocks on the desktop and never throws.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // A transient desktop notification from "VeiloRendavo", showing both
    // the title and the message.
    virtual void notify(const QString& title, const QString& message) = 0;
    // Shows the file in the desktop's file manager.
    virtual void reveal_file(const QString& path) = 0;
    // Opens a web address in the default browser.
    virtual void open_url(const QUrl& url) = 0;
};

// The implementation for the platform the program was built for.
std::unique_ptr<DesktopServices> make_desktop_services();

} // namespace platform
