#pragma once

#include "engine/layer_engine.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace engine {

class ActionGate;
class Reporter;
class TrackModel;

// Page View: one of the user's pages at a time, stepped through with ◀ and
// ▶, the heights fitted to the window after each step. Owns the Page View
// layer.
class PageViewController : public QObject, public Layer {
    Q_OBJECT

public:
    struct Services {
        ActionGate& gate;
        LayerEngine& layers;
        const TrackModel& tracks;
        Reporter& reporter;
        std::function<void()> reload_tracks;
    };

    // What the page label shows.
    struct Label {
        QString text;
        QString color;
        friend bool operator==(const Label&, const Label&) = default;
    };

    explicit PageViewController(Services services, QObject* parent = nullptr);

    // After the running action, if any.
    void flip_next_page();
    void flip_prev_page();
    // Goes to pages[index mod page count].
    void flip_to_page(int index);
    // ✕: Page View off, the view of the other layers (or the baseline) back.
    void exit_page_flip();
    // Page View off without a word to Pro Tools.
    void reset_page_flip_state();
    // The page the user deleted was on screen: the same index again, or off
    // when no page is left; after the running action, if any.
    void on_page_deleted();
    // Page View on at the index a record held, as Pro Tools still shows it.
    void resume(int index);

    bool active() const { return active_; }
    int index() const { return index_; }
    // The position of the page on screen among the pages; absent when Page
    // View is off or there are no pages.
    std::optional<int> shown_page() const;
    const Label& label() const { return label_; }

    bool layer_on() const override { return active_; }
    void describe(visibility::LayerInputs& inputs) const override;
    void describe(storage::LayerState& record) const override;

signals:
    // On, off, the page or the label changed.
    void changed();

private:
    void flip_relative(int step);
    void show_idle_label();
    void show_page_label(int reduced);

    Services s_;
    bool active_ = false;
    int index_ = 0;
    Label label_;
};

} // namespace engine
