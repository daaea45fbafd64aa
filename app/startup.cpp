/*
 * Takes the process from its first line to the event loop. run() sets up logging, the application
 * object and quit handling, then run_application() claims the data folder, passes the terms gate
 * and builds the program. Either step can end the start early with status 0. The order of the
 * local objects matters, since they are destroyed in reverse.
 */
#include "app/startup.h"

#include "app/diagnostics_log.h"
#include "app/program.h"
#include "app/quit_requests.h"
#include "app/single_instance.h"
#include "app/terms.h"
#include "app/veilo_app.h"
#include "app/version.h"
#include "panel/style.h"
#include "platform/quit_signals.h"

#include <QMessageBox>
#include <QStyleFactory>

namespace app {

VeiloApplication::VeiloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VeiloApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Qt does not support exceptions passing through its event loop, so they stop here and the
        // event counts as unhandled.
        log_unhandled(std::current_exception());
        return false;
    }
}

void configure_application(QApplication& application) {
    application.setQuitOnLastWindowClosed(false);
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setStyleSheet(panel::application_style_sheet());
}

bool pass_terms_gate(const QString& data_dir) {
    const EulaManager terms(data_dir);
    if (terms.is_accepted())
        return true;
    EulaDialog dialog(false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Recorded only after acceptance, so a declined dialog comes up again at the next start.
    terms.accept();
    return true;
}


int run(int argc, char** argv) {
    // Before the gRPC runtime first loads, so that it only reports errors.
    if (!qEnvironmentVariableIsSet("GRPC_VERBOSITY"))
        qputenv("GRPC_VERBOSITY", "ERROR");

    // Comes before the application object, so its handlers also cover that object's construction.
    const DiagnosticsLog log(default_data_dir());
    log.install_crash_handler();
    log.install_message_handler();

    VeiloApplication application(argc, argv);
    configure_application(application);
    // Needs qApp to exist, because its constructor installs the event filter there, and must
    // outlive the signal handler that calls it.
    QuitRequests quit_requests;
    const platform::QuitOnSignals quit_on_signals([&quit_requests] { quit_requests.heard(); });
    return run_application(application, default_data_dir(), &AppEnvironment::defaults,
                           &quit_requests);
}

namespace {

void raise_dialog() {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        dialog->raise();
        dialog->activateWindow();
    }
}

} // namespace

int run_application(QApplication& application, const QString& data_dir,
                    const std::function<AppEnvironment()>& environment,
                    QuitRequests* quit_requests) {
    // Declared before the program, so the folder's lock is held until the program is destroyed.
    SingleInstance instance(data_dir);
    if (!instance.claim()) {
        // The running program shows itself and says why; only when it does
        // not answer is it said here.
        if (!instance.ask_running_to_show())
            QMessageBox::information(nullptr, already_running_title(),
                                     running_without_answer_text());
        return 0;
    }
    DiagnosticsLog(data_dir).log_startup(QString::fromUtf8(APP_VERSION));
    // Before the window exists, a later start brings the terms forward.
    const auto gate_shown =
        QObject::connect(&instance, &SingleInstance::show_requested, &raise_dialog);
    if (!pass_terms_gate(data_dir))
        return 0;
    QObject::disconnect(gate_shown);
    // The environment is made only now, once the lock and the terms are settled.
    Program program(environment());
    // Declared after the program and so destroyed first: the link is detached while it still
    // exists, on every way out.
    struct Attached {
        QuitRequests* requests;
        ~Attached() {
            if (requests)
                requests->attach(nullptr);
        }
    } attached{quit_requests};
    if (quit_requests)
        quit_requests->attach(&program.engine().link());
    // With the program as context, the connection ends with it.
    QObject::connect(&instance, &SingleInstance::show_requested, &program, [&program] {
        program.show_for_later_start();
        raise_dialog();
    });
    program.window().show();
    return application.exec();
}

} // namespace app
