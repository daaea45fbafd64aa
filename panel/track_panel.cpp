#include "panel/track_panel.h"

#include "engine/engine.h"
#include "panel/inherit_view.h"
#include "panel/looks.h"
#include "panel/pages_bar.h"
#include "panel/pages_view.h"
#include "panel/track_list.h"
#include "panel/track_selection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace panel {

TrackPanel::TrackPanel(engine::Engine& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
    build();
    bind();
}

void TrackPanel::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 20, 20, 20);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Track List"));
    title->setFont(QFont(QStringLiteral("Helvetica"), 14, QFont::Bold));
    header->addWidget(title);
    header->addStretch();
    inherit_btn = looks::small_button(QStringLiteral("⬇ Inherit"), QStringLiteral("4px"));
    header->addWidget(inherit_btn);
    refresh_btn = looks::small_button(QStringLiteral("↻ Refresh"), QStringLiteral("4px"));
    header->addWidget(refresh_btn);
    recalc_btn = looks::small_button(QStringLiteral("↺ Recalc Scenes"), QStringLiteral("4px"));
    recalc_btn->setEnabled(false);
    header->addWidget(recalc_btn);
    layout->addLayout(header);

    auto* legend = new QHBoxLayout;
    const std::pair<const char*, const char*> legend_items[] = {
        {"● Never Hide", "#4caf50"}, {"● Always Hide", "#f44336"}, {"◎ Scene Guide", "#c47a00"}};
    for (const auto& [text, color] : legend_items) {
        auto* item = new QLabel(QString::fromUtf8(text));
        item->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(color));
        legend->addWidget(item);
    }
    legend->addStretch();
    layout->addLayout(legend);
    layout->addWidget(looks::line(QFrame::HLine));

    auto* pages_header = new QHBoxLayout;
    pages_header->setSpacing(6);
    auto* pages_title = new QLabel(QStringLiteral("Pages"));
    pages_title->setStyleSheet(QStringLiteral("color: #7aaab0; font-size: 12px;"));
    pages_header->addWidget(pages_title);
    add_page_btn = looks::small_button(QStringLiteral("+ Page"), QStringLiteral("1px 4px"), 11);
    add_page_btn->setFixedHeight(22);
    add_page_btn->setMaximumWidth(60);
    guess_btn =
        looks::small_button(QStringLiteral("↺ Guess Folders"), QStringLiteral("1px 4px"), 11);
    guess_btn->setFixedHeight(22);
    guess_btn->setMaximumWidth(120);
    pages_header->addWidget(add_page_btn);
    pages_header->addWidget(guess_btn);
    pages_header->addStretch();
    layout->addLayout(pages_header);

    pages_chip_scroll = new PagesBar(engine_.tracks(), engine_.pages());
    layout->addWidget(pages_chip_scroll);

    track_scroll = new TrackList(engine_.tracks());
    layout->addWidget(track_scroll, 1);

    sel_bar = new QWidget;
    auto* sel_row = new QHBoxLayout(sel_bar);
    sel_row->setContentsMargins(4, 2, 4, 2);
    sel_row->setSpacing(6);
    sel_label = new QLabel;
    sel_label->setTextFormat(Qt::PlainText);
    sel_label->setStyleSheet(QStringLiteral("color: #80deea; font-size: 11px;"));
    sel_row->addWidget(sel_label);
    sel_row->addStretch();
    auto* clear = looks::small_button(QStringLiteral("Clear"), QStringLiteral("0px"), 10, 3);
    clear->setFixedHeight(18);
    clear->setMaximumWidth(44);
    connect(clear, &QPushButton::clicked, &engine_.tracks(), &engine::TrackModel::clear_selection);
    sel_row->addWidget(clear);
    sel_bar->hide();
    layout->addWidget(sel_bar);
}

void TrackPanel::bind() {
    engine::TrackModel& tracks = engine_.tracks();
    connect(&tracks, &engine::TrackModel::selection_changed, this,
            &TrackPanel::update_selection_bar);
    connect(&tracks, &engine::TrackModel::scene_guide_changed, this,
            [this] { recalc_btn->setEnabled(!engine_.tracks().scene_guide().isEmpty()); });
    connect(refresh_btn, &QPushButton::clicked, &engine_, &engine::Engine::load_tracks);
    auto& autopilot = engine_.autopilot();
    connect(recalc_btn, &QPushButton::clicked, &autopilot,
            &engine::AutopilotController::recalc_scenes);
    connect(track_scroll, &TrackList::scene_guide_clicked, &autopilot,
            &engine::AutopilotController::on_scene_guide_selected);
    inherit_view = new InheritView(engine_.prefs(), inherit_btn);
    pages_view = new PagesView(engine_.pages(), tracks, add_page_btn, guess_btn, track_scroll);
}

void TrackPanel::update_selection_bar() {
    const auto n = static_cast<int>(engine_.tracks().selected().size());
    sel_bar->setVisible(n > 0);
    if (n > 0)
        sel_label->setText(selection_bar_text(n));
}

} // namespace panel
