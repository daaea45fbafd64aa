#pragma once

#include <QString>

#include <cstdint>
#include <exception>

namespace app {

// Per-user data folder: "~/Library/Application Support/VeiloRendavo" on macOS,
// "~/.local/share/VeiloRendavo" (or $XDG_DATA_HOME/VeiloRendavo) on Linux.
QString default_data_dir();

// A local, size-bounded text log that the user can hand to support. It never
// sends anything anywhere and never makes its caller fail.
class DiagnosticsLog {
public:
    static constexpr std::int64_t TRIM_THRESHOLD_BYTES = 1'000'000;
    static constexpr int TRIM_KEEP_LINES = 2000;
    // A trim that has to drop lines for size leaves this much room, so that the
    // next rewrite only happens after a good amount of new entries.
    static constexpr std::int64_t TRIM_TARGET_BYTES = 900'000;
    // A longer message is cut, so one entry can never push the history out.
    static constexpr int MAX_ENTRY_CHARS = 8 * 1024;

    explicit DiagnosticsLog(QString data_dir);

    // Appends "[yyyy-MM-dd HH:mm:ss] [LEVEL] msg\n"; failures are swallowed.
    void log(const QString& msg, const QString& level = QStringLiteral("info")) const noexcept;
    void log_startup(const QString& version) const noexcept;

    // Makes this log the target of the crash hook and installs the hook (once
    // per process; later calls only change the target).
    void install_crash_handler() const;
    // Makes this log the target of Qt's messages: each goes to standard
    // output as one line, and warnings and worse from outside the program's
    // own categories ("vr.…", which log here themselves) are logged here too.
    void install_message_handler() const;

    QString log_file_path() const;
    // The whole log, or "(no diagnostics recorded yet)" when there is none.
    QString read_log_text() const;

private:
    void trim_if_needed() const;

    QString data_dir_;
};

// Kind, message and (where the platform has one) a call trace of a failure.
QString describe_exception(const std::exception_ptr& error);

// Writes "UNHANDLED EXCEPTION:\n" + description at level error to the log
// chosen by install_crash_handler(). The event loop's edge calls this for a
// failure that escaped an event handler; it returns normally so the loop goes on.
void log_unhandled(const std::exception_ptr& error) noexcept;

} // namespace app
