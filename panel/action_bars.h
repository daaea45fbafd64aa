#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace engine {
class Engine;
struct ActionState;
} // namespace engine

namespace panel {

// The Autopilot button: toggles Autopilot, and looks on, off or disabled as
// the engine's state says. Lives as long as the button.
class AutopilotButtonView : public QObject {
    Q_OBJECT

public:
    AutopilotButtonView(engine::Engine& engine, QPushButton* button);

private:
    void show_state(const engine::ActionState& state);

    QPushButton* button_;
};

// Page View: its caption over ◀ label ▶ ✕, which step through the pages
// and leave them; the label follows the page shown.
class PageViewBar : public QWidget {
    Q_OBJECT

public:
    explicit PageViewBar(engine::Engine& engine, QWidget* parent = nullptr);

private:
    void show_state(const engine::ActionState& state);

    engine::Engine& engine_;
    QPushButton* prev_btn_;
    QLabel* label_;
    QPushButton* next_btn_;
    QPushButton* exit_btn_;
};

// The window configurations: a caption with the transfer button over
// ◀ label ▶, each step recalling the next one in Pro Tools; the label names
// the one recalled.
class WindowConfigBar : public QWidget {
    Q_OBJECT

public:
    explicit WindowConfigBar(engine::Engine& engine, QWidget* parent = nullptr);

signals:
    // The transfer button was clicked.
    void transfer_requested();

private:
    void show_state(const engine::ActionState& state);

    engine::Engine& engine_;
    QPushButton* prev_btn_;
    QLabel* label_;
    QPushButton* next_btn_;
};

} // namespace panel
