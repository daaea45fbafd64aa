#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <mutex>

namespace engine {
class Link;
}

namespace app {

// A request to quit, however it comes (the Quit command, a logout, SIGTERM,
// a console closing): the link to Pro Tools closes its channel once the
// running action has had its grace, so that an action waiting for a hung Pro
// Tools ends; and should anything still hold the program up, it ends itself
// before a desktop kills it in the middle of a write.
class QuitRequests final : public QObject {
public:
    static constexpr std::chrono::seconds LIMIT{9};

    QuitRequests();
    ~QuitRequests() override;

    // From any thread, as soon as a request is heard.
    void heard();
    // The link told of a request; null when none is.
    void attach(engine::Link* link);

protected:
    // The Quit event, for requests that come through the event loop.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::mutex mutex_;
    engine::Link* link_ = nullptr;
    std::atomic<bool> armed_ = false;
};

} // namespace app
