/*
 * Stores a JSON object that maps each session path to the digest of its ended record. No entries
 * are held in memory: every call reads the file again, and a change writes it back whole. A file
 * that cannot be read counts as empty.
 */
#include "engine/ended_periods.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

namespace engine {

namespace {

// Far more sessions than a studio keeps periods ending at a busy moment.
constexpr std::size_t MAX_ENTRIES = 64;
// With 64 entries, each a 64-character digest plus 6 characters of JSON punctuation, this leaves
// about 950 bytes for each path.
constexpr qint64 MAX_FILE_BYTES = 64 * 1024;

} // namespace

EndedPeriods::EndedPeriods(std::filesystem::path data_dir)
    : file_(std::move(data_dir) / "ended_periods.json") {}

QByteArray EndedPeriods::digest_of(const ptlink::Json& record) {
    return QCryptographicHash::hash(QByteArray::fromStdString(record.dump()),
                                    QCryptographicHash::Sha256)
        .toHex();
}

ptlink::Json EndedPeriods::read() const {
    QFile in(QString::fromStdString(file_.string()));
    if (!in.open(QIODevice::ReadOnly) || in.size() > MAX_FILE_BYTES)
        return ptlink::Json::object();
    // A damaged note is no note: at worst a period is taken up again, as
    // without it.
    ptlink::Json entries = ptlink::Json::parse(in.readAll().toStdString(), nullptr, false);
    return entries.is_object() ? entries : ptlink::Json::object();
}

// QSaveFile replaces the old file only at commit(), so an interrupted write leaves the earlier
// entries intact.
void EndedPeriods::write(const ptlink::Json& entries) const {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    QSaveFile out(QString::fromStdString(file_.string()));
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(QByteArray::fromStdString(entries.dump()));
    out.commit();
}

void EndedPeriods::remember(const QString& session_path, const QByteArray& digest) {
    if (session_path.isEmpty() || digest.isEmpty())
        return;
    ptlink::Json entries = read();
    const std::string key = session_path.toStdString();
    if (const auto it = entries.find(key); it != entries.end() && *it == digest.toStdString())
        return;
    // Only a new path can push one out: at 64 entries the first in the object's order goes, since
    // no entry records its age.
    if (!entries.contains(key) && entries.size() >= MAX_ENTRIES)
        entries.erase(entries.begin());
    entries[key] = digest.toStdString();
    write(entries);
}

void EndedPeriods::forget(const QString& session_path) {
    ptlink::Json entries = read();
    if (entries.erase(session_path.toStdString()) > 0)
        write(entries);
}

bool EndedPeriods::ended(const QString& session_path, const QByteArray& digest) const {
    if (session_path.isEmpty())
        return false;
    const ptlink::Json entries = read();
    const auto it = entries.find(session_path.toStdString());
    // The type is checked first, because get() throws on a value that is not a string.
    return it != entries.end() && it->is_string() && it->get<std::string>() == digest.toStdString();
}

} // namespace engine
