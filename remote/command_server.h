#pragma once

#include "remote/status_snapshot.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace remote {

inline constexpr quint16 DEFAULT_PORT = 39876;

// The loopback HTTP interface: POST routes emit the trigger signals (from
// the server thread: connect them queued), GET routes answer from the
// published status. Requests are served one at a time, each connection
// closed after its answer, or 2 s after it was taken up if that comes first.
class CommandServer : public QObject {
    Q_OBJECT

public:
    explicit CommandServer(QObject* parent = nullptr);
    ~CommandServer() override;
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Binds address:port (0 picks a free port) and serves on a thread of its
    // own. False when it cannot: error() says why, and nothing serves, but
    // where the system may free the port of connections an earlier run
    // left (Windows), the bind is tried again in the background for a few
    // minutes, and port() tells when it succeeded.
    bool start(const QString& address = QStringLiteral("127.0.0.1"), quint16 port = DEFAULT_PORT);
    // The bound port, 0 before a successful start.
    quint16 port() const { return port_; }
    // Connections taken up from the listening socket so far, served, waiting
    // or refused.
    std::size_t connections_taken() const { return *taken_; }
    const QString& error() const { return error_; }

    // From the GUI thread, whenever a reported value changes.
    void publish(StatusSnapshot snapshot) { status_.publish(std::move(snapshot)); }

signals:
    void trigger_hide();
    void trigger_restore();
    void trigger_autopilot();
    void trigger_panic();
    void trigger_prev_page();
    void trigger_next_page();
    void trigger_prev_wc();
    void trigger_next_wc();

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    void bind_when_free(const std::string& host, quint16 port);
    void stop();

    StatusBoard status_;
    std::shared_ptr<std::atomic<std::size_t>> taken_ =
        std::make_shared<std::atomic<std::size_t>>(0);
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<quint16> port_ = 0;
    QString error_;
    // Wakes a bind waiting to be tried again when the server stops.
    std::mutex stop_mutex_;
    std::condition_variable stop_wake_;
    bool stopping_ = false;
    std::atomic<bool> finished_ = false;
};

} // namespace remote
