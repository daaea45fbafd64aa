#pragma once

#include "ptlink/ptslclient.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class Reporter;

// Busy and NoSession are states of a connected Pro Tools (a modal dialog
// open, its start screen), not failures.
enum class LinkStatus { Connecting, Connected, Waiting, Busy, NoSession };

// The link to Pro Tools: connection attempts every 3 s until one succeeds
// (again after the connection is lost), the event listener, and the three
// detectors of a change of session. Commands sent through it go to the
// client of the current connection.
class Link : public QObject, public ptlink::PtslSender {
    Q_OBJECT

public:
    Link(std::string endpoint, Reporter& reporter,
         std::chrono::milliseconds deadline = ptlink::COMMAND_DEADLINE, QObject* parent = nullptr);
    ~Link() override;

    // The first attempt, now; the attempts and the session poll go on
    // from the timers.
    void start();
    // Final: timers stop, the channel closes, the listener ends. Nothing
    // starts again afterwards.
    void shutdown();
    // The program is quitting: no more attempts or polls, and whatever Pro
    // Tools does, every call ends within `grace` (the channel closes then),
    // so that a running action ends or is taken back in that time.
    void begin_quit(std::chrono::milliseconds grace);
    // The same deadline set from any thread: a request to quit may come
    // while this thread waits for Pro Tools' answer.
    void close_channel_after(std::chrono::milliseconds grace);
    bool quitting() const { return quitting_; }

    std::string send_command_text(const std::string& command_name,
                                  const std::optional<ptlink::Json>& body = {}) override;
    // The client of this connection, for work on other threads; a reconnect
    // makes a new one and leaves this one closed.
    std::shared_ptr<ptlink::PTSLClient> client() const { return client_; }

    bool connected() const { return connected_; }
    // Connected, with a session open as far as the last answer told.
    bool has_session() const { return connected_ && !no_session_; }
    // Connected to a Pro Tools that answered that no session is open.
    bool at_start_screen() const { return connected_ && no_session_; }
    LinkStatus status() const;
    const QString& current_session_name() const { return current_session_name_; }
    // Where the session followed lives, as Pro Tools gave it when the
    // session was entered; empty when it could not be read. Two sessions of
    // one name (a copy saved elsewhere, a backup) differ here.
    const QString& current_session_path() const { return current_session_path_; }
    // Reads the open session's path for the session followed; a failure
    // leaves it empty.
    void read_session_path();
    const QString& previous_session_name() const { return previous_session_name_; }
    // Changes with every session switch and every new connection: an action
    // that waited compares it to know its session is still the one open.
    quint64 session_generation() const { return generation_; }
    // Follows `name` from now on; the session followed before, if any, is
    // the previous one.
    void adopt_session(const QString& name);
    // Follows no session until a detector sees one, which is then a new
    // session whatever its name; the one followed until now is the previous
    // one, unless that is the one seen.
    void forget_session();

    void try_connect();
    void start_event_listener();
    // Subscribing to Pro Tools' session events and opening their stream;
    // subscribed with the stream open; and how many events have been heard
    // (and handed to the GUI thread) so far.
    bool events_listener_starting() const { return events_starting_; }
    bool events_listened() const { return events_listened_; }
    quint64 events_heard() const { return events_heard_; }
    void check_session_name();
    // Reads the open session's name again before something is written to
    // it: false when Pro Tools has another session open now (the switch is
    // then followed), none, or did not answer (busy, say: see
    // last_check_answered).
    bool recheck_session();
    // The last name read of a detector was answered.
    bool last_check_answered() const { return last_check_answered_; }
    void on_session_opened();
    void on_session_created();
    // A broken channel: wait for Pro Tools again.
    void connection_lost(const QString& reason);
    // The failures that tell Pro Tools' state, which Link follows (status,
    // one log line as a state begins and ends, a new connection) and
    // callers leave unreported.
    static bool tells_state(const std::exception& failure);
    // The open session's name; a failure that tells the state is followed.
    QString read_session_name();

    QTimer& connect_timer() { return connect_timer_; }
    QTimer& session_name_timer() { return session_name_timer_; }

signals:
    void status_changed(engine::LinkStatus status);
    // A connection attempt succeeded; `again` after an earlier connection.
    void connected_to_pro_tools(bool again);
    // A detector saw another session open in Pro Tools.
    void session_changed(const QString& name);
    // Pro Tools opened a session of the name followed: it may be another
    // one (a copy of the same name), or the same one opened anew, and is
    // entered again either way.
    void session_reopened(const QString& name);
    // Pro Tools answered that no session is open.
    void session_closed();
    // From the listener thread, queued to this object's thread.
    void session_opened_event();
    void session_created_event();

private:
    void set_status(LinkStatus status);
    void publish_status();
    // Any answer: a busy spell is over.
    void answered();
    void set_busy(bool busy);
    void set_no_session(bool none);
    void follow_state(const ptlink::PtslError& failure);
    void join_event_listener();
    // One detector, while connected: reads the session's name and, when it
    // is another, logs `change(name)` and announces it; logs `unchanged`
    // (with the name for %1) when given and it is the same. A broken
    // channel means the connection is lost, any other failure is a warning.
    void detect_session(const char* what, const std::function<QString(const QString&)>& change,
                        const QString& unchanged = {});

    const std::string endpoint_;
    Reporter& reporter_;
    std::shared_ptr<ptlink::PTSLClient> client_;
    bool connected_ = false;
    bool ever_connected_ = false;
    bool shut_down_ = false;
    LinkStatus status_ = LinkStatus::Connecting;
    LinkStatus published_ = LinkStatus::Connecting;
    bool busy_ = false;
    bool no_session_ = false;
    QString current_session_name_;
    QString current_session_path_;
    bool last_check_answered_ = true;
    QString previous_session_name_;
    QString forgotten_session_name_;
    quint64 generation_ = 0;
    QTimer connect_timer_;
    QTimer session_name_timer_;
    std::thread event_listener_;
    const std::chrono::milliseconds deadline_;
    std::atomic<bool> quitting_ = false;
    std::atomic<bool> events_starting_ = false;
    std::atomic<bool> events_listened_ = false;
    std::atomic<quint64> events_heard_ = 0;
    // client_ as other threads see it.
    mutable std::mutex client_mutex_;
    // Closes the channel once the grace of a quit has passed.
    std::mutex quit_mutex_;
    std::jthread quit_watch_;
};

} // namespace engine
