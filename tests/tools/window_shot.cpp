// Pictures for the README and for runs without a display:
//   vr-window-shot --demo FILE    the main window, connected to the demo
//                                 session, with the track panel open
//   vr-window-shot --standin FILE the stand-in host's Edit window showing
//                                 the demo session
//   vr-window-shot --screen FILE  the whole screen as it is now
#include "app/program.h"
#include "app/startup.h"
#include "app/veilo_app.h"
#include "standin/host.h"
#include "standin/window/edit_window.h"
#include "tests/support/local_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vr-window-shot --demo|--standin|--screen FILE\n";
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    qputenv("GRPC_VERBOSITY", "ERROR");
    QApplication application(argc, argv);

    if (mode == "--screen")
        return QGuiApplication::primaryScreen()->grabWindow(0).save(file) ? 0 : 1;

    auto settle = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };

    if (mode == "--standin") {
        standin::Host host(standin::demo_session());
        host.set_edit_selection({"DX Boom", "DX Lav A"});
        standin::window::EditWindow edit(host);
        edit.show();
        settle();
        return edit.grab().save(file) ? 0 : 1;
    }

    QStandardPaths::setTestModeEnabled(true);
    app::configure_application(application);
    standin::Host host(standin::demo_session());
    host.start();
    host.set_selection(480000, 1440000);
    QTemporaryDir data;
    app::Program program(testsupport::local_environment(host.address(), data.path()));
    app::VeiloApp& window = program.window();
    window.show();
    window.toggle_track_panel();
    settle();
    return window.grab().save(file) ? 0 : 1;
}
