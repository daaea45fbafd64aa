#include "app/diagnostics_log.h"

#include "platform/stack_trace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define VR_HAVE_CXXABI 1
#endif

namespace app {

namespace {

const QString NO_LOG_TEXT = QStringLiteral("(no diagnostics recorded yet)");

// One entry as written: cut to its size limit, and every line after the
// first indented, so that a line break inside a name can never start a line
// that reads as an entry of its own.
QString entry_text(const QString& message) {
    QString text = message;
    if (text.size() > DiagnosticsLog::MAX_ENTRY_CHARS) {
        qsizetype cut = DiagnosticsLog::MAX_ENTRY_CHARS;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral(" … (cut)");
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].startsWith(u' ') && !lines[i].startsWith(u'\t'))
            lines[i].prepend(QStringLiteral("  "));
    return lines.join(u'\n');
}

// One lock for every writer in the process, whichever instance it uses, so
// that a trim and an append never interleave with another entry.
std::mutex& write_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The log a process-wide hook writes to: set on one thread, read on any.
class LogTarget {
public:
    void set(const QString& data_dir) {
        const std::lock_guard lock(mutex_);
        data_dir_ = data_dir;
    }
    std::optional<QString> get() {
        const std::lock_guard lock(mutex_);
        return data_dir_;
    }

private:
    std::mutex mutex_;
    std::optional<QString> data_dir_;
};

struct CrashHook {
    LogTarget target;
    std::mutex mutex;
    std::terminate_handler previous = nullptr;
    bool installed = false;
};

CrashHook& crash_hook() {
    static CrashHook hook;
    return hook;
}

LogTarget& message_target() {
    static LogTarget target;
    return target;
}

void on_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
    const QLatin1String category(context.category ? context.category : "default");
    if (type == QtDebugMsg || type == QtInfoMsg || category.startsWith(QLatin1String("vr.")))
        return;
    if (const std::optional<QString> data_dir = message_target().get())
        DiagnosticsLog(*data_dir).log(QStringLiteral("%1: %2").arg(category, message),
                                      type == QtWarningMsg ? QStringLiteral("warning")
                                                           : QStringLiteral("error"));
}

using CString = std::unique_ptr<char, decltype(&std::free)>;

QString demangle(const char* name) {
#ifdef VR_HAVE_CXXABI
    int status = 0;
    const CString out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    if (status == 0 && out)
        return QString::fromUtf8(out.get());
#endif
    return QString::fromUtf8(name);
}

// glibc prints frames as "binary(mangled+0x1f) [0x...]"; make the name readable.
QString readable_frame(const char* frame) {
    QString text = QString::fromUtf8(frame);
    const qsizetype open = text.indexOf(u'(');
    const qsizetype plus = text.indexOf(u'+', open + 1);
    if (open < 0 || plus <= open + 1)
        return text;
    const QString mangled = text.mid(open + 1, plus - open - 1);
    return text.replace(open + 1, mangled.size(), demangle(mangled.toUtf8().constData()));
}

QString current_backtrace() {
    const std::vector<std::string> frames = platform::stack_frames();
    if (frames.empty())
        return {};
    QString trace = QStringLiteral("Backtrace (most recent call first):");
    // The first frame is this function.
    for (std::size_t i = 1; i < frames.size(); ++i)
        trace += QStringLiteral("\n  #%1 %2").arg(i - 1).arg(readable_frame(frames[i].c_str()));
    return trace;
}

QString describe_one(const std::exception_ptr& error, int depth) {
    QString kind;
    QString message;
    std::exception_ptr nested;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        kind = demangle(typeid(e).name());
        message = QString::fromUtf8(e.what());
        if (const auto* holder = dynamic_cast<const std::nested_exception*>(&e))
            nested = holder->nested_ptr();
    } catch (...) {
#ifdef VR_HAVE_CXXABI
        const std::type_info* type = abi::__cxa_current_exception_type();
        kind = type ? demangle(type->name()) : QStringLiteral("unknown exception");
#else
        kind = QStringLiteral("unknown exception");
#endif
        message = QStringLiteral("(not derived from std::exception)");
    }
    QString text = kind + QStringLiteral(": ") + message;
    // A nested failure chain is short in practice; the bound only guards against a cycle.
    if (nested && depth < 16)
        text += QStringLiteral("\nCaused by: ") + describe_one(nested, depth + 1);
    return text;
}

