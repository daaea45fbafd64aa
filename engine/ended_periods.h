#pragma once

#include "ptlink/ptslclient.h"

#include <QByteArray>
#include <QString>

#include <filesystem>

namespace engine {

// Periods that ended while their record could not be cleared from the
// session (Pro Tools busy, then the program killed before the retry): a
// start that finds that very record in that session takes it for ended,
// not for a period to take up again. Kept in a small file of the data
// folder, one entry per session path.
class EndedPeriods {
public:
    explicit EndedPeriods(std::filesystem::path data_dir);

    // What tells one record from another: a digest of its text.
    static QByteArray digest_of(const ptlink::Json& record);

    void remember(const QString& session_path, const QByteArray& digest);
    void forget(const QString& session_path);
    bool ended(const QString& session_path, const QByteArray& digest) const;

private:
    ptlink::Json read() const;
    void write(const ptlink::Json& entries) const;

    std::filesystem::path file_;
};

} // namespace engine
