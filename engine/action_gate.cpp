#include "engine/action_gate.h"

#include "engine/link.h"
#include "engine/reporter.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace engine {

ActionGate::ActionGate(Link& link, Reporter& reporter, QObject* parent)
    : QObject(parent), link_(link), reporter_(reporter) {}

ActionGate::Guard::~Guard() {
    gate_.release();
}

ActionGate::Guard ActionGate::hold(const QString& refusal) {
    Q_ASSERT(!held_);
    held_ = true;
    refusal_ = refusal;
    emit held_changed(true);
    return Guard(*this);
}

void ActionGate::release() {
    held_ = false;
    emit held_changed(false);
    schedule();
}

bool ActionGate::refuse() const {
    if (!busy())
        return false;
    // A queued action has not begun yet: the generic line.
    reporter_.log(held_ ? refusal_ : PREVIOUS_ACTION_RUNNING, Level::Warning);
    return true;
}

void ActionGate::session_entered() {
    shown_session_ = link_.session_generation();
}

bool ActionGate::still_in_session(quint64 session) const {
    return session == link_.session_generation() && !link_.at_start_screen();
}

bool ActionGate::confirm_session(const QString& action) {
    if (link_.recheck_session())
        return true;
    // Unconfirmed is not confirmed: what the action would write might land
    // in another session.
    if (!link_.last_check_answered())
        reporter_.log(QStringLiteral("Pro Tools is busy — try again"), Level::Warning);
    else if (link_.at_start_screen())
        reporter_.log(QStringLiteral("No session open in Pro Tools"), Level::Warning);
    else
        reporter_.log(QStringLiteral("%1 stopped: the session changed.").arg(action),
                      Level::Warning);
    return false;
}

void ActionGate::run_in_session(std::function<void()> action) {
    if (!still_in_session(shown_session_))
        return;
    if (!busy()) {
        action();
        return;
    }
    queue_.push_back({{}, shown_session_, true, std::move(action)});
    schedule();
}

void ActionGate::run_or_queue(const QString& name, std::function<void()> action) {
    // Pressed on the view of a session Pro Tools has left (the switch is
    // seen, its state not shown yet): not to be done in the next one.
    if (!name.isEmpty() && link_.at_start_screen()) {
        reporter_.log(QStringLiteral("No session open in Pro Tools"), Level::Warning);
        return;
    }
    if (!name.isEmpty() && !still_in_session(shown_session_)) {
        reporter_.log(QStringLiteral("%1 dropped: the session changed.").arg(name), Level::Warning);
        return;
    }
    // Behind what waits already, so that the order of arrival holds.
    if (!busy()) {
        action();
        return;
    }
    if (!name.isEmpty())
        reporter_.log(QStringLiteral("%1 waits for the current action to end.").arg(name));
    queue_.push_back({name, shown_session_, !name.isEmpty(), std::move(action)});
    schedule();
}

void ActionGate::schedule() {
    // From the event loop, once the running action has returned all the way.
    if (held_ || queue_.empty() || scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &ActionGate::run_next);
}

void ActionGate::run_next() {
    scheduled_ = false;
    if (held_ || queue_.empty())
        return;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    // Asked for in the session left: not to be done in another, nor at the
    // start screen.
    if (next.session_bound && !still_in_session(next.session)) {
        if (!next.name.isEmpty())
            reporter_.log(QStringLiteral("%1 dropped: the session changed.").arg(next.name),
                          Level::Warning);
    } else {
        const QScopedValueRollback running(running_queued_, true);
        next.action();
    }
    schedule();
}

} // namespace engine
