#pragma once

// The program's surroundings for a run beside a stand-in host: its own data
// folder (also its temporary folder), the source tree's images, an update
// address where nothing answers (the check fails at once, silently), a
// desktop that only records, a fit keystroke that only counts, window access
// that only records and a remote control on a free port.
#include "app/app_environment.h"
#include "platform/testing/recording_desktop_services.h"
#include "tests/support/recording_fit_keystroke.h"
#include "winconfig/recording_window_access.h"

#include <memory>
#include <string>

namespace testsupport {

inline app::AppEnvironment
local_environment(std::string ptsl_endpoint, QString data_dir,
                  std::shared_ptr<platform::DesktopServices> desktop =
                      std::make_shared<platform::RecordingDesktopServices>(),
                  std::shared_ptr<engine::FitKeystroke> keystroke =
                      std::make_shared<testsupport::RecordingFitKeystroke>()) {
    app::AppEnvironment env;
    env.ptsl_endpoint = std::move(ptsl_endpoint);
    env.temp_dir = data_dir;
    env.data_dir = std::move(data_dir);
    env.resource_dir = QStringLiteral(VR_SOURCE_RESOURCES);
    env.update_url = QUrl(QStringLiteral("https://127.0.0.1:9/updates/vrd.json"));
    env.desktop = std::move(desktop);
    env.keystroke = std::move(keystroke);
    env.window_access = std::make_shared<winconfig::RecordingWindowAccess>();
    env.http_port = 0;
    return env;
}

} // namespace testsupport
