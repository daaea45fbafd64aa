#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace engine {
class Engine;
} // namespace engine

namespace panel {

class TrackList;

// The track panel beside the main column: the rules of every track, the
// pages, inheriting, and the bar for the tracks selected in the list.
class TrackPanel : public QWidget {
    Q_OBJECT

public:
    explicit TrackPanel(engine::Engine& engine, QWidget* parent = nullptr);

private:
    void build();
    void bind();
    void update_selection_bar();

    engine::Engine& engine_;
    QPushButton* inherit_btn_ = nullptr;
    QPushButton* refresh_btn_ = nullptr;
    QPushButton* recalc_btn_ = nullptr;
    QPushButton* add_page_btn_ = nullptr;
    QPushButton* guess_btn_ = nullptr;
    TrackList* track_list_ = nullptr;
    QWidget* sel_bar_ = nullptr;
    QLabel* sel_label_ = nullptr;
};

} // namespace panel