[[noreturn]] void on_terminate() noexcept {
    log_unhandled(std::current_exception());
    std::terminate_handler previous = nullptr;
    {
        CrashHook& hook = crash_hook();
        const std::lock_guard lock(hook.mutex);
        previous = hook.previous;
    }
    if (previous)
        previous();
    std::abort();
}

} // namespace

QString default_data_dir() {
    // GenericDataLocation needs no application object, so this works before
    // QApplication exists (the crash hook and launch line come first).
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VeiloRendavo");
}

DiagnosticsLog::DiagnosticsLog(QString data_dir) : data_dir_(std::move(data_dir)) {}

QString DiagnosticsLog::log_file_path() const {
    return QDir(data_dir_).filePath(QStringLiteral("diagnostics.log"));
}

void DiagnosticsLog::log(const QString& msg, const QString& level) const noexcept {
    try {
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QByteArray entry =
            QStringLiteral("[%1] [%2] %3\n").arg(stamp, level.toUpper(), entry_text(msg)).toUtf8();
        const std::lock_guard lock(write_mutex());
        if (!QDir().mkpath(data_dir_))
            return;
        // The log names sessions and tracks: it is the user's alone.
        QFile::setPermissions(data_dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        trim_if_needed();
        QFile file(log_file_path());
        if (!file.open(QIODevice::Append))
            return;
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(entry);
    } catch (...) {
        // Logging must never take the program down; the entry is lost.
    }
}

void DiagnosticsLog::log_startup(const QString& version) const noexcept {
    try {
        log(QStringLiteral("=== VeiloRendavo v%1 launched ===").arg(version));
    } catch (...) {
        // A launch line that cannot be written must not stop the launch.
    }
}

void DiagnosticsLog::trim_if_needed() const {
    const QString path = log_file_path();
    const QFileInfo info(path);
    if (!info.exists() || info.size() <= TRIM_THRESHOLD_BYTES)
        return;

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    // Decoding and re-encoding turns invalid byte sequences into U+FFFD, so
    // the byte counts below are those of the text that gets written back.
    const QByteArray text = QString::fromUtf8(in.readAll()).toUtf8();
    in.close();

    // Walk back over whole lines from the end. Besides the line limit, stop
    // before the kept part would pass TRIM_TARGET_BYTES: otherwise a file of
    // long lines would stay over the threshold and be rewritten at every entry.
    qsizetype keep_from = text.size();
    int kept_lines = 0;
    while (keep_from > 0 && kept_lines < TRIM_KEEP_LINES) {
        const qsizetype newline = keep_from >= 2 ? text.lastIndexOf('\n', keep_from - 2) : -1;
        const qsizetype line_start = newline + 1;
        if (text.size() - line_start > TRIM_TARGET_BYTES)
            break;
        keep_from = line_start;
        ++kept_lines;
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    out.write(text.constData() + keep_from, text.size() - keep_from);
    out.commit();
}

QString DiagnosticsLog::read_log_text() const {
    const std::lock_guard lock(write_mutex());
    QFile file(log_file_path());
    if (!file.open(QIODevice::ReadOnly))
        return NO_LOG_TEXT;
    return QString::fromUtf8(file.readAll());
}

void DiagnosticsLog::install_crash_handler() const {
    CrashHook& hook = crash_hook();
    hook.target.set(data_dir_);
    const std::lock_guard lock(hook.mutex);
    // Only the first call may remember the previous handler; a later one would
    // remember our own hook and loop.
    if (!hook.installed) {
        hook.previous = std::set_terminate(&on_terminate);
        hook.installed = true;
    }
}

void DiagnosticsLog::install_message_handler() const {
    message_target().set(data_dir_);
    qInstallMessageHandler(&on_message);
}

QString describe_exception(const std::exception_ptr& error) {
    QString text = error ? describe_one(error, 0)
                         : QStringLiteral("std::terminate called without an active exception");
    const QString trace = current_backtrace();
    if (!trace.isEmpty())
        text += u'\n' + trace;
    return text;
}

void log_unhandled(const std::exception_ptr& error) noexcept {
    try {
        const std::optional<QString> data_dir = crash_hook().target.get();
        if (!data_dir)
            return;
        DiagnosticsLog(*data_dir).log(QStringLiteral("UNHANDLED EXCEPTION:\n") +
                                          describe_exception(error),
                                      QStringLiteral("error"));
    } catch (...) {
        // Already handling a failure: the crash hook itself must not throw.
    }
}

} // namespace app
