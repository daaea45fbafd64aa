#include "panel/action_bars.h"

#include "engine/engine.h"
#include "panel/looks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace panel {

namespace {

// Setting an unchanged text or style sheet still costs a relayout.
void show_label(QLabel* label, const QString& text, const QString& color) {
    if (label->text() != text)
        label->setText(text);
    const QString style = QStringLiteral("color: %1; font-size: 11px;").arg(color);
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

} // namespace

AutopilotButtonView::AutopilotButtonView(engine::Engine& engine, QPushButton* button)
    : QObject(button), button_(button) {
    connect(button_, &QPushButton::clicked, &engine.autopilot(),
            &engine::AutopilotController::toggle_autopilot);
    connect(&engine, &engine::Engine::action_state_changed, this, &AutopilotButtonView::show_state);
    show_state(engine.action_state());
}

void AutopilotButtonView::show_state(const engine::ActionState& state) {
    const bool on = state.autopilot_on;
    const QString text = on ? QStringLiteral("◎  Autopilot  ON") : QStringLiteral("◎  Autopilot");
    const QString style =
        QStringLiteral("QPushButton { background-color: %1; color: white; %2border-radius: 4px; "
                       "padding: 4px 12px; font-size: 12px; } "
                       "QPushButton:disabled { background-color: #3A3328; color: #C5A382; }")
            .arg(on ? QStringLiteral("#A95700") : QStringLiteral("#704000"),
                 on ? QStringLiteral("font-weight: bold; ") : QString());
    button_->setEnabled(state.autopilot_enabled);
    if (button_->text() != text)
        button_->setText(text);
    if (button_->styleSheet() != style)
        button_->setStyleSheet(style);
}

PageViewBar::PageViewBar(engine::Engine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(looks::caption(QStringLiteral("Page View")));
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    prev_btn = looks::arrow_button(QStringLiteral("◀"), 30);
    label = looks::dim_label(QStringLiteral("No pages"));
    next_btn = looks::arrow_button(QStringLiteral("▶"), 30);
    exit_btn = looks::arrow_button(QStringLiteral("✕"), 28);
    exit_btn->setToolTip(QStringLiteral("Exit page view and restore all tracks"));
    row->addWidget(prev_btn);
    row->addWidget(label, 1);
    row->addWidget(next_btn);
    row->addWidget(exit_btn);
    column->addLayout(row);

    auto& page_view = engine.page_view();
    connect(prev_btn, &QPushButton::clicked, &page_view,
            &engine::PageViewController::flip_prev_page);
    connect(next_btn, &QPushButton::clicked, &page_view,
            &engine::PageViewController::flip_next_page);
    connect(exit_btn, &QPushButton::clicked, &page_view,
            &engine::PageViewController::exit_page_flip);
    connect(&engine, &engine::Engine::action_state_changed, this, &PageViewBar::show_state);
    show_state(engine.action_state());
}

void PageViewBar::show_state(const engine::ActionState& state) {
    prev_btn->setEnabled(state.page_steps_enabled);
    next_btn->setEnabled(state.page_steps_enabled);
    exit_btn->setEnabled(state.page_exit_enabled);
    const auto& shown = engine_.page_view().label();
    show_label(label, shown.text, shown.color);
}

WindowConfigBar::WindowConfigBar(engine::Engine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(looks::caption(QStringLiteral("Window Configs")));
    header->addStretch();
    transfer_btn = looks::small_button(QStringLiteral("⇄"), QStringLiteral("0px"), 11, 3);
    transfer_btn->setFixedSize(22, 18);
    transfer_btn->setToolTip(QStringLiteral("Transfer Window Configs to/from another machine"));
    header->addWidget(transfer_btn);
    column->addLayout(header);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    prev_btn = looks::arrow_button(QStringLiteral("◀"), 30);
    label = looks::dim_label(QStringLiteral("—"));
    next_btn = looks::arrow_button(QStringLiteral("▶"), 30);
    row->addWidget(prev_btn);
    row->addWidget(label, 1);
    row->addWidget(next_btn);
    column->addLayout(row);

    auto& configs = engine.window_configs();
    connect(prev_btn, &QPushButton::clicked, &configs,
            &engine::WindowConfigController::prev_window_config);
    connect(next_btn, &QPushButton::clicked, &configs,
            &engine::WindowConfigController::next_window_config);
    connect(&engine, &engine::Engine::action_state_changed, this, &WindowConfigBar::show_state);
    show_state(engine.action_state());
}

void WindowConfigBar::show_state(const engine::ActionState& state) {
    prev_btn->setEnabled(state.window_config_steps_enabled);
    next_btn->setEnabled(state.window_config_steps_enabled);
    const auto& configs = engine_.window_configs();
    show_label(label, configs.label_text(), configs.label_color());
}

} // namespace panel
