#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace engine {
class Engine;
} // namespace engine

namespace panel {

class InheritView;
class PagesBar;
class PagesView;
class TrackList;

// The track panel beside the main column: the rules of every track, the
// pages, inheriting, and the bar for the tracks selected in the list.
class TrackPanel : public QWidget {
    Q_OBJECT

public:
    explicit TrackPanel(engine::Engine& engine, QWidget* parent = nullptr);

    QPushButton* inherit_btn = nullptr;
    QPushButton* refresh_btn = nullptr;
    QPushButton* recalc_btn = nullptr;
    QPushButton* add_page_btn = nullptr;
    QPushButton* guess_btn = nullptr;
    PagesBar* pages_chip_scroll = nullptr;
    TrackList* track_scroll = nullptr;
    QWidget* sel_bar = nullptr;
    QLabel* sel_label = nullptr;

    InheritView* inherit_view = nullptr;
    PagesView* pages_view = nullptr;

private:
    void build();
    void bind();
    void update_selection_bar();

    engine::Engine& engine_;
};

} // namespace panel
