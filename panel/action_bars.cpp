#include "panel/action_bars.h"

#include "engine/engine.h"

#include <QLabel>
#include <QPushButton>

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

PageViewBar::PageViewBar(engine::Engine& engine, QPushButton* prev, QLabel* label,
                         QPushButton* next, QPushButton* exit)
    : QObject(label), engine_(engine), prev_(prev), label_(label), next_(next), exit_(exit) {
    auto& page_view = engine.page_view();
    connect(prev_, &QPushButton::clicked, &page_view, &engine::PageViewController::flip_prev_page);
    connect(next_, &QPushButton::clicked, &page_view, &engine::PageViewController::flip_next_page);
    connect(exit_, &QPushButton::clicked, &page_view, &engine::PageViewController::exit_page_flip);
    connect(&engine, &engine::Engine::action_state_changed, this, &PageViewBar::show_state);
    show_state(engine.action_state());
}

void PageViewBar::show_state(const engine::ActionState& state) {
    prev_->setEnabled(state.page_steps_enabled);
    next_->setEnabled(state.page_steps_enabled);
    exit_->setEnabled(state.page_exit_enabled);
    const auto& label = engine_.page_view().label();
    show_label(label_, label.text, label.color);
}

WindowConfigBar::WindowConfigBar(engine::Engine& engine, QPushButton* prev, QLabel* label,
                                 QPushButton* next)
    : QObject(label), engine_(engine), prev_(prev), label_(label), next_(next) {
    auto& configs = engine.window_configs();
    connect(prev_, &QPushButton::clicked, &configs,
            &engine::WindowConfigController::prev_window_config);
    connect(next_, &QPushButton::clicked, &configs,
            &engine::WindowConfigController::next_window_config);
    connect(&engine, &engine::Engine::action_state_changed, this, &WindowConfigBar::show_state);
    show_state(engine.action_state());
}

void WindowConfigBar::show_state(const engine::ActionState& state) {
    prev_->setEnabled(state.window_config_steps_enabled);
    next_->setEnabled(state.window_config_steps_enabled);
    const auto& configs = engine_.window_configs();
    show_label(label_, configs.label_text(), configs.label_color());
}

} // namespace panel
