// Pictures for the README and for runs without a display:
//   vr-window-shot --demo FILE    the main window, connected to the demo
//                                 session, with the track panel open
//   vr-window-shot --standin FILE the stand-in host's Edit window showing
//                                 the demo session
//   vr-window-shot --screen FILE  the whole screen as it is now
//   vr-window-shot --transfer FILE the transfer dialog of the demo window:
//                                 its export tab beside its import tab with
//                                 a layout of two screens loaded
#include "app/program.h"
#include "app/startup.h"
#include "app/veilo_app.h"
#include "panel/wc_transfer_dialog.h"
#include "standin/host.h"
#include "standin/window/edit_window.h"
#include "tests/support/layout_loading.h"
#include "tests/support/local_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

#include <iostream>

namespace {

void settle() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool transfer_shot(app::VeiloApp& window, const QString& folder, const QString& file) {
    winconfig::Bundle bundle;
    bundle.captured_at = "2026-03-04T05:06:07";
    bundle.screens = {{0, 0, 0, 1920, 1080}, {1, 1920, 0, 1280, 1024}};
    bundle.configs = {{"Edit", 10, {}}};
    for (const winconfig::ScreenRecord& s : bundle.screens) {
        QImage picture(s.w / 8, s.h / 8, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        bundle.screenshots.push_back(picture);
    }
    const QString layout = folder + QStringLiteral("/shot.ptlayout");
    winconfig::save(layout, bundle);

    window.open_transfer_dialog();
    auto* dialog = window.findChild<panel::WCTransferDialog*>();
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("transfer_tabs"));
    dialog->resize(760, 640);
    settle();
    const QPixmap export_tab = dialog->grab();
    tabs->setCurrentIndex(1);
    testsupport::load_layout(*dialog, layout);
    settle();
    const QPixmap import_tab = dialog->grab();
    QImage both(export_tab.width() + import_tab.width(),
                std::max(export_tab.height(), import_tab.height()), QImage::Format_RGB32);
    both.fill(Qt::black);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, export_tab);
    painter.drawPixmap(export_tab.width(), 0, import_tab);
    painter.end();
    return both.save(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vr-window-shot --demo|--standin|--screen|--transfer FILE\n";
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    qputenv("GRPC_VERBOSITY", "ERROR");
    QApplication application(argc, argv);

    if (mode == "--screen")
        return QGuiApplication::primaryScreen()->grabWindow(0).save(file) ? 0 : 1;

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
    if (mode == "--transfer")
        return transfer_shot(window, data.path(), file) ? 0 : 1;
    window.show();
    window.toggle_track_panel();
    settle();
    return window.grab().save(file) ? 0 : 1;
}
