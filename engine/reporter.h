#pragma once

#include <QString>

#include <exception>

namespace engine {

enum class Level { Info, Warning, Error };

// A failure's message as the user reads it.
inline QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Where the engine's messages go. Every message also reaches the diagnostics
// log and standard output; the window decides how each level looks.
class Reporter {
public:
    virtual ~Reporter() = default;

    // A status line.
    virtual void log(const QString& message, Level level = Level::Info) = 0;
    // A status line that also posts a desktop notification.
    virtual void notify(const QString& title, const QString& message,
                        Level level = Level::Warning) = 0;
    // The outcome of an action in the status line ("Hidden 3 track(s)");
    // not logged.
    virtual void show_result(const QString& text) = 0;
};

} // namespace engine
