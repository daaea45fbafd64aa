#pragma once

// The real main window against the real stand-in host, with a temporary
// data folder and a desktop that only records.
#include "app/diagnostics_log.h"
#include "app/program.h"
#include "app/remote_control.h"
#include "app/terms.h"
#include "app/veilo_app.h"
#include "platform/testing/recording_desktop_services.h"
#include "standin/host.h"
#include "tests/support/event_loop.h"
#include "tests/support/host_watch.h"
#include "tests/support/local_environment.h"
#include "tests/support/qt_printers.h"
#include "tests/support/track_rule_printer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace apptest {

using testsupport::pump;
using testsupport::wait_until;

class AppTest : public testing::Test {
protected:
    QTemporaryDir data;
    standin::Host host{standin::demo_session()};
    std::shared_ptr<platform::RecordingDesktopServices> desktop =
        std::make_shared<platform::RecordingDesktopServices>();

    // The whole suite runs a second time against answers that leave out
    // every default, as Pro Tools' own JSON writer may.
    AppTest() { host.set_omit_defaults(qEnvironmentVariableIsSet("VR_STANDIN_OMIT_DEFAULTS")); }

    app::AppEnvironment environment() const {
        return testsupport::local_environment(host.address(), data.path(), desktop);
    }

    QString log_text() const { return app::DiagnosticsLog(data.path()).read_log_text(); }

    QStringList host_track_names() const {
        QStringList names;
        const auto state = host.state();
        for (const auto& track : state["tracks"])
            names.append(QString::fromStdString(track["name"].get<std::string>()));
        return names;
    }
};

} // namespace apptest
