#pragma once

// A session's preferences as the user left them, and their two stored forms:
// the record kept in the session's `_VRD_PREF` markers, and the session's
// entry in the program's preferences file. Both are read by users' programs
// and ours of later years: keys keep their order, and a reader takes what it
// can and leaves a wrong value at its default.
#include "ptlink/ptslclient.h"
#include "visibility/track_rule.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

using ptlink::Json;
using visibility::TrackRule;

inline constexpr int PREF_RECORD_VERSION = 1;
inline constexpr qint64 DEFAULT_TRIM_FRAMES = 2;
inline constexpr const char* PREFS_FILE_NAME = "veilo_prefs.json";

struct SessionPrefs {
    qint64 crossfade_trim_frames = DEFAULT_TRIM_FRAMES;
    // Track name → rule, in track-list order: every rule other than
    // Normal, and Normal for a track whose type starts otherwise.
    std::vector<std::pair<QString, TrackRule>> track_prefs;
    // Empty while no Scene Guide track is set.
    QString scene_guide_track;
    QStringList pages;
    // Track name → the pages it is on; only tracks on at least one page.
    QHash<QString, QSet<QString>> track_pages;

    friend bool operator==(const SessionPrefs&, const SessionPrefs&) = default;
};

// A rule as both stores write it: "normal", "never_hide" or "always_hide".
std::string_view rule_text(TrackRule rule);
// The rule a stored text names; absent for any other text.
std::optional<TrackRule> rule_from_text(std::string_view text);

// The trim field's text as a whole decimal number (white space around it
// and a sign allowed), else 2.
qint64 trim_frames_from_text(const QString& text);

// Names in ascending character-code order (UTF-8 byte order is code point
// order, unlike UTF-16's).
QStringList sorted_by_code_point(const QSet<QString>& names);

// The record: "version", "crossfade_trim_frames", "track_prefs", then
// "scene_guide_track" while one is set, then "pages" and "track_pages"
// while pages exist, then "revision" when given. The revision counts the
// saves of a session's preferences, so that of the record and the file's
// entry the newer one is told.
Json build_pref_record(const SessionPrefs& prefs, qint64 revision = 0);
// A record's or a file entry's revision; 0 when it has none.
qint64 record_revision(const Json& record);

// What a record holds; any value of the wrong type is left at its default.
// An assignment is kept only for names that are pages.
SessionPrefs prefs_from_record(const Json& record);

// The session's entry of the preferences file as a record, with the file's
// global trim; absent when the file has no non-empty entry for it.
std::optional<SessionPrefs> prefs_from_file(const Json& file, const QString& session);

// The rules the file keeps for a session; empty when it keeps none.
QHash<QString, TrackRule> file_track_prefs(const Json& file, const QString& session);

// Sets the session's entry (keeping its other keys and every other
// session's) and the global trim; with a revision, also the revision and
// the session's path.
void update_prefs_file(Json& file, const QString& session, const SessionPrefs& prefs,
                       qint64 revision = 0, const QString& session_path = {});
// The revision of the session's entry when it was saved from the session at
// that path; absent otherwise (a session of the same name elsewhere).
std::optional<qint64> file_revision(const Json& file, const QString& session,
                                    const QString& session_path);

// Receives a warning about the preferences file.
using FileWarning = std::function<void(const QString&)>;

// The preferences file is there but could not be read just now (its
// permissions, another program holding it, an I/O error). It may hold every
// session's preferences: nothing is saved over it until it has been read.
class PrefsFileUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The preferences file's content. A missing file is an empty object; a file
// read whole that holds no JSON object (or is far too large to be ours) is
// moved aside under a dated name beside it, with one warning naming it, and
// counts as empty. Throws PrefsFileUnreadable when the file cannot be read,
// and std::system_error when a file to move aside cannot be: neither is
// ever overwritten.
Json load_prefs_file(const std::filesystem::path& path, const FileWarning& warn);

// Two-space indentation, non-ASCII as \u escapes. Written whole to a
// temporary of this write's own beside the file, flushed to disk, then
// renamed over the file: a reader, or the next start after a power cut, sees
// the old file or the new one. Throws std::system_error; the old file then
// stays as it was.
void save_prefs_file(const std::filesystem::path& path, const Json& content);

} // namespace engine
