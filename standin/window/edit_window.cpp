/*
 * Builds the main window from a timeline view and a status line, and keeps both in step with the
 * host. User actions pass through act to the host; the host's change notifications queue refresh,
 * which reads the state back and hands it to the status line, the configuration windows and the
 * view. The window thus shows what the host holds rather than what a gesture asked for.
 */
#include "standin/window/edit_window.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "standin/window/lanes.h"

namespace standin::window {
namespace {

QString status_line(const std::optional<Session>& s, const std::optional<CommandRecord>& last) {
    QStringList parts;
    if (s) {
        parts << QString::fromStdString(s->name);
        // Unknown rates do not fail here: the sample rate shows as 0 and the timecode rate as its
        // stored name.
        parts << QString("%1 Hz").arg(sample_rate_hz(s->sample_rate).value_or(0));
        parts << QString::fromStdString(
            std::string(timecode_format_text(s->timecode_rate).value_or(s->timecode_rate)));
        parts << QString("Selection %1 - %2 samples").arg(s->selection_in).arg(s->selection_out);
    } else {
        parts << "No session open";
    }
    parts << "Last PTSL command: " +
                 (last ? QString::fromStdString(last->command) : QString("none yet"));
    return parts.join("   |   ");
}

// Qt's shortcuts wait for an active window; Pro Tools acts on the fit
// keystroke sent to any of its windows, active or not. A shortcut that
// fires takes its key press, so a press triggers the action once either way.
class ShortcutWhileInactive : public QObject {
public:
    // The action is the parent and so owns this filter, which is why it can be created without
    // keeping a pointer.
    explicit ShortcutWhileInactive(QAction* action) : QObject(action), action_(action) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Only the first key combination of the shortcut is compared, so the action must have its
        // shortcut set before the filter is installed.
        if (e->type() != QEvent::KeyPress ||
            static_cast<QKeyEvent*>(e)->keyCombination() != action_->shortcut()[0])
            return false;
        action_->trigger();
        return true;
    }

private:
    QAction* action_;
};

} // namespace

EditWindow::EditWindow(Host& host, QWidget* parent)
    : QWidget(parent), host_(host), view_(new TimelineView(this)), status_(new QLabel(this)),
      configurations_(*this) {
    setStyleSheet("background: #1f1f24; color: #e0e0e0;");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_, 1);
    status_->setContentsMargins(8, 4, 8, 4);
    status_->setStyleSheet("background: #33333b; color: #c8c8d0;");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);
    resize(1000, 700);

    // Control+Option+Command+Down on a Mac; Control+Alt+Super+Down on X11.
    auto* fit = new QAction("Fit All Tracks to Window", this);
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_Down));
    // Wherever the keystroke lands among the host's windows.
    fit->setShortcutContext(Qt::ApplicationShortcut);
    connect(fit, &QAction::triggered, this, &EditWindow::fit_all_tracks);
    // Qt activates an action's shortcut only once the action belongs to a widget.
    addAction(fit);
    new ShortcutWhileInactive(fit);

    connect(view_, &TimelineView::selection_dragged, this, &EditWindow::on_selection_dragged);
    connect(view_, &TimelineView::name_clicked, this, &EditWindow::on_name_clicked);
    connect(view_, &TimelineView::lane_area_resized, this, &EditWindow::on_lane_area_resized);

    // Many changes in a burst (a PTSL client polling) make one repaint.
    observer_ = host_.add_observer([this] {
        // Only the notification that flips the flag queues a refresh; the queued call runs later
        // on this object's thread, wherever the notification came from.
        if (!refresh_pending_.exchange(true))
            QMetaObject::invokeMethod(this, &EditWindow::refresh, Qt::QueuedConnection);
    });
    refresh();
}

EditWindow::~EditWindow() {
    // Waits for a notification in flight; queued ones die with this object.
    host_.remove_observer(observer_);
}

void EditWindow::refresh() {
    // Cleared before the host is read, so a change arriving during the read queues another refresh
    // instead of being lost.
    refresh_pending_ = false;
    std::optional<Session> s = host_.session();
    setWindowTitle(s ? QString::fromStdString(edit_window_title(*s)) : QString("Edit"));
    const QString line = status_line(s, host_.last_command());
    status_->setText(problem_.isEmpty() ? line : line + "   |   " + problem_);
    configurations_.follow(s);
    // Must come last, because it moves the session away.
    view_->show_session(std::move(s));
}

template <class F> void EditWindow::act(F&& f) {
    try {
        // Refreshes caused by f are queued and so run after problem_ has been cleared. A failure
        // may bring no notification, hence the direct refresh in the handler.
        f();
        problem_.clear();
    } catch (const std::exception& e) {
        problem_ = QString::fromStdString(e.what());
        refresh();
    }
}

void EditWindow::on_selection_dragged(int64_t in, int64_t out) {
    act([&] { host_.set_selection(in, out); });
}

void EditWindow::on_name_clicked(const QString& track, bool extend) {
    act([&] {
        host_.with_session(
            [&](Session& s) { click_edit_selection(s, track.toStdString(), extend); });
    });
}

void EditWindow::on_lane_area_resized(int height) {
    // Returns without entering act, so a resize with no session open or with too little room
    // leaves the status text alone.
    if (height < kMinTrackHeight || !host_.has_session())
        return;
    act([&] { host_.set_edit_window_height(height); });
}

void EditWindow::fit_all_tracks() {
    act([&] { host_.fit_to_window(); });
}

} // namespace standin::window
