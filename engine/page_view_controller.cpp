/*
 * Steps the view through the track model's pages and keeps the state behind it: on or off, the
 * index and the label. A step goes through the action gate, becomes an index relative to the
 * current one, and ends in flip_to_page(), which confirms the session, sets the state, has the
 * layer engine reconcile the view and then writes the state record. Leaving clears the state first
 * and then tells the layer engine. When Pro Tools is busy, both put the earlier state back.
 */
#include "engine/page_view_controller.h"

#include "engine/action_gate.h"
#include "engine/reporter.h"
#include "engine/track_model.h"

namespace engine {

namespace {

const QString IDLE_COLOR = QStringLiteral("#555555");
const QString PAGE_STEP = QStringLiteral("Page step");

// The index within the pages, never negative: -1 is the last page.
int reduce(int index, int count) {
    // The remainder takes the sign of the index: with 3 pages, -1 % 3 is -1 and becomes 2, while 3
    // becomes 0. The count must not be zero, which callers check first.
    const int r = index % count;
    return r < 0 ? r + count : r;
}

} // namespace

PageViewController::PageViewController(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {
    show_idle_label();
    // The idle label depends on whether there are pages at all, so it is redone while off. While
    // on, shown_page() may differ against the new list, hence the signal either way.
    connect(&s_.tracks, &TrackModel::pages_changed, this, [this] {
        if (!active_)
            show_idle_label();
        emit changed();
    });
}

void PageViewController::describe(visibility::LayerInputs& inputs) const {
    inputs.page_flip_active = active_;
    inputs.page_flip_idx = index_;
    inputs.pages = s_.tracks.pages();
    inputs.track_pages = s_.tracks.track_pages();
}

void PageViewController::describe(storage::LayerState& record) const {
    record.page_flip_active = active_;
    record.page_flip_idx = active_ ? index_ : 0;
}

std::optional<int> PageViewController::shown_page() const {
    if (!active_ || s_.tracks.pages().isEmpty())
        return std::nullopt;
    // The stored index can lie past the end, after a deletion or a resume(): index 5 with 3 pages
    // gives 2.
    return reduce(index_, static_cast<int>(s_.tracks.pages().size()));
}

void PageViewController::show_idle_label() {
    label_ = {s_.tracks.pages().isEmpty() ? QStringLiteral("No pages") : QStringLiteral("—"),
              IDLE_COLOR};
}

void PageViewController::show_page_label(int reduced) {
    const QStringList& pages = s_.tracks.pages();
    label_ = {QStringLiteral("%1  %2/%3").arg(pages.at(reduced)).arg(reduced + 1).arg(pages.size()),
              QStringLiteral("#80deea")};
}

void PageViewController::flip_next_page() {
    s_.gate.run_or_queue(PAGE_STEP, [this] { flip_relative(1); });
}

void PageViewController::flip_prev_page() {
    s_.gate.run_or_queue(PAGE_STEP, [this] { flip_relative(-1); });
}

void PageViewController::flip_relative(int step) {
    const int count = static_cast<int>(s_.tracks.pages().size());
    if (count == 0) {
        s_.reporter.log(
            QStringLiteral("No pages configured — use '+ Page' or '↺ Guess Folders' first."));
        return;
    }
    // From off, ▶ enters at the first page and ◀ at the last. While on, the sum may be -1 or the
    // page count, which flip_to_page() wraps round.
    if (!active_)
        flip_to_page(step > 0 ? 0 : count - 1);
    else
        // Reduced first, so that stepping never overflows the index.
        flip_to_page(reduce(index_, count) + step);
}

void PageViewController::flip_to_page(int index) {
    const auto guard = s_.gate.hold();
    if (!s_.gate.confirm_session(PAGE_STEP))
        return;
    // What a busy Pro Tools, turning the step away before the page is shown,
    // leaves as it was: the page shown before, and no period of this step's.
    const bool was_active = active_;
    const int was_index = index_;
    const LayerEngine::Attempt attempt = s_.layers.attempt();
    try {
        const QStringList& pages = s_.tracks.pages();
        if (pages.isEmpty())
            return;
        const int reduced = reduce(index, static_cast<int>(pages.size()));
        if (!s_.layers.begin())
            return;
        // layer_on() and describe() report these two fields, so they are set before the engine
        // reconciles and before the record is written.
        active_ = true;
        index_ = reduced;
        s_.layers.reconcile();
        show_page_label(reduced);
        emit changed();
        s_.reload_tracks();
        s_.layers.write_state_record();
        s_.reporter.log(QStringLiteral("Page: %1 (%2/%3)")
                            .arg(pages.at(reduced))
                            .arg(reduced + 1)
                            .arg(pages.size()));
    } catch (const std::exception& e) {
        if (host_busy(e)) {
            active_ = was_active;
            index_ = was_index;
            s_.layers.take_back(attempt);
            s_.reporter.log(HOST_BUSY, Level::Warning);
        } else {
            s_.reporter.log(QStringLiteral("Page flip error: %1").arg(QString::fromUtf8(e.what())),
                            Level::Warning);
        }
    }
}

void PageViewController::exit_page_flip() {
    if (!active_ || s_.gate.refuse())
        return;
    const auto guard = s_.gate.hold();
    if (!s_.gate.confirm_session(QStringLiteral("Page View")))
        return;
    // Kept because the reset below sets the index to 0, and a busy Pro Tools needs the old one
    // back.
    const int was_index = index_;
    try {
        // Off before the engine is told, so that layer_on() no longer counts this layer.
        reset_page_flip_state();
        // The fitted page heights give way to the heights from before.
        const LayerEngine::End end = s_.layers.layer_went_off(true);
        emit changed();
        s_.reload_tracks();
        // A failed restore was reported, and its period stays for Rendavo.
        if (end != LayerEngine::End::Failed)
            s_.reporter.log(QStringLiteral("Page view exited"));
    } catch (const std::exception& e) {
        if (host_busy(e)) {
            // Still on that page.
            resume(was_index);
            s_.reporter.log(HOST_BUSY, Level::Warning);
        } else {
            s_.reporter.log(QStringLiteral("Page flip error: %1").arg(QString::fromUtf8(e.what())),
                            Level::Warning);
        }
    }
}

void PageViewController::reset_page_flip_state() {
    active_ = false;
    index_ = 0;
    show_idle_label();
    emit changed();
}

void PageViewController::on_page_deleted() {
    s_.gate.run_in_session([this] {
        if (!active_)
            return;
        // The index stays while the list shrinks: with B of A, B, C deleted at index 1, C is
        // shown; with C deleted at index 2, 2 mod 2 leads to A.
        if (s_.tracks.pages().isEmpty())
            exit_page_flip();
        else
            flip_to_page(index_);
    });
}

// Sets the state and label alone, with no command sent. The index is kept as given and reduced
// just for the label, so it still holds if the pages arrive later.
void PageViewController::resume(int index) {
    active_ = true;
    index_ = index;
    const int count = static_cast<int>(s_.tracks.pages().size());
    if (count > 0)
        show_page_label(reduce(index, count));
    emit changed();
}

} // namespace engine
