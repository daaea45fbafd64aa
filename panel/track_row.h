#pragma once

#include "engine/track_model.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QMouseEvent;
class QPushButton;

namespace panel {

using engine::DEFAULT_TRACK_TYPE;
using engine::TrackRule;

// One page a track belongs to, with the index of its colours in
// palette::pages.
struct PageEntry {
    QString name;
    int colour = 0;
};

// One row of the track list: the track's name and type, its rule buttons,
// the Scene Guide button and the page button. Its children are named
// name_label, type_label, never_button, always_button, scene_button and
// page_button.
//
// A row makes its child widgets only when they are first needed (shown in
// the list, or asked for), because a session of a thousand tracks would
// otherwise spend a second styling buttons nobody sees. Until then the
// row's members carry its whole state and the look follows when it is built.
class TrackRow : public QWidget {
    Q_OBJECT

public:
    explicit TrackRow(const QString& track_name, const QString& track_type = DEFAULT_TRACK_TYPE,
                      QWidget* parent = nullptr);

    const QString track_name;
    const QString track_type;

    TrackRule rule() const { return rule_; }
    bool is_scene_guide() const { return scene_guide_; }

    void ensure_built();
    bool is_built() const { return children_.has_value(); }

    // Sets the rule without emitting state_changed (loading, not a click).
    void set_state(TrackRule rule);
    void set_scene_guide(bool value);
    void set_selected(bool value);
    bool is_selected() const { return selected_; }
    // The pages of this track, in page order.
    void set_page(const QList<PageEntry>& entries);

    void update_ui();
    void apply_row_highlight();

public slots:
    void on_never_clicked();
    void on_always_clicked();
    void on_scene_guide_clicked();

signals:
    void state_changed();
    void scene_guide_changed(const QString& track_name);
    void selection_toggled(const QString& track_name, bool shift_held, bool cmd_held);
    void page_menu_requested(const QString& track_name, QWidget* button);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Children {
        QLabel* name_label;
        QLabel* type_label;
        QPushButton* never_btn;
        QPushButton* always_btn;
        QPushButton* scene_btn;
        QPushButton* page_btn;
    };

    void apply_page_btn();

    std::optional<Children> children_;

    TrackRule rule_;
    bool scene_guide_ = false;
    bool selected_ = false;
    QList<PageEntry> pages_;
};

} // namespace panel
