#include "app/app_environment.h"

#include "app/diagnostics_log.h"
#include "app/update_checker.h"
#include "platform/desktop_services.h"
#include "platform/fit_keystroke.h"
#include "platform/process_finder.h"
#include "platform/window_system.h"
#include "ptlink/ptslclient.h"
#include "remote/command_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace app {

QString default_resource_dir() {
    const QDir program(QCoreApplication::applicationDirPath());
    // share/ beside bin/, or a macOS bundle's Contents/Resources beside its
    // Contents/MacOS.
    for (const QString& relative :
         {QStringLiteral(VR_INSTALLED_RESOURCES), QStringLiteral("../Resources")}) {
        const QString installed = program.filePath(relative);
        if (QDir(installed).exists())
            return QDir::cleanPath(installed);
    }
    return QStringLiteral(VR_SOURCE_RESOURCES);
}

namespace {

// The desktop backend's keystroke, as the engine asks for it.
class DesktopFitKeystroke final : public engine::FitKeystroke {
public:
    bool post_fit_keystroke() override { return desktop_->post_fit_keystroke(); }
    bool ensure_permission() override { return desktop_->ensure_permission(); }

private:
    std::unique_ptr<platform::FitKeystroke> desktop_ = platform::make_fit_keystroke();
};

} // namespace

AppEnvironment AppEnvironment::defaults() {
    AppEnvironment env;
    // Pro Tools serves PTSL at one fixed address; a stand-in host may serve
    // elsewhere.
    const QString endpoint = qEnvironmentVariable("VR_PTSL_ENDPOINT");
    env.ptsl_endpoint = endpoint.isEmpty() ? ptlink::DEFAULT_ENDPOINT : endpoint.toStdString();
    env.data_dir = default_data_dir();
    // The user's own runtime folder when the desktop has one, else the shared
    // temporary folder; each run makes its export folder inside it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    env.temp_dir = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    env.resource_dir = default_resource_dir();
    env.update_url = QUrl(DEFAULT_UPDATE_URL);
    env.desktop = platform::make_desktop_services();
    env.keystroke = std::make_shared<DesktopFitKeystroke>();
    env.window_access = std::make_shared<winconfig::DesktopWindowAccess>(
        platform::make_window_system(), platform::make_process_finder());
    env.http_port = remote::DEFAULT_PORT;
    return env;
}

} // namespace app
