#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QPushButton;

namespace engine {
class PrefsController;
}

namespace panel {

// The inherit button: its tooltip follows the source the engine would
// inherit from; a click opens a menu of the sources, made anew each time.
class InheritView : public QObject {
    Q_OBJECT

public:
    // Lives as long as the button.
    InheritView(engine::PrefsController& prefs, QPushButton* button);

    std::unique_ptr<QMenu> menu();
    void show_menu();
    void inherit_from_file();

private:
    void update_tooltip();

    engine::PrefsController& prefs_;
    QPushButton* button_;
};

} // namespace panel
