#include "standin/window/run.h"

#include <thread>

#include <QApplication>
#include <pthread.h>

#include "standin/window/edit_window.h"

namespace standin::window {

int run_edit_window(Host& host, int argc, char** argv, const sigset_t& stop_signals) {
    QApplication app(argc, argv);
    app.setApplicationName("Pro Tools");
    // Closing the Edit window ends the host; the configuration windows do not.
    EditWindow edit(host);
    edit.show();

    std::thread waiter([&stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int code = app.exec();
    // The waiter takes this one when no outside signal ended the loop.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return code;
}

} // namespace standin::window
