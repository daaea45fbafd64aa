#include "app/startup.h"

#include "app/diagnostics_log.h"
#include "app/terms.h"
#include "app/veilo_app.h"
#include "app/version.h"

#include <QStyleFactory>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A signal handler may only write(); the notifier reads on the GUI thread.
std::atomic<int> quit_signal_fd{-1};

extern "C" void on_quit_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quit_signal_fd.load(), &byte, 1);
    errno = saved;
}

bool close_on_exec_non_blocking(int fd) {
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 &&
           ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

} // namespace

QuitOnSignals::QuitOnSignals() {
    // Without the socket pair the signals keep their default: they kill.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
        return;
    if (!close_on_exec_non_blocking(fds_[0]) || !close_on_exec_non_blocking(fds_[1])) {
        ::close(fds_[0]);
        ::close(fds_[1]);
        return;
    }
    quit_signal_fd = fds_[0];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [fd = fds_[1]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, &previous_term_);
    ::sigaction(SIGINT, &action, &previous_int_);
}

QuitOnSignals::~QuitOnSignals() {
    if (!notifier_)
        return;
    ::sigaction(SIGTERM, &previous_term_, nullptr);
    ::sigaction(SIGINT, &previous_int_, nullptr);
    quit_signal_fd = -1;
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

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
    setenv("GRPC_VERBOSITY", "ERROR", 0);

    const DiagnosticsLog log(default_data_dir());
    log.install_crash_handler();
    log.log_startup(QString::fromUtf8(APP_VERSION));

    VeiloApplication application(argc, argv);
    configure_application(application);
    const QuitOnSignals quit_on_signals;
    return run_application(application, default_data_dir(), &AppEnvironment::defaults);
}

int run_application(QApplication& application, const QString& data_dir,
                    const std::function<AppEnvironment()>& environment) {
    if (!pass_terms_gate(data_dir))
        return 0;
    VeiloApp window(environment());
    window.show();
    return application.exec();
}

} // namespace app
