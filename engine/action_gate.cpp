#include "engine/action_gate.h"

#include "engine/link.h"
#include "engine/reporter.h"

#include <QTimer>

namespace engine {

ActionGate::ActionGate(const Link& link, Reporter& reporter, QObject* parent)
    : QObject(parent), link_(link), reporter_(reporter) {}

ActionGate::Guard::~Guard() {
    gate_.release();
}

ActionGate::Guard ActionGate::hold(const QString& refusal) {
    Q_ASSERT(!held_);
    held_ = true;
    refusal_ = refusal;
    return Guard(*this);
}

void ActionGate::release() {
    held_ = false;
    schedule();
}

bool ActionGate::refuse() const {
    if (!held_)
        return false;
    reporter_.log(refusal_, Level::Warning);
    return true;
}

void ActionGate::run_or_queue(const QString& name, std::function<void()> action) {
    // Behind what waits already, so that the order of arrival holds.
    if (!held_ && queue_.empty()) {
        action();
        return;
    }
    if (!name.isEmpty())
        reporter_.log(QStringLiteral("%1 waits for the current action to end.").arg(name));
    queue_.push_back({name, link_.session_generation(), std::move(action)});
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
    // Asked for in the session left: not to be done in another.
    if (!next.name.isEmpty() && next.session != link_.session_generation())
        reporter_.log(QStringLiteral("%1 dropped: the session changed.").arg(next.name),
                      Level::Warning);
    else
        next.action();
    schedule();
}

} // namespace engine
