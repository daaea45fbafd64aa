#pragma once

// What the stand-in host shows and receives, as the tests read it.
#include "standin/host.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace testsupport {

// The session's tracks hidden in Pro Tools, or shown, in its order.
inline QStringList tracks_in_host(const standin::Host& host, bool hidden) {
    QStringList names;
    const auto session = host.session();
    if (!session)
        return names;
    for (const auto& track : session->tracks)
        if (track.hidden == hidden)
            names.append(QString::fromStdString(track.name));
    return names;
}

inline QStringList hidden_in_host(const standin::Host& host) {
    return tracks_in_host(host, true);
}

inline QStringList visible_in_host(const standin::Host& host) {
    return tracks_in_host(host, false);
}

// Once armed, calls the action on the test's thread as soon as the host has
// received the command, while that command is still under way: what a
// button pressed in the middle of another action does.
class WhenReceived {
public:
    WhenReceived(standin::Host& host, std::string command)
        : host_(host), command_(std::move(command)) {
        id_ = host_.add_observer([this] {
            const auto last = host_.last_command();
            if (last && last->command == command_ && armed_.exchange(false))
                QMetaObject::invokeMethod(
                    qApp, [this] { act_(); }, Qt::QueuedConnection);
        });
    }
    ~WhenReceived() { host_.remove_observer(id_); }
    WhenReceived(const WhenReceived&) = delete;
    WhenReceived& operator=(const WhenReceived&) = delete;

    void arm(std::function<void()> act) {
        act_ = std::move(act);
        armed_ = true;
    }
    // Whether the action has been called.
    bool done() const { return !armed_; }

private:
    standin::Host& host_;
    const std::string command_;
    std::function<void()> act_;
    std::atomic<bool> armed_ = false;
    int id_ = 0;
};

} // namespace testsupport
