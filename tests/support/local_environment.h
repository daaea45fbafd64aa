#pragma once

// The program's surroundings for a run beside a stand-in host: its own data
// folder (also its temporary folder), the source tree's images, an update
// address where nothing answers (the check fails at once, silently) and a
// desktop that only records.
#include "app/app_environment.h"
#include "platform/recording_desktop_services.h"

#include <memory>
#include <string>

namespace testsupport {

inline app::AppEnvironment
local_environment(std::string ptsl_endpoint, QString data_dir,
                  std::shared_ptr<platform::DesktopServices> desktop =
                      std::make_shared<platform::RecordingDesktopServices>()) {
    app::AppEnvironment env;
    env.ptsl_endpoint = std::move(ptsl_endpoint);
    env.temp_dir = data_dir;
    env.data_dir = std::move(data_dir);
    env.resource_dir = QStringLiteral(VR_SOURCE_RESOURCES);
    env.update_url = QUrl(QStringLiteral("https://127.0.0.1:9/updates/vrd.json"));
    env.desktop = std::move(desktop);
    return env;
}

} // namespace testsupport
