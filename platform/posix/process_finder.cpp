#include "platform/process_finder.h"

#include <QProcess>
#include <QStringList>

#include <stdexcept>

#include <unistd.h>

namespace platform {
namespace {

// Its callers' worker threads wait for it (the fit, an apply step), and
// the fit's delivery after it.
constexpr int PGREP_TIMEOUT_MS = 250;

// `pgrep -u {uid} -x "Pro Tools"`.
class PgrepProcessFinder final : public ProcessFinder {
public:
    std::optional<qint64> find_pro_tools() override {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-u"), QString::number(::getuid()),
                                              QStringLiteral("-x"), QStringLiteral("Pro Tools")});
        if (!pgrep.waitForStarted(PGREP_TIMEOUT_MS) || !pgrep.waitForFinished(PGREP_TIMEOUT_MS)) {
            pgrep.kill();
            pgrep.waitForFinished();
            throw std::runtime_error("pgrep did not run: " + pgrep.errorString().toStdString());
        }
        return parse_process_id(QString::fromLocal8Bit(pgrep.readAllStandardOutput()));
    }
};

} // namespace

std::unique_ptr<ProcessFinder> make_process_finder() {
    return std::make_unique<PgrepProcessFinder>();
}

} // namespace platform
