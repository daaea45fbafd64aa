/*
 * Converts a session's preferences between SessionPrefs and two JSON shapes, a record that stands
 * alone and an entry in a file shared by sessions, and loads and saves that file. Both writers
 * build rules, page names and assignments through the same helpers, so the two shapes spell them
 * alike. Reading a file entry first turns it into a record, so one function does the checking for
 * both. Changes are made in place on the loaded Json, so load, update, save is the order that
 * keeps the other sessions' entries. Nothing is remembered between calls.
 */
#include "engine/session_prefs.h"

#include "platform/files.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace engine {

namespace {

// A preferences file is a few kilobytes per session; anything near this is
// not ours.
constexpr std::uintmax_t MAX_PREFS_FILE_BYTES = 64u * 1024u * 1024u;

// Gives null for a non-object as well as for a missing key, so lookups can be chained without
// testing types in between. The pointer aims into `object` and is good only while that Json lives
// unchanged.
const Json* find(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Throws on a value that is not a string, so callers test is_string() first.
QString text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

std::optional<qint64> whole_number(const Json* value) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // Non-negative integers parse as unsigned, and one above INT64_MAX would turn negative in the
    // conversion below. So 9223372036854775808 counts as absent, as does 2.0, which is a
    // floating-point value.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return value->get<qint64>();
}

// The rule a stored value names, if it is a string naming one.
std::optional<TrackRule> stored_rule(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return rule_from_text(value.get_ref<const std::string&>());
}

Json page_sets(const QStringList& pages, const QHash<QString, QSet<QString>>& track_pages) {
    Json out = Json::object();
    if (pages.isEmpty())
        return out;
    // Keyed in the order of the names' code points, so that equal states
    // give equal records.
    QSet<QString> tracks;
    // A track with an empty set of pages gets no key, in line with what prefs_from_record accepts
    // back.
    for (auto it = track_pages.begin(); it != track_pages.end(); ++it)
        if (!it.value().isEmpty())
            tracks.insert(it.key());
    for (const QString& track : sorted_by_code_point(tracks)) {
        // The page names are sorted too: a QSet has no fixed iteration order, and equal sets would
        // otherwise give different arrays.
        Json names = Json::array();
        for (const QString& page : sorted_by_code_point(track_pages.value(track)))
            names.push_back(utf8(page));
        out[utf8(track)] = std::move(names);
    }
    return out;
}

Json name_array(const QStringList& names) {
    Json out = Json::array();
    for (const QString& name : names)
        out.push_back(utf8(name));
    return out;
}

// Follows the order of track_prefs; a track listed twice ends up with its last rule.
Json rule_object(const SessionPrefs& prefs) {
    Json out = Json::object();
    for (const auto& [track, rule] : prefs.track_prefs)
        out[utf8(track)] = std::string(rule_text(rule));
    return out;
}

std::filesystem::path aside_path(const std::filesystem::path& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const std::string stem = path.stem().string() + ".unreadable-" + stamp.toStdString();
    const std::string ext = path.extension().string();
    std::filesystem::path candidate = path.parent_path() / (stem + ext);
    // The stamp counts whole seconds, so a second file put aside within the same second finds its
    // name taken and gets "-2" before the extension, then "-3", and so on.
    for (int n = 2; std::filesystem::exists(candidate); ++n)
        candidate = path.parent_path() / (stem + "-" + std::to_string(n) + ext);
    return candidate;
}

// The text of the file, or absent when it is too large to be ours. Throws
// PrefsFileUnreadable when it cannot be read whole.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::string text;
    try {
        platform::InputFile in(path);
        char buffer[64 * 1024];
        // The size is tested after each chunk, so an oversized file is given up at most one buffer
        // past the limit instead of being loaded whole.
        while (const std::size_t got = in.read(buffer, sizeof buffer)) {
            text.append(buffer, got);
            if (text.size() > MAX_PREFS_FILE_BYTES)
                return std::nullopt;
        }
    } catch (const std::system_error& e) {
        // Read errors get their own type because the absent result makes load_prefs_file move the
        // file away, while this exception leaves it where it is.
        throw PrefsFileUnreadable(e.what());
    }
    return text;
}

} // namespace

// A value outside the three enumerators also comes out as "normal".
std::string_view rule_text(TrackRule rule) {
    switch (rule) {
    case TrackRule::NeverHide:
        return "never_hide";
    case TrackRule::AlwaysHide:
        return "always_hide";
    case TrackRule::Normal:
        break;
    }
    return "normal";
}

// Inverts rule_text by trying each rule, so the spellings stand in one place. A rule added to the
// enum must be added to this list as well, or its stored text reads as absent.
std::optional<TrackRule> rule_from_text(std::string_view text) {
    for (const TrackRule rule : {TrackRule::Normal, TrackRule::NeverHide, TrackRule::AlwaysHide})
        if (rule_text(rule) == text)
            return rule;
    return std::nullopt;
}

