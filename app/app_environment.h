#pragma once

#include "engine/fit_keystroke.h"
#include "platform/desktop_services.h"
#include "winconfig/window_access.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <string>

namespace app {

// Everything the program takes from its surroundings. The program itself
// uses the defaults; tests point it at a stand-in host, a temporary data
// folder, a recording desktop, window access and keystroke.
struct AppEnvironment {
    std::string ptsl_endpoint;
    QString data_dir;
    // The system's temporary folder; exports go into this run's private
    // folder in it.
    QString temp_dir;
    QString resource_dir;
    QUrl update_url;
    QList<QSslCertificate> extra_ca_certificates;
    std::shared_ptr<platform::DesktopServices> desktop;
    std::shared_ptr<engine::FitKeystroke> keystroke;
    // Pro Tools' windows and the screens, for the transfer dialog.
    std::shared_ptr<winconfig::WindowAccess> window_access;
    // Where the remote control listens; port 0 picks a free one.
    QString http_address = QStringLiteral("127.0.0.1");
    quint16 http_port = 0;

    static AppEnvironment defaults();
};

// The folder holding the program's images: the installed one (share/ beside
// the program's bin/, or the Resources of a macOS bundle), or the source
// tree's when it runs from a build folder.
QString default_resource_dir();

} // namespace app
