/*
 * Keeps a PTSL client connected to Pro Tools and turns polls, pushed events and command errors
 * into status and session signals. A timer drives try_connect until it succeeds; a second timer
 * and the event listener's queued signals then lead into detect_session, which compares the name
 * Pro Tools gives with the one held. A new name is only announced there: it counts as new until
 * adopt_session records it. Commands pass through send_command_text, whose outcome sets the busy
 * and no-session flags that status() lays over the plain connection status. The listener and the
 * quit watch run on threads of their own.
 */
#include "engine/link.h"

#include "engine/reporter.h"
#include "ptlink/fields.h"

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <utility>

namespace engine {

namespace {

constexpr int CONNECT_INTERVAL_MS = 3000;
constexpr int SESSION_POLL_MS = 1000;

// Called on the way out of the destructor and on the quit watch's thread, where an exception that
// got away would end the program.
void disconnect_quietly(ptlink::PTSLClient& client) noexcept {
    try {
        client.disconnect();
    } catch (const std::exception&) {
        // A client already gone has nothing left to close.
    }
}

// Pro Tools' error type of a failure; empty for any other failure.
std::string_view error_type_of(const std::exception& failure) {
    // The returned view must not outlive the failure it was taken from.
    const auto* e = dynamic_cast<const ptlink::PtslError*>(&failure);
    return e ? std::string_view(e->error_type()) : std::string_view();
}

} // namespace

Link::Link(std::string endpoint, Reporter& reporter, std::chrono::milliseconds deadline,
           QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), reporter_(reporter), deadline_(deadline) {
    connect(&connect_timer_, &QTimer::timeout, this, &Link::try_connect);
    connect(&session_name_timer_, &QTimer::timeout, this, &Link::check_session_name);
    // The listener emits these two signals from its own thread; the queued connection runs the
    // handlers on the thread this object lives in, so detect_session and the session fields are
    // not entered from the listener.
    connect(this, &Link::session_opened_event, this, &Link::on_session_opened,
            Qt::QueuedConnection);
    connect(this, &Link::session_created_event, this, &Link::on_session_created,
            Qt::QueuedConnection);
}

Link::~Link() {
    shutdown();
}

void Link::start() {
    if (shut_down_)
        return;
    // The timer starts before the first attempt because a successful try_connect stops it; the
    // other way round it would go on ticking over a live connection.
    connect_timer_.start(CONNECT_INTERVAL_MS);
    session_name_timer_.start(SESSION_POLL_MS);
    try_connect();
}

// May run twice, as the destructor calls it again. The flags change first, so that try_connect,
// connection_lost and detect_session return at once while the threads are being ended.
void Link::shutdown() {
    if (shut_down_)
        return;
    shut_down_ = true;
    connect_timer_.stop();
    session_name_timer_.stop();
    connected_ = false;
    join_event_listener();
    if (client_)
        disconnect_quietly(*client_);
    // The stop request cuts the rest of the grace short. Joining under quit_mutex_ cannot
    // deadlock, since the watch takes only client_mutex_.
    std::lock_guard quit_lock(quit_mutex_);
    if (quit_watch_.joinable()) {
        quit_watch_.request_stop();
        quit_watch_.join();
    }
}

void Link::begin_quit(std::chrono::milliseconds grace) {
    if (shut_down_)
        return;
    connect_timer_.stop();
    session_name_timer_.stop();
    close_channel_after(grace);
}

void Link::close_channel_after(std::chrono::milliseconds grace) {
    // From here try_connect makes no new client and connection_lost no longer restarts the connect
    // timer.
    quitting_ = true;
    std::lock_guard quit_lock(quit_mutex_);
    if (quit_watch_.joinable())
        return;
    {
        // client_mutex_ covers the pointer against try_connect replacing it. The shorter time
        // wins: a grace of 500 ms against a deadline of 2000 ms gives calls 500 ms.
        std::lock_guard lock(client_mutex_);
        if (client_)
            client_->set_deadline(std::min(grace, deadline_));
    }
    quit_watch_ = std::jthread([this, grace](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate stays false, so a spurious wake does not end the wait: it lasts the full
        // grace unless shutdown asks it to stop. Only a wait that ran out goes on to disconnect.
        if (wake.wait_for(lock, stop, grace, [] { return false; }) || stop.stop_requested())
            return;
        std::shared_ptr<ptlink::PTSLClient> client;
        {
            std::lock_guard client_lock(client_mutex_);
            // The copy keeps the client alive through the disconnect, which runs without the lock.
            client = client_;
        }
        if (client)
            disconnect_quietly(*client);
    });
}

std::string Link::send_command_text(const std::string& command_name,
                                    const std::optional<ptlink::Json>& body) {
    if (!client_)
        throw ptlink::PtslTransportError("Not connected to Pro Tools");
    try {
        std::string text = client_->send_command_text(command_name, body);
        answered();
        return text;
    } catch (const ptlink::PtslTransportError&) {
        // A transport failure is no answer from Pro Tools, so the busy flag stays as it was. The
        // connection is not given up here; detect_session does that when its own read fails this
        // way.
        throw;
    } catch (const ptlink::PtslError& e) {
        follow_state(e);
        throw;
    }
}

// These failures are already logged or shown through follow_state, so detect_session does not warn
// about them a second time.
bool Link::tells_state(const std::exception& failure) {
    const std::string_view type = error_type_of(failure);
    return type == ptlink::ERROR_HOST_BUSY || type == ptlink::ERROR_NO_SESSION ||
           type == ptlink::ERROR_UNKNOWN_CONNECTION;
}

void Link::follow_state(const ptlink::PtslError& failure) {
    const std::string& type = failure.error_type();
    if (type == ptlink::ERROR_HOST_BUSY) {
        set_busy(true);
        return;
    }
    // Any error other than busy still proves that Pro Tools is answering again.
    answered();
    if (type == ptlink::ERROR_NO_SESSION)
        set_no_session(true);
    else if (type == ptlink::ERROR_UNKNOWN_CONNECTION)
        // Pro Tools was restarted between two calls: only a new
        // registration is heard.
        connection_lost(QStringLiteral("Pro Tools no longer knows this connection"));
}

QString Link::read_session_name() {
    const QString name = QString::fromStdString(
        ptlink::text_field(send_command("CId_GetSessionName"), "session_name"));
    // A name that could be read means a session is open; this is what ends the no-session state
    // set by follow_state.
    set_no_session(false);
    return name;
}

// Busy hides the start screen, and both hide the connection status beneath.
LinkStatus Link::status() const {
    if (busy_)
        return LinkStatus::Busy;
    if (at_start_screen())
        return LinkStatus::NoSession;
    return status_;
}

void Link::set_status(LinkStatus status) {
    status_ = status;
    publish_status();
}

void Link::publish_status() {
    const LinkStatus now = status();
    // Compares what is seen, not what is stored: while busy_ is set, status_ going from Waiting to
    // Connected emits nothing.
    if (now == published_)
        return;
    published_ = now;
    emit status_changed(now);
}

void Link::answered() {
    set_busy(false);
}

void Link::set_busy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        reporter_.log(QStringLiteral("Pro Tools is busy"), Level::Warning);
    else
        reporter_.log(QStringLiteral("Pro Tools is ready again"));
    publish_status();
}