// " +5 " gives 5 and "-3" gives -3, while "5x", an empty text and a number too large for qint64
// all give the default.
qint64 trim_frames_from_text(const QString& text) {
    std::string digits = text.trimmed().toStdString();
    if (!digits.empty() && digits.front() == '+') {
        // std::from_chars takes a minus but no plus, so the plus is removed here. Without the next
        // test "+-3" would then pass as -3.
        digits.erase(0, 1);
        if (!digits.empty() && digits.front() == '-')
            return DEFAULT_TRIM_FRAMES;
    }
    if (digits.empty())
        return DEFAULT_TRIM_FRAMES;
    qint64 value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc() || stop != end)
        return DEFAULT_TRIM_FRAMES;
    return value;
}

// Sorts on UTF-8 keys made once per name. std::string compares bytes as unsigned, so U+FF5E comes
// before U+1F600 here, though by UTF-16 units the surrogate 0xD83D would put the second one first.
QStringList sorted_by_code_point(const QSet<QString>& names) {
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        keyed.emplace_back(utf8(name), name);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    out.reserve(static_cast<qsizetype>(keyed.size()));
    for (auto& [key, name] : keyed)
        out.append(std::move(name));
    return out;
}

Json build_pref_record(const SessionPrefs& prefs, qint64 revision) {
    Json record = Json::object();
    record["version"] = PREF_RECORD_VERSION;
    record["crossfade_trim_frames"] = prefs.crossfade_trim_frames;
    record["track_prefs"] = rule_object(prefs);
    if (!prefs.scene_guide_track.isEmpty())
        record["scene_guide_track"] = utf8(prefs.scene_guide_track);
    if (!prefs.pages.isEmpty()) {
        record["pages"] = name_array(prefs.pages);
        // Assignments are written only beside a page list, since a reader drops those that name no
        // listed page.
        record["track_pages"] = page_sets(prefs.pages, prefs.track_pages);
    }
    // Zero means no revision and is left out; record_revision reads the missing key back as 0.
    if (revision > 0)
        record["revision"] = revision;
    return record;
}

// Zero, negative and non-integer values all count as none, which puts them below every revision
// the writers store.
qint64 record_revision(const Json& record) {
    const auto revision = whole_number(find(record, "revision"));
    return revision && *revision > 0 ? *revision : 0;
}

SessionPrefs prefs_from_record(const Json& record) {
    SessionPrefs prefs;
    if (const auto trim = whole_number(find(record, "crossfade_trim_frames")))
        prefs.crossfade_trim_frames = *trim;
    // Each rule is judged by itself: an unknown text loses that track's rule and leaves the
    // others.
    if (const Json* rules = find(record, "track_prefs"); rules && rules->is_object())
        for (const auto& [track, value] : rules->items())
            if (const auto rule = stored_rule(value))
                prefs.track_prefs.emplace_back(QString::fromStdString(track), *rule);
    if (const Json* guide = find(record, "scene_guide_track"); guide && guide->is_string())
        prefs.scene_guide_track = text(*guide);
    // Empty and repeated names are dropped and the first occurrence keeps its place: "A", "", "A",
    // "B" gives A, B.
    if (const Json* pages = find(record, "pages"); pages && pages->is_array())
        for (const Json& page : *pages)
            if (page.is_string() && !text(page).isEmpty() && !prefs.pages.contains(text(page)))
                prefs.pages.append(text(page));
    // Must follow the loop above, because assignments are checked against the pages just accepted.
    const QSet<QString> known(prefs.pages.begin(), prefs.pages.end());
    if (const Json* assigned = find(record, "track_pages"); assigned && assigned->is_object()) {
        for (const auto& [track, value] : assigned->items()) {
            QSet<QString> on;
            if (value.is_array()) {
                for (const Json& page : value)
                    if (page.is_string() && known.contains(text(page)))
                        on.insert(text(page));
            } else if (value.is_string() && known.contains(text(value))) {
                // A single page name: the record's earlier form.
                on.insert(text(value));
            }
            // Keeps the rule that a track in track_pages is on at least one page; one whose pages
            // were all unknown gets no entry.
            if (!on.isEmpty())
                prefs.track_pages.insert(QString::fromStdString(track), std::move(on));
        }
    }
    return prefs;
}

std::optional<SessionPrefs> prefs_from_file(const Json& file, const QString& session) {
    const Json* entry = find(file, "sessions");
    entry = entry ? find(*entry, utf8(session).c_str()) : nullptr;
    // An empty entry counts as no preferences, so the caller gets an absent result and not a set
    // of defaults.
    if (!entry || !entry->is_object() || entry->empty())
        return std::nullopt;
    // Only these four keys come from the entry; its revision and path stay behind. The trim is one
    // value for the whole file and is taken from "global".
    Json record = Json::object();
    for (const char* key : {"track_prefs", "scene_guide_track", "pages", "track_pages"})
        if (const Json* value = find(*entry, key))
            record[key] = *value;
    if (const Json* global = find(file, "global"))
        if (const Json* trim = find(*global, "crossfade_trim_frames"))
            record["crossfade_trim_frames"] = *trim;
    return prefs_from_record(record);
}

