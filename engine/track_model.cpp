/*
 * Holds the listed tracks with the user's state for them and announces changes through signals. A
 * load rebuilds the list and its lookup tables together, carries rules over by name, and then
 * moves pages and the guide mark along with renamed tracks; the other methods find a track's
 * position through the same index. Setters store the new value before they emit, so a slot reads
 * the new state, and they stay silent when nothing differs.
 */
#include "engine/track_model.h"

namespace engine {

TrackRule type_default(const QString& track_type) {
    return NEVER_HIDE_TYPES.contains(track_type) ? TrackRule::NeverHide : TrackRule::Normal;
}

namespace {

// Old name → new name of each track listed under the id it had and another
// name, neither name taken by another track.
QHash<QString, QString> renames(const std::vector<Track>& before, const std::vector<Track>& after,
                                const QHash<QString, int>& index_before) {
    // Tracks without an id are left out: they cannot be followed through a rename.
    QHash<QString, QString> name_of_id;
    for (const Track& t : before)
        if (!t.id.isEmpty())
            name_of_id.insert(t.id, t.name);
    QHash<QString, QString> out;
    if (name_of_id.isEmpty())
        return out;
    QSet<QString> names_after;
    for (const Track& t : after)
        names_after.insert(t.name);
    for (const Track& t : after) {
        // If id 7 was "A" and is now "B", the result is A → B. If two tracks swapped names,
        // neither counts, since each old name is still listed; the rules then stay with the names.
        const auto old = name_of_id.constFind(t.id);
        if (t.id.isEmpty() || old == name_of_id.constEnd() || *old == t.name ||
            names_after.contains(*old) || index_before.contains(t.name))
            continue;
        out.insert(*old, t.name);
    }
    return out;
}

} // namespace

void TrackModel::load(std::vector<Track> tracks, const QHash<QString, TrackRule>& saved_rules,
                      bool same_session) {
    // Worked out first, while tracks_ and index_ still describe the old list.
    const QHash<QString, QString> renamed =
        same_session ? renames(tracks_, tracks, index_) : QHash<QString, QString>();
    // Emptying rules_ drops the rules of tracks no longer listed; the loop below puts back one for
    // each listed track.
    QHash<QString, TrackRule> before = std::exchange(rules_, {});
    // The rule is copied to the new name so that the lookup by name below finds it. The old key
    // may stay, as no listed track bears it.
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
        if (before.contains(it.key()))
            before.insert(it.value(), before.value(it.key()));
    names_.clear();
    names_.reserve(static_cast<qsizetype>(tracks.size()));
    index_.clear();
    index_.reserve(static_cast<qsizetype>(tracks.size()));
    rules_.reserve(static_cast<qsizetype>(tracks.size()));
    parents_.clear();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track& track = tracks[i];
        // A rule from before the reload wins over a saved one, so a change made since the last
        // save is not undone by reloading.
        const auto kept = before.constFind(track.name);
        if (kept != before.constEnd())
            track.rule = *kept;
        else if (const auto saved = saved_rules.constFind(track.name);
                 saved != saved_rules.constEnd())
            track.rule = *saved;
        else
            track.rule = type_default(track.type);
        names_.append(track.name);
        index_.insert(track.name, static_cast<int>(i));
        rules_.insert(track.name, track.rule);
        if (!track.parent.isEmpty())
            parents_.insert(track.name, track.parent);
    }
    tracks_ = std::move(tracks);
    listed_ = true;
    const bool had_selection = !selection_.selected.isEmpty();
    // Cleared before reset() is emitted, so views that rebuild in that slot find no selected names
    // from the old list.
    selection_ = {};
    emit reset();
    if (had_selection)
        emit selection_changed();
    if (renamed.isEmpty())
        return;
    bool pages_moved = false;
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
        if (track_pages_.contains(it.key())) {
            // take() removes the old name, so the assignment moves and is not duplicated.
            track_pages_.insert(it.value(), track_pages_.take(it.key()));
            pages_moved = true;
        }
    if (pages_moved)
        emit pages_changed();
    // Runs after index_ is rebuilt, so the row it signals is the track's position in the new list.
    if (const auto guide = renamed.constFind(scene_guide_); guide != renamed.constEnd())
        set_scene_guide(*guide);
    // Comes last, when rule, pages and guide already stand under the new name.
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
        emit track_renamed(it.key(), it.value());
}

// Tracks and rules are emptied first so that load finds nothing to carry over or to treat as
// renamed. It also sets listed_, which is why the flag is lowered after it.
void TrackModel::clear() {
    tracks_.clear();
    rules_.clear();
    load({});
    listed_ = false;
    set_scene_guide({});
    set_pages({}, {});
}

std::optional<int> TrackModel::index_of(const QString& name) const {
    const auto it = index_.find(name);
    if (it == index_.end())
        return std::nullopt;
    return *it;
}

TrackRule TrackModel::rule(const QString& name) const {
    const auto index = index_of(name);
    return index ? at(*index).rule : TrackRule::Normal;
}

void TrackModel::set_rule(const QString& name, TrackRule rule) {
    const auto index = index_of(name);
    if (!index || tracks_[static_cast<std::size_t>(*index)].rule == rule)
        return;
    // The rule is stored twice and both copies must change: rule() reads the track, while the next
    // load carries over what rules_ holds.
    tracks_[static_cast<std::size_t>(*index)].rule = rule;
    rules_.insert(name, rule);
    emit track_changed(*index);
    emit rule_changed(*index);
}

void TrackModel::set_scene_guide(const QString& name) {
    if (name == scene_guide_)
        return;
    const QString before = std::exchange(scene_guide_, name);
    // Both the row losing the mark and the one gaining it are signalled; a name not in the list
    // has no row and is skipped.
    for (const QString& marked : {before, scene_guide_})
        if (const auto index = index_of(marked))
            emit track_changed(*index);
    emit scene_guide_changed();
}

void TrackModel::set_pages(QStringList pages, QHash<QString, QSet<QString>> track_pages) {
    if (pages == pages_ && track_pages == track_pages_)
        return;
    pages_ = std::move(pages);
    track_pages_ = std::move(track_pages);
    emit pages_changed();
}

void TrackModel::click(const QString& name, bool shift, bool cmd) {
    set_selection(toggle_selection(names_, selection_, name, shift, cmd));
}

void TrackModel::clear_selection() {
    set_selection({});
}

void TrackModel::set_selection(TrackSelection after) {
    // The new anchor is kept even when the selected set is unchanged and no signal follows.
    const TrackSelection before = std::exchange(selection_, std::move(after));
    if (before.selected == selection_.selected)
        return;
    // Only rows that enter or leave the selection are signalled: going from {A, B} to {B, C}
    // touches A and C.
    for (const QString& name : before.selected)
        if (!selection_.selected.contains(name))
            if (const auto index = index_of(name))
                emit track_changed(*index);
    for (const QString& name : selection_.selected)
        if (!before.selected.contains(name))
            if (const auto index = index_of(name))
                emit track_changed(*index);
    emit selection_changed();
}

} // namespace engine
