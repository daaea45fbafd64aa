#include "platform/fit_keystroke.h"

#include "platform/x11_fit_keystroke.h"

#include <QProcess>

#include <stdexcept>

#include <unistd.h>

namespace platform {

namespace {

// The fit is worth no longer a wait than its own delivery.
constexpr int PGREP_TIMEOUT_MS = 250;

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
    const QStringList ids = pgrep_output.split(u'\n', Qt::SkipEmptyParts);
    std::optional<qint64> first;
    for (const QString& id : ids) {
        const QString text = id.trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        const qint64 pid = text.toLongLong(&ok);
        if (!ok || pid <= 0)
            throw std::runtime_error("not a process id: '" + text.left(40).toStdString() + "'");
        if (!first)
            first = pid;
    }
    return first;
}

std::optional<qint64> find_pro_tools_process() {
    QProcess pgrep;
    // Only this user's processes: another account's process of that name is
    // never a target.
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-u"), QString::number(getuid()),
                                          QStringLiteral("-x"), QStringLiteral("Pro Tools")});
    if (!pgrep.waitForStarted(PGREP_TIMEOUT_MS) || !pgrep.waitForFinished(PGREP_TIMEOUT_MS)) {
        pgrep.kill();
        pgrep.waitForFinished();
        throw std::runtime_error("pgrep did not run: " + pgrep.errorString().toStdString());
    }
    return parse_process_id(QString::fromLocal8Bit(pgrep.readAllStandardOutput()));
}

} // namespace platform
