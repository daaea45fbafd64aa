/*
 * Reads process ids from text, one a line, and keeps the first.
 */
#include "platform/process_finder.h"

#include <QStringList>

#include <stdexcept>

namespace platform {

std::optional<qint64> parse_process_id(const QString& listing) {
    const QStringList ids = listing.split(u'\n', Qt::SkipEmptyParts);
    std::optional<qint64> first;
    for (const QString& id : ids) {
        const QString text = id.trimmed();
        // A line of blanks gets past SkipEmptyParts and is empty only once trimmed.
        if (text.isEmpty())
            continue;
        bool ok = false;
        const qint64 pid = text.toLongLong(&ok);
        if (!ok || pid <= 0)
            throw std::runtime_error("not a process id: '" + text.left(40).toStdString() + "'");
        // Later lines are still checked: "12\nabc" throws rather than giving 12.
        if (!first)
            first = pid;
    }
    return first;
}

} // namespace platform
