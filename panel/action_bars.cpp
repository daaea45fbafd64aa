/*
 * Builds the Autopilot button's behaviour, the page bar and the window configuration bar, and
 * keeps them in step with the engine. Clicks on the Autopilot button and the arrows go straight to
 * the engine's controllers, and nothing is redrawn at that point. Each class listens to
 * action_state_changed and also calls its show_state once while being built, so that it is right
 * before the first signal. What is enabled comes from the ActionState passed in, while the two
 * bars ask the controllers for their label's text and colour at that moment.
 */
#include "panel/action_bars.h"

#include "engine/engine.h"
#include "panel/looks.h"
#include "panel/palette.h"
#include "panel/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace panel {

namespace {

// The engine names a label's colour; the style sheet knows it as a tone.
QString tone_of(const QString& colour) {
    // Compared as QColor, so the spelling does not matter: "#8AB8BE" and "#8ab8be" are the same
    // colour. Whatever matches neither palette entry becomes "idle", so a further label colour in
    // the engine needs its own case here to be told apart.
    const QColor wanted(colour);
    if (wanted == QColor(palette::accent))
        return QStringLiteral("accent");
    if (wanted == QColor(palette::control_text))
        return QStringLiteral("soft");
    return QStringLiteral("idle");
}

// Setting an unchanged text still costs a relayout.
void show_label(QLabel* label, const QString& text, const QString& colour) {
    if (label->text() != text)
        label->setText(text);
    // Set even when the text is unchanged, since the colour can change alone.
    set_look(label, "tone", tone_of(colour));
}

} // namespace

// Drives a button made elsewhere. As the button's child it is deleted with it, which also ends its
// connection to the engine.
AutopilotButtonView::AutopilotButtonView(engine::Engine& engine, QPushButton* button)
    : QObject(button), button_(button) {
    connect(button_, &QPushButton::clicked, &engine.autopilot(),
            &engine::AutopilotController::toggle_autopilot);
    connect(&engine, &engine::Engine::action_state_changed, this, &AutopilotButtonView::show_state);
    show_state(engine.action_state());
}

void AutopilotButtonView::show_state(const engine::ActionState& state) {
    // Being on and being enabled are separate flags: a disabled button can still show that
    // Autopilot is on.
    const bool on = state.autopilot_on;
    const QString text = on ? QStringLiteral("◎  Autopilot  ON") : QStringLiteral("◎  Autopilot");
    button_->setEnabled(state.autopilot_enabled);
    if (button_->text() != text)
        button_->setText(text);
    set_look(button_, "state", on ? QStringLiteral("on") : QStringLiteral("off"));
}

PageViewBar::PageViewBar(engine::Engine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine), prev_btn_(looks::arrow_button(QStringLiteral("◀"), 30)),
      label_(looks::dim_label(QStringLiteral("No pages"))),
      next_btn_(looks::arrow_button(QStringLiteral("▶"), 30)),
      exit_btn_(looks::arrow_button(QStringLiteral("✕"), 28)) {
    prev_btn_->setObjectName(QStringLiteral("page_prev_button"));
    label_->setObjectName(QStringLiteral("page_label"));
    next_btn_->setObjectName(QStringLiteral("page_next_button"));
    exit_btn_->setObjectName(QStringLiteral("page_exit_button"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(looks::caption(QStringLiteral("Page View")));
    // Made without a parent: adding it to the column hands the row and its widgets to this bar,
    // which then owns them.
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    exit_btn_->setToolTip(QStringLiteral("Exit page view and restore all tracks"));
    row->addWidget(prev_btn_);
    // The stretch gives the label the spare width, so the buttons stay in place as its text
    // changes.
    row->addWidget(label_, 1);
    row->addWidget(next_btn_);
    row->addWidget(exit_btn_);
    column->addLayout(row);

    auto& page_view = engine.page_view();
    connect(prev_btn_, &QPushButton::clicked, &page_view,
            &engine::PageViewController::flip_prev_page);
    connect(next_btn_, &QPushButton::clicked, &page_view,
            &engine::PageViewController::flip_next_page);
    connect(exit_btn_, &QPushButton::clicked, &page_view,
            &engine::PageViewController::exit_page_flip);
    connect(&engine, &engine::Engine::action_state_changed, this, &PageViewBar::show_state);
    show_state(engine.action_state());
}

void PageViewBar::show_state(const engine::ActionState& state) {
    prev_btn_->setEnabled(state.page_steps_enabled);
    next_btn_->setEnabled(state.page_steps_enabled);
    exit_btn_->setEnabled(state.page_exit_enabled);
    // The label is not part of the state passed in, so the controller must hold the new one before
    // action_state_changed is emitted.
    const auto& shown = engine_.page_view().label();
    show_label(label_, shown.text, shown.color);
}

WindowConfigBar::WindowConfigBar(engine::Engine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine), prev_btn_(looks::arrow_button(QStringLiteral("◀"), 30)),
      label_(looks::dim_label(QStringLiteral("—"))),
      next_btn_(looks::arrow_button(QStringLiteral("▶"), 30)) {
    prev_btn_->setObjectName(QStringLiteral("config_prev_button"));
    label_->setObjectName(QStringLiteral("config_label"));
    next_btn_->setObjectName(QStringLiteral("config_next_button"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(looks::caption(QStringLiteral("Window Configs")));
    header->addStretch();
    auto* transfer = looks::small_button(QStringLiteral("⇄"), QStringLiteral("compact"));
    transfer->setObjectName(QStringLiteral("transfer_button"));
    transfer->setFixedSize(22, 18);
    transfer->setToolTip(QStringLiteral("Transfer Window Configs to/from another machine"));
    // Unlike the arrows, this click does not go to the engine but is passed on through the bar's
    // own transfer_requested.
    connect(transfer, &QPushButton::clicked, this, &WindowConfigBar::transfer_requested);
    header->addWidget(transfer);
    column->addLayout(header);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(prev_btn_);
    row->addWidget(label_, 1);
    row->addWidget(next_btn_);
    column->addLayout(row);

    auto& configs = engine.window_configs();
    // A step goes through the action gate and may run later than the click; the label follows when
    // the engine next reports its state.
    connect(prev_btn_, &QPushButton::clicked, &configs,
            &engine::WindowConfigController::prev_window_config);
    connect(next_btn_, &QPushButton::clicked, &configs,
            &engine::WindowConfigController::next_window_config);
    connect(&engine, &engine::Engine::action_state_changed, this, &WindowConfigBar::show_state);
    show_state(engine.action_state());
}

void WindowConfigBar::show_state(const engine::ActionState& state) {
    // One flag serves both arrows: stepping wraps round the list, so there is no end at which just
    // one of them would have nowhere to go.
    prev_btn_->setEnabled(state.window_config_steps_enabled);
    next_btn_->setEnabled(state.window_config_steps_enabled);
    const auto& configs = engine_.window_configs();
    // With no configurations this is a dash in #555555, otherwise the current name in #8ab8be;
    // show_label turns the colour into a tone.
    show_label(label_, configs.label_text(), configs.label_color());
}

} // namespace panel
