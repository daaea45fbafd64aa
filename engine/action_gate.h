#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace engine {

class Link;
class Reporter;

// What an action refused by the gate shows, unless the running action says
// more.
inline const QString PREVIOUS_ACTION_RUNNING =
    QStringLiteral("Still working on the previous action — try again in a moment.");

// One action at a time. The waits of an action (an export, a posted fit)
// keep handling events, so other actions, timer ticks and remote triggers
// arrive in the middle of it: each is refused with the running action's
// line, or queued to run once, in arrival order, after it ended. A queued
// user action whose session changed before its turn is dropped.
class ActionGate : public QObject {
    Q_OBJECT

public:
    ActionGate(Link& link, Reporter& reporter, QObject* parent = nullptr);

    // Holds the gate while it lives.
    class [[nodiscard]] Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

    private:
        friend class ActionGate;
        explicit Guard(ActionGate& gate) : gate_(gate) {}
        ActionGate& gate_;
    };

    // Taken by an action that found the gate free; `refusal` is what an
    // action refused meanwhile shows.
    Guard hold(const QString& refusal = PREVIOUS_ACTION_RUNNING);
    bool held() const { return held_; }
    // An action runs, or waits for its turn: what arrives now comes after.
    bool busy() const { return held_ || (!queue_.empty() && !running_queued_); }
    // While an action runs or waits: says the running one's line and
    // answers true.
    bool refuse() const;
    // Runs `action` now when nothing runs or waits, else after that. A named
    // one is the user's: it says that it waits, and is dropped (with a word)
    // unless Pro Tools still has open the session whose state the window
    // showed when it was asked for.
    void run_or_queue(const QString& name, std::function<void()> action);
    // The same for the engine's own follow-up of something the user did in
    // the session shown: dropped without a word once that session is left.
    void run_in_session(std::function<void()> action);

    // Quitting: nothing queued runs.
    void drop_queued() { queue_.clear(); }
    // The window shows the state of the session followed now: what the user
    // asks for from here on belongs to it.
    void session_entered();
    // Reads the session's name before `action` changes anything in Pro
    // Tools: false (with a word) when Pro Tools has another session open,
    // which is then followed, none, or did not answer.
    bool confirm_session(const QString& action);

signals:
    // For the views whose own dialogs would keep a running action waiting.
    void held_changed(bool held);

private:
    struct Queued {
        QString name;
        quint64 session;
        bool session_bound;
        std::function<void()> action;
    };

    void release();
    void schedule();
    void run_next();

    bool still_in_session(quint64 session) const;

    Link& link_;
    Reporter& reporter_;
    bool held_ = false;
    bool running_queued_ = false;
    // The session generation whose state the window shows.
    quint64 shown_session_ = 0;
    QString refusal_;
    std::deque<Queued> queue_;
    bool scheduled_ = false;
};

} // namespace engine
