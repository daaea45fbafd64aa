#pragma once

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

namespace app {

// Catches what escapes an event handler, logs it, and keeps the loop going.
class VeiloApplication : public QApplication {
public:
    VeiloApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The application-wide look: Fusion, the style sheet, and staying alive
// in the tray when the last window closes.
void configure_application(QApplication& application);

// While it lives, SIGTERM and SIGINT quit the event loop as the Quit
// command does, so that a logout, a shutdown or Ctrl+C stops the engine
// and exits with 0. A second signal of the same kind kills as usual.
class QuitOnSignals {
public:
    QuitOnSignals();
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_term_ {};
    struct sigaction previous_int_ {};
};

// Shows the terms until they are accepted; false when the user declines.
bool pass_terms_gate(const QString& data_dir);

struct AppEnvironment;

// Everything once the application object exists: the terms gate, the main
// window and the event loop. Returns the process's exit status.
int run_application(QApplication& application, const QString& data_dir,
                    const std::function<AppEnvironment()>& environment);

// The whole program: crash hook, launch line, terms gate, main window, loop.
int run(int argc, char** argv);

} // namespace app
