#pragma once

#include "platform/desktop_services.h"

namespace platform {

// What any desktop Qt runs on offers: notifications as the program's tray
// icon's message (or, without a visible icon, none beyond the program's
// own status line), the folder of a file opened, addresses in the browser.
// Backends with a better call for one of them override it.
class QtDesktopServices : public DesktopServices {
public:
    void notify(const QString& title, const QString& message) override;
    // The folder that holds it: no portable call selects the file itself.
    void reveal_file(const QString& path) override;
    void open_url(const QUrl& url) override;
};

} // namespace platform