QHash<QString, TrackRule> file_track_prefs(const Json& file, const QString& session) {
    QHash<QString, TrackRule> rules;
    const Json* entry = find(file, "sessions");
    entry = entry ? find(*entry, utf8(session).c_str()) : nullptr;
    if (!entry)
        return rules;
    if (const Json* stored = find(*entry, "track_prefs"); stored && stored->is_object())
        for (const auto& [track, value] : stored->items())
            if (const auto rule = stored_rule(value))
                rules.insert(QString::fromStdString(track), *rule);
    return rules;
}

// Entries are keyed by session name alone, so two sessions of one name share an entry and the
// stored path tells them apart. Absent means the entry is not known to be this session's; 0 means
// it is, but carries no revision.
std::optional<qint64> file_revision(const Json& file, const QString& session,
                                    const QString& session_path) {
    const Json* entry = find(file, "sessions");
    entry = entry ? find(*entry, utf8(session).c_str()) : nullptr;
    if (!entry || session_path.isEmpty())
        return std::nullopt;
    const Json* path = find(*entry, "session_path");
    if (!path || !path->is_string() || text(*path) != session_path)
        return std::nullopt;
    return record_revision(*entry);
}

void update_prefs_file(Json& file, const QString& session, const SessionPrefs& prefs,
                       qint64 revision, const QString& session_path) {
    if (!file.is_object())
        file = Json::object();
    // operator[] creates a missing key as null, so this one test covers both a missing "sessions"
    // and one of the wrong type.
    if (!file["sessions"].is_object())
        file["sessions"] = Json::object();
    Json& entry = file["sessions"][utf8(session)];
    if (!entry.is_object())
        entry = Json::object();
    entry["track_prefs"] = rule_object(prefs);
    // The key is erased because the entry is edited in place: a guide from an earlier save would
    // otherwise come back as still set.
    if (prefs.scene_guide_track.isEmpty())
        entry.erase("scene_guide_track");
    else
        entry["scene_guide_track"] = utf8(prefs.scene_guide_track);
    if (prefs.pages.isEmpty()) {
        entry.erase("pages");
        entry.erase("track_pages");
    } else {
        entry["pages"] = name_array(prefs.pages);
        entry["track_pages"] = page_sets(prefs.pages, prefs.track_pages);
    }
    // Without a revision, the revision and path of an earlier save stay as they were.
    if (revision > 0) {
        entry["revision"] = revision;
        // An old path must not stay beside a new revision, or file_revision would credit that
        // revision to the session at the old path.
        if (session_path.isEmpty())
            entry.erase("session_path");
        else
            entry["session_path"] = utf8(session_path);
    }
    if (!file["global"].is_object())
        file["global"] = Json::object();
    file["global"]["crossfade_trim_frames"] = prefs.crossfade_trim_frames;
}

Json load_prefs_file(const std::filesystem::path& path, const FileWarning& warn) {
    std::error_code ec;
    // The error_code form tells "not there" from "could not look"; only the first may count as an
    // empty file.
    const bool exists = std::filesystem::exists(path, ec);
    if (ec)
        throw PrefsFileUnreadable("Cannot look for " + path.string() + ": " + ec.message());
    if (!exists)
        return Json::object();
    if (const auto content = read_whole(path)) {
        // With exceptions off, bad syntax gives a discarded value. Valid JSON that is no object,
        // such as [], falls through to the same path as an oversized file.
        Json parsed = Json::parse(*content, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object())
            return parsed;
    }
    // Whatever it holds may be the user's only copy of their settings: it
    // is kept, and a new file starts beside it.
    const std::filesystem::path aside = aside_path(path);
    // Moved before the empty object is returned, since a later save to the same path would replace
    // the contents. If the move fails, the throw keeps the caller from getting an object to save.
    std::filesystem::rename(path, aside, ec);
    if (ec)
        throw std::system_error(ec, "Could not move aside " + path.string());
    // `warn` must hold a callable: an empty std::function throws when called, and by now the file
    // has already been moved.
    warn(QStringLiteral("Preferences file could not be read; kept it as '%1' and started a new "
                        "one")
             .arg(QString::fromStdU16String(aside.u16string())));
    return Json::object();
}

void save_prefs_file(const std::filesystem::path& path, const Json& content) {
    // The text is complete before the write begins, so a string that dump cannot encode throws
    // with the file untouched.
    platform::write_private_file(path, content.dump(2, ' ', true));
}

} // namespace engine
