#include "platform/fit_keystroke.h"

#include "platform/x11_fit_keystroke.h"

#include <QProcess>

#include <stdexcept>

namespace platform {

namespace {

constexpr int PGREP_TIMEOUT_MS = 5000;

// Without an X11 display there is nothing to post to: the permission is
// reported as not granted and keystrokes are dropped.
class X11FitKeystroke final : public FitKeystroke {
public:
    bool post_fit_keystroke() override {
        if (!x11::display_available())
            return false;
        const auto pid = find_pro_tools_process();
        if (!pid)
            return false;
        x11::post_fit_keystroke_to(*pid);
        return true;
    }

    bool ensure_permission() override { return x11::display_available(); }
};

} // namespace

std::unique_ptr<FitKeystroke> make_fit_keystroke() {
    return std::make_unique<X11FitKeystroke>();
}

std::optional<qint64> parse_process_id(const QString& pgrep_output) {
    const QString text = pgrep_output.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 pid = text.toLongLong(&ok);
    if (!ok || pid <= 0)
        throw std::runtime_error("not one process id: '" + text.toStdString() + "'");
    return pid;
}

std::optional<qint64> find_pro_tools_process() {
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("Pro Tools")});
    if (!pgrep.waitForStarted(PGREP_TIMEOUT_MS) || !pgrep.waitForFinished(PGREP_TIMEOUT_MS)) {
        pgrep.kill();
        pgrep.waitForFinished();
        throw std::runtime_error("pgrep did not run: " + pgrep.errorString().toStdString());
    }
    return parse_process_id(QString::fromLocal8Bit(pgrep.readAllStandardOutput()));
}

} // namespace platform
