#pragma once

#include <QApplication>

#include <functional>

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

// Shows the terms until they are accepted; false when the user declines.
bool pass_terms_gate(const QString& data_dir);

struct AppEnvironment;
class QuitRequests;

// Everything once the application object exists: the data folder's lock
// (a later start hands over to the program holding it and ends with 0), the
// launch line, the terms gate, the main window and the event loop. Returns
// the process's exit status. Requests to quit reach the program's link to
// Pro Tools through `quit_requests`.
int run_application(QApplication& application, const QString& data_dir,
                    const std::function<AppEnvironment()>& environment,
                    QuitRequests* quit_requests = nullptr);

// The whole program: crash hook, launch line, terms gate, main window, loop.
int run(int argc, char** argv);

} // namespace app
