#include "standin/window/run.h"

#include <QApplication>
#include <QTimer>

#include "standin/window/edit_window.h"

namespace standin::window {

int run_edit_window(Host& host, int argc, char** argv, const std::atomic<bool>& stop) {
    QApplication app(argc, argv);
    app.setApplicationName("Pro Tools");
    // Closing the Edit window ends the host; the configuration windows do not.
    EditWindow edit(host);
    edit.show();

    // The signal handler only sets the flag; this loop looks at it.
    QTimer stop_check;
    QObject::connect(&stop_check, &QTimer::timeout, &app, [&stop] {
        if (stop)
            QCoreApplication::quit();
    });
    stop_check.start(50);
    return app.exec();
}

} // namespace standin::window
