/*
 * Assembles the track panel from header buttons, a legend, the pages controls, the track list and
 * a selection bar, then wires them to the engine. The constructor runs build before bind, because
 * bind connects the widgets whose pointers build stores. Clicks go out to the engine's objects,
 * and the track model's signals come back to set the recalc button and the selection bar. The
 * panel holds the engine by reference, so the engine must outlive it.
 */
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

// Most widgets and inner layouts are made without a parent; adding them to the outer layout, which
// is installed on the panel, hands them over to the panel.
void TrackPanel::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 20, 20, 20);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Track List"));
    title->setFont(QFont(QStringLiteral("Helvetica"), 14, QFont::Bold));
    header->addWidget(title);
    header->addStretch();
    inherit_btn_ = looks::small_button(QStringLiteral("⬇ Inherit"), QStringLiteral("header"));
    inherit_btn_->setObjectName(QStringLiteral("inherit_button"));
    header->addWidget(inherit_btn_);
    refresh_btn_ = looks::small_button(QStringLiteral("↻ Refresh"), QStringLiteral("header"));
    refresh_btn_->setObjectName(QStringLiteral("refresh_button"));
    header->addWidget(refresh_btn_);
    recalc_btn_ = looks::small_button(QStringLiteral("↺ Recalc Scenes"), QStringLiteral("header"));
    recalc_btn_->setObjectName(QStringLiteral("recalc_button"));
    // Off until a scene guide is set; bind then switches it with the guide.
    recalc_btn_->setEnabled(false);
    header->addWidget(recalc_btn_);
    layout->addLayout(header);

    auto* legend = new QHBoxLayout;
    const std::pair<const char*, const char*> legend_items[] = {
        {"● Never Hide", "positive"}, {"● Always Hide", "negative"}, {"◎ Scene Guide", "warning"}};
    for (const auto& [text, tone] : legend_items) {
        // The texts hold characters outside Latin-1, so they are read as UTF-8, while the tones
        // are plain ASCII.
        auto* item = new QLabel(QString::fromUtf8(text));
        // Both properties are set before the label is first styled, so no restyle is needed.
        item->setProperty("role", QStringLiteral("note"));
        item->setProperty("tone", QString::fromLatin1(tone));
        legend->addWidget(item);
    }
    legend->addStretch();
    layout->addLayout(legend);
    layout->addWidget(looks::line(QFrame::HLine));

    auto* pages_header = new QHBoxLayout;
    pages_header->setSpacing(6);
    auto* pages_title = new QLabel(QStringLiteral("Pages"));
    pages_title->setObjectName(QStringLiteral("pages_title"));
    pages_header->addWidget(pages_title);
    add_page_btn_ = looks::small_button(QStringLiteral("+ Page"), QStringLiteral("small"));
    add_page_btn_->setObjectName(QStringLiteral("add_page_button"));
    add_page_btn_->setFixedHeight(22);
    add_page_btn_->setMaximumWidth(60);
    guess_btn_ = looks::small_button(QStringLiteral("↺ Guess Folders"), QStringLiteral("small"));
    guess_btn_->setObjectName(QStringLiteral("guess_button"));
    guess_btn_->setFixedHeight(22);
    guess_btn_->setMaximumWidth(120);
    pages_header->addWidget(add_page_btn_);
    pages_header->addWidget(guess_btn_);
    pages_header->addStretch();
    layout->addLayout(pages_header);

    layout->addWidget(new PagesBar(engine_.tracks(), engine_.pages()));

    track_list_ = new TrackList(engine_.tracks());
    track_list_->setObjectName(QStringLiteral("track_list"));
    // The stretch of 1 gives the list the spare height; the other parts keep to their own.
    layout->addWidget(track_list_, 1);

    sel_bar_ = new QWidget;
    sel_bar_->setObjectName(QStringLiteral("selected_tracks_bar"));
    auto* sel_row = new QHBoxLayout(sel_bar_);
    sel_row->setContentsMargins(4, 2, 4, 2);
    sel_row->setSpacing(6);
    sel_label_ = new QLabel;
    sel_label_->setObjectName(QStringLiteral("selected_tracks_label"));
    sel_label_->setTextFormat(Qt::PlainText);
    sel_label_->setProperty("role", QStringLiteral("note"));
    sel_label_->setProperty("tone", QStringLiteral("accent"));
    sel_row->addWidget(sel_label_);
    sel_row->addStretch();
    auto* clear = looks::small_button(QStringLiteral("Clear"), QStringLiteral("tiny"));
    clear->setFixedHeight(18);
    clear->setMaximumWidth(44);
    connect(clear, &QPushButton::clicked, &engine_.tracks(), &engine::TrackModel::clear_selection);
    sel_row->addWidget(clear);
    // An explicit hide, so showing the panel does not bring the empty bar up with it.
    sel_bar_->hide();
    layout->addWidget(sel_bar_);
}

void TrackPanel::bind() {
    engine::TrackModel& tracks = engine_.tracks();
    connect(&tracks, &engine::TrackModel::selection_changed, this,
            &TrackPanel::update_selection_bar);
    // An empty name means that no track is the guide, which leaves the button off.
    connect(&tracks, &engine::TrackModel::scene_guide_changed, this,
            [this] { recalc_btn_->setEnabled(!engine_.tracks().scene_guide().isEmpty()); });
    connect(refresh_btn_, &QPushButton::clicked, &engine_, &engine::Engine::load_tracks);
    auto& autopilot = engine_.autopilot();
    connect(recalc_btn_, &QPushButton::clicked, &autopilot,
            &engine::AutopilotController::recalc_scenes);
    // The list only passes the click on; a row lights up once the model's guide names its track.
    connect(track_list_, &TrackList::scene_guide_clicked, &autopilot,
            &engine::AutopilotController::on_scene_guide_selected);
    // Their dialogs wait in a loop of their own: opened inside an action's
    // wait, they would keep the action from ending until they close.
    connect(&engine_.gate(), &engine::ActionGate::held_changed, this, [this](bool held) {
        // Only these two buttons follow the gate here; refresh, recalc and guess are left as they
        // are.
        inherit_btn_->setEnabled(!held);
        add_page_btn_->setEnabled(!held);
    });
    // The views belong to the widgets they drive.
    new InheritView(engine_.prefs(), inherit_btn_);
    new PagesView(engine_.pages(), tracks, add_page_btn_, guess_btn_, track_list_);
}

// Runs on selection_changed, whatever caused it. At zero the old text stays in the label, unseen
// because the bar is hidden.
void TrackPanel::update_selection_bar() {
    const auto n = static_cast<int>(engine_.tracks().selected().size());
    sel_bar_->setVisible(n > 0);
    if (n > 0)
        sel_label_->setText(selection_bar_text(n));
}

} // namespace panel
