#pragma once

#include <QObject>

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

// Page View's ◀ label ▶ ✕: steps through the pages and leaves them; the
// label follows the page shown. Lives as long as the label.
class PageViewBar : public QObject {
    Q_OBJECT

public:
    PageViewBar(engine::Engine& engine, QPushButton* prev, QLabel* label, QPushButton* next,
                QPushButton* exit);

private:
    void show_state(const engine::ActionState& state);

    engine::Engine& engine_;
    QPushButton* prev_;
    QLabel* label_;
    QPushButton* next_;
    QPushButton* exit_;
};

// The window configurations' ◀ label ▶: each step recalls the next one in
// Pro Tools; the label names the one recalled. Lives as long as the label.
class WindowConfigBar : public QObject {
    Q_OBJECT

public:
    WindowConfigBar(engine::Engine& engine, QPushButton* prev, QLabel* label, QPushButton* next);

private:
    void show_state(const engine::ActionState& state);

    engine::Engine& engine_;
    QPushButton* prev_;
    QLabel* label_;
    QPushButton* next_;
};

} // namespace panel
