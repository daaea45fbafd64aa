#include "app/startup.h"

#include "app/diagnostics_log.h"
#include "app/program.h"
#include "app/terms.h"
#include "app/veilo_app.h"
#include "app/version.h"
#include "platform/quit_signals.h"

#include <QStyleFactory>

namespace app {

namespace {

const char* const APP_STYLE_SHEET = R"(
QWidget { background-color: #183135; color: #cccccc; }
QGroupBox { border: 1px solid #2a4f58; border-radius: 4px; margin-top: 8px; padding-top: 8px; color: #aaaaaa; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; }
QLineEdit { background-color: #122830; color: #cccccc; border: 1px solid #2a4f58; border-radius: 3px; padding: 2px 4px; }
QScrollArea, panel--TrackList { background-color: #183135; border: 1px solid #2a4f58; border-radius: 6px; }
QScrollBar:vertical { background: #122830; width: 8px; border-radius: 4px; }
QScrollBar::handle:vertical { background: #2a4f58; border-radius: 4px; min-height: 20px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QMessageBox { background-color: #183135; }
QToolTip { background-color: #0e2428; color: #cccccc; border: 1px solid #2a4f58; border-radius: 4px; padding: 6px 8px; font-size: 11px; }
)";

} // namespace

VeiloApplication::VeiloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VeiloApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log_unhandled(std::current_exception());
        return false;
    }
}

void configure_application(QApplication& application) {
    application.setQuitOnLastWindowClosed(false);
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setStyleSheet(QString::fromUtf8(APP_STYLE_SHEET));
}

bool pass_terms_gate(const QString& data_dir) {
    const EulaManager terms(data_dir);
    if (terms.is_accepted())
        return true;
    EulaDialog dialog(false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    terms.accept();
    return true;
}

int run(int argc, char** argv) {
    // Before the gRPC runtime first loads, so that it only reports errors.
    if (!qEnvironmentVariableIsSet("GRPC_VERBOSITY"))
        qputenv("GRPC_VERBOSITY", "ERROR");

    const DiagnosticsLog log(default_data_dir());
    log.install_crash_handler();
    log.install_message_handler();
    log.log_startup(QString::fromUtf8(APP_VERSION));

    VeiloApplication application(argc, argv);
    configure_application(application);
    const platform::QuitOnSignals quit_on_signals;
    return run_application(application, default_data_dir(), &AppEnvironment::defaults);
}

int run_application(QApplication& application, const QString& data_dir,
                    const std::function<AppEnvironment()>& environment) {
    if (!pass_terms_gate(data_dir))
        return 0;
    Program program(environment());
    program.window().show();
    return application.exec();
}

} // namespace app
