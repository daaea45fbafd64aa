/*
 * Edits the session's pages and the tracks assigned to them. An edit copies the page list and the
 * assignments from the track model, changes the copies, sets both back together and then saves, in
 * that order because the preferences are built from the model. Guessing from folders also needs
 * Pro Tools' track listing, so it runs through the action gate. A track on no page has no entry in
 * the assignments, rather than an empty set.
 */
#include "engine/pages_controller.h"

#include "engine/action_gate.h"
#include "engine/link.h"
#include "engine/prefs_controller.h"
#include "engine/reporter.h"
#include "engine/track_model.h"
#include "ptlink/track_listing.h"

namespace engine {

namespace {

bool is_folder_type(const std::string& type) {
    return type == "TT_BasicFolder" || type == "TT_RoutingFolder";
}

} // namespace

PagesController::PagesController(Services services, QObject* parent)
    : QObject(parent), s_(services) {}

void PagesController::save() {
    s_.prefs.save_current_session_prefs();
}

bool PagesController::add_page(const QString& name) {
    const QString page = name.trimmed();
    // Compared after trimming and by exact case: " Verse " is refused when "Verse" exists, "verse"
    // is not.
    if (page.isEmpty() || s_.tracks.pages().contains(page))
        return false;
    QStringList pages = s_.tracks.pages();
    pages.append(page);
    s_.tracks.set_pages(pages, s_.tracks.track_pages());
    save();
    return true;
}

void PagesController::delete_page(const QString& name) {
    if (!s_.tracks.pages().contains(name))
        return;
    QStringList pages = s_.tracks.pages();
    pages.removeAll(name);
    QHash<QString, QSet<QString>> assigned = s_.tracks.track_pages();
    // erase() returns the next entry, so the iterator advances just when the entry stays. A track
    // whose last page this was loses its entry.
    for (auto it = assigned.begin(); it != assigned.end();) {
        it.value().remove(name);
        it = it.value().isEmpty() ? assigned.erase(it) : std::next(it);
    }
    // Set before the signal, since Page View picks its next page from the model's shortened list.
    s_.tracks.set_pages(pages, assigned);
    emit page_deleted();
    save();
}

QStringList PagesController::menu_targets(const QString& clicked) const {
    if (!s_.tracks.is_selected(clicked))
        return {clicked};
    // In track-list order, so that what follows reads the same each time.
    QStringList targets;
    for (const QString& name : s_.tracks.names())
        if (s_.tracks.is_selected(name))
            targets.append(name);
    return targets;
}

bool PagesController::any_on_a_page(const QStringList& targets) const {
    // value() gives an empty set for a track without an entry and, unlike operator[], adds none.
    for (const QString& track : targets)
        if (!s_.tracks.track_pages().value(track).isEmpty())
            return true;
    return false;
}

void PagesController::toggle_page(const QStringList& targets, const QString& page) {
    if (!s_.tracks.pages().contains(page))
        return;
    QHash<QString, QSet<QString>> assigned = s_.tracks.track_pages();
    for (const QString& track : targets) {
        // Creates an empty set for a track without an entry. The reference points into the hash
        // and is dead once the entry is removed below, so that removal comes last.
        QSet<QString>& on = assigned[track];
        if (on.contains(page))
            on.remove(page);
        else
            on.insert(page);
        if (on.isEmpty())
            assigned.remove(track);
    }
    s_.tracks.set_pages(s_.tracks.pages(), assigned);
    save();
}

void PagesController::add_to_all_pages(const QStringList& targets) {
    const QStringList& pages = s_.tracks.pages();
    // Without pages, the loop below would give the targets empty sets.
    if (pages.isEmpty())
        return;
    QHash<QString, QSet<QString>> assigned = s_.tracks.track_pages();
    for (const QString& track : targets)
        assigned[track] = QSet<QString>(pages.begin(), pages.end());
    s_.tracks.set_pages(pages, assigned);
    save();
}

void PagesController::remove_from_all_pages(const QStringList& targets) {
    QHash<QString, QSet<QString>> assigned = s_.tracks.track_pages();
    for (const QString& track : targets)
        assigned.remove(track);
    s_.tracks.set_pages(s_.tracks.pages(), assigned);
    save();
}

void PagesController::guess_pages_from_folders() {
    s_.gate.run_or_queue(QStringLiteral("Guess Folders"), [this] {
        const auto guard = s_.gate.hold();
        // The tracks listed go into this session's preferences.
        if (s_.gate.confirm_session(QStringLiteral("Guess Folders")))
            guess_from_folders();
    });
}

void PagesController::guess_from_folders() {
    try {
        // Listed before anything is changed: if this throws, pages and assignments stay as they
        // were.
        const std::vector<ptlink::TrackEntry> listed = ptlink::list_tracks(s_.link);
        QStringList folders;
        // Folders are found through the tracks inside them, in listing order and once per name, so
        // an empty folder makes no new page.
        for (const ptlink::TrackEntry& track : listed) {
            const QString folder = QString::fromStdString(track.parent_folder_name);
            if (!folder.isEmpty() && !folders.contains(folder))
                folders.append(folder);
        }
        if (folders.isEmpty()) {
            s_.reporter.log(QStringLiteral("↺ No folder tracks found in session."));
            return;
        }
        // Guessing only adds: existing pages keep their places, new ones follow, and earlier
        // assignments stay.
        QStringList pages = s_.tracks.pages();
        for (const QString& folder : folders)
            if (!pages.contains(folder))
                pages.append(folder);
        QHash<QString, QSet<QString>> assigned = s_.tracks.track_pages();
        int counted = 0;
        for (const ptlink::TrackEntry& track : listed) {
            const QString name = QString::fromStdString(track.name);
            const QString parent = QString::fromStdString(track.parent_folder_name);
            QString page;
            // The parent comes first, so a nested folder lands on its parent's page, not its own.
            // A top-level folder goes on the page of its own name, and other top-level tracks are
            // passed over. With Kick inside a top-level Drums, both go on page Drums, logged as 1
            // page and 2 tracks.
            if (!parent.isEmpty() && pages.contains(parent))
                page = parent;
            else if (is_folder_type(track.type) && pages.contains(name))
                page = name;
            else
                continue;
            assigned[name].insert(page);
            ++counted;
        }
        s_.tracks.set_pages(pages, assigned);
        save();
        // Both numbers count what was found, including folders that already had a page and tracks
        // already on it.
        s_.reporter.log(QStringLiteral("↺ Guessed %1 page(s), assigned %2 track(s)")
                            .arg(folders.size())
                            .arg(counted));
    } catch (const std::exception& e) {
        s_.reporter.log(QStringLiteral("Guess folders error: %1").arg(QString::fromUtf8(e.what())),
                        Level::Warning);
    }
}

} // namespace engine
