/*
 * Puts a time limit on quitting. Quit events caught by the filter and direct callers both end in
 * heard(), which tells the attached link to close and starts one detached timer for the process.
 * The link pointer is shared between threads under mutex_.
 */
#include "app/quit_requests.h"

#include "engine/engine.h"
#include "engine/link.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <thread>

namespace app {

QuitRequests::QuitRequests() {
    if (qApp)
        qApp->installEventFilter(this);
}

QuitRequests::~QuitRequests() {
    attach(nullptr);
}

void QuitRequests::heard() {
    {
        std::lock_guard lock(mutex_);
        if (link_)
            link_->close_channel_after(engine::Engine::QUIT_GRACE);
    }
    // Repeated requests reach the link again, but just the first starts the timer.
    if (armed_.exchange(true))
        return;
    // Outlives everything: the process ends with it or by it.
    std::thread([] {
        std::this_thread::sleep_for(LIMIT);
        qCritical("Quitting took longer than %d s; ending now", static_cast<int>(LIMIT.count()));
        // Skips destructors and exit handlers, which could block as well.
        std::_Exit(0);
    }).detach();
}

void QuitRequests::attach(engine::Link* link) {
    std::lock_guard lock(mutex_);
    link_ = link;
}

bool QuitRequests::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit)
        heard();
    return QObject::eventFilter(watched, event);
}

} // namespace app