void Link::set_no_session(bool none) {
    if (none == no_session_)
        return;
    no_session_ = none;
    if (none)
        reporter_.log(QStringLiteral("No session open in Pro Tools"));
    else
        reporter_.log(QStringLiteral("Session open in Pro Tools"));
    publish_status();
    if (none)
        emit session_closed();
}

void Link::adopt_session(const QString& name) {
    // With "A" held and "B" adopted, the previous session becomes "A". After forget_session has
    // put "A" aside, adopting "A" again leaves the previous name alone, while adopting "B" still
    // records "A".
    const QString left = current_session_name_.isEmpty()
                             ? std::exchange(forgotten_session_name_, {})
                             : current_session_name_;
    // The same session again (after a restart of Pro Tools) is no new one to
    // inherit from.
    if (!left.isEmpty() && left != name)
        previous_session_name_ = left;
    forgotten_session_name_.clear();
    current_session_name_ = name;
    current_session_path_.clear();
    ++generation_;
}

void Link::read_session_path() {
    try {
        const ptlink::Json answer = send_command("CId_GetSessionPath");
        current_session_path_ = QString::fromStdString(
            ptlink::text_field(ptlink::object_field(answer, "session_path"), "path"));
    } catch (const std::exception&) {
        // Unknown: nothing is told apart by it.
        current_session_path_.clear();
    }
}

void Link::forget_session() {
    // A second call finds the name empty and must not wipe the one put aside by the first.
    if (!current_session_name_.isEmpty())
        forgotten_session_name_ = current_session_name_;
    current_session_name_.clear();
    current_session_path_.clear();
    ++generation_;
}

void Link::try_connect() {
    if (shut_down_ || quitting_ || connected_)
        return;
    // Must come before client_ is replaced: the join ends the listener by disconnecting client_,
    // which has to be the client the listener was started with.
    join_event_listener();
    if (client_)
        disconnect_quietly(*client_);
    {
        std::lock_guard lock(client_mutex_);
        client_ = std::make_shared<ptlink::PTSLClient>(endpoint_, deadline_);
    }
    try {
        client_->connect();
    } catch (const std::exception& e) {
        // Pro Tools not there yet, or busy: the label says so, the timer
        // tries again.
        disconnect_quietly(*client_);
        if (error_type_of(e) == ptlink::ERROR_HOST_BUSY)
            set_busy(true);
        else
            busy_ = false;
        // After a busy answer the status shown stays Busy, with Waiting beneath it.
        set_status(LinkStatus::Waiting);
        return;
    }
    connected_ = true;
    connect_timer_.stop();
    // A generation noted before a reconnect no longer matches, even if the same session is still
    // open.
    ++generation_;
    no_session_ = false;
    set_busy(false);
    set_status(LinkStatus::Connected);
    // The signal carries false for the first connection and true for each later one.
    emit connected_to_pro_tools(std::exchange(ever_connected_, true));
}

