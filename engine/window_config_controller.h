#pragma once

#include <QObject>
#include <QString>

#include <vector>

namespace engine {

class ActionGate;
class Link;
class Reporter;

// A window configuration of the session: the memory location that carries
// it, and the name it is shown by.
struct WindowConfig {
    int number = 0;
    QString name;
    friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

// The session's window configurations, stepped through with ◀ and ▶ (or
// remotely), each step recalling its memory location in Pro Tools. The list
// is replaced whole at each reload and never changed in place.
class WindowConfigController : public QObject {
    Q_OBJECT

public:
    WindowConfigController(Link& link, ActionGate& gate, Reporter& reporter,
                           QObject* parent = nullptr);

    // Reads the list anew and goes back to its first entry, recalling
    // nothing. A failed read keeps the list and the position as they were,
    // and is to be tried again.
    void load_window_configs();
    bool unread() const { return unread_; }
    // A new session: no list until its own is read.
    void reset();
    // After the running action, if any.
    void prev_window_config() { queue_step(-1); }
    void next_window_config() { queue_step(1); }

    const std::vector<WindowConfig>& configs() const { return configs_; }
    int index() const { return index_; }
    // The label's text and colour.
    QString label_text() const;
    QString label_color() const;

signals:
    void changed();

private:
    void queue_step(int delta);
    void step(int delta);

    Link& link_;
    ActionGate& gate_;
    Reporter& reporter_;
    std::vector<WindowConfig> configs_;
    int index_ = 0;
    bool unread_ = true;
};

} // namespace engine