// A listener that has ended by itself is still joinable, so no other starts until
// join_event_listener has run.
void Link::start_event_listener() {
    if (shut_down_ || !connected_ || event_listener_.joinable())
        return;
    // The listener keeps the client it was started with; a disconnect of that
    // client ends its stream and with it the thread.
    events_starting_ = true;
    event_listener_ = std::thread([this, client = client_] {
        try {
            client->subscribe_to_events({"EId_SessionOpened", "EId_SessionCreated"});
            auto stream = client->stream_events();
            events_listened_ = true;
            events_starting_ = false;
            while (auto event = stream.next()) {
                const std::string id =
                    ptlink::text_field(ptlink::object_field(*event, "event"), "event_id");
                if (id == "EId_SessionOpened")
                    emit session_opened_event();
                else if (id == "EId_SessionCreated")
                    emit session_created_event();
                ++events_heard_;
            }
        } catch (const std::exception&) {
            // A refused subscription or a closed stream ends the listener;
            // the session name poll still sees every switch.
        }
        events_listened_ = false;
        events_starting_ = false;
    });
}

void Link::join_event_listener() {
    if (!event_listener_.joinable())
        return;
    if (client_)
        disconnect_quietly(*client_);
    event_listener_.join();
}

void Link::connection_lost(const QString& reason) {
    if (!connected_ || shut_down_)
        return;
    // Cleared first, so that a handler of status_changed that leads back here returns at once. The
    // busy and no-session flags go before set_status, or they would hide Waiting.
    connected_ = false;
    // Whatever state Pro Tools was in belongs to the connection.
    busy_ = false;
    no_session_ = false;
    reporter_.log(QStringLiteral("Lost connection to Pro Tools: %1").arg(reason), Level::Warning);
    set_status(LinkStatus::Waiting);
    join_event_listener();
    if (!quitting_)
        connect_timer_.start(CONNECT_INTERVAL_MS);
}

void Link::detect_session(const char* what, const std::function<QString(const QString&)>& change,
                          const QString& unchanged) {
    // Reset before any early return, so that recheck_session does not take an earlier answer for
    // this one.
    last_check_answered_ = false;
    if (!connected_ || shut_down_)
        return;
    try {
        const QString name = read_session_name();
        last_check_answered_ = true;
        if (name != current_session_name_) {
            reporter_.log(change(name));
            emit session_changed(name);
        } else if (!unchanged.isEmpty()) {
            reporter_.log(unchanged.arg(name));
            // A session of the same name elsewhere (a copy saved as, a
            // backup): what was read of the one followed is not its. The
            // event of an opening followed already changes nothing.
            const QString path = current_session_path_;
            // Reopened is emitted only when both paths are known and differ. If the new path
            // cannot be read, the old one is put back, so that a later opening can still be
            // compared with it.
            read_session_path();
            if (!path.isEmpty() && !current_session_path_.isEmpty() &&
                current_session_path_ != path)
                emit session_reopened(name);
            else if (current_session_path_.isEmpty())
                current_session_path_ = path;
        }
    } catch (const ptlink::PtslTransportError& e) {
        connection_lost(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        if (!tells_state(e))
            reporter_.log(QStringLiteral("%1 error: %2")
                              .arg(QLatin1String(what), QString::fromUtf8(e.what())),
                          Level::Warning);
    }
}

void Link::check_session_name() {
    detect_session("check_session_name", [](const QString& name) {
        return QStringLiteral("Session changed to '%1'").arg(name);
    });
}

// True only if this check got an answer and the generation stood still meanwhile: a
// session_changed handler that adopts the new session raises it and makes the result false.
bool Link::recheck_session() {
    const quint64 generation = generation_;
    check_session_name();
    return last_check_answered_ && generation_ == generation && has_session();
}

void Link::on_session_opened() {
    detect_session(
        "on_session_opened",
        [this](const QString& name) {
            // Runs before session_changed is emitted, so the held name is still that of the
            // session being left.
            return QStringLiteral("Session opened: '%1' → '%2'").arg(current_session_name_, name);
        },
        QStringLiteral("Session opened event for '%1' (already current)"));
}

void Link::on_session_created() {
    detect_session("on_session_created", [](const QString& name) {
        return QStringLiteral("Session created: '%1'").arg(name);
    });
}

} // namespace engine
