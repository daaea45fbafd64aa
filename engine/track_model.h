#pragma once

#include "engine/track_selection.h"
#include "visibility/track_rule.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace engine {

using visibility::TrackRule;

// PTSL track types whose tracks start as TrackRule::NeverHide.
inline const QSet<QString> NEVER_HIDE_TYPES{
    QStringLiteral("TT_RoutingFolder"), QStringLiteral("TT_Aux"), QStringLiteral("TT_Video"),
    QStringLiteral("TT_Vca"), QStringLiteral("TT_BasicFolder")};

// The type of a track whose type Pro Tools leaves out.
inline const QString DEFAULT_TRACK_TYPE = QStringLiteral("TT_Audio");

// The rule a track of this type starts with.
TrackRule type_default(const QString& track_type);

struct Track {
    QString name;
    QString type = DEFAULT_TRACK_TYPE;
    // The folder directly holding the track; empty at the top level.
    QString parent;
    TrackRule rule = TrackRule::Normal;
    // Pro Tools' own id, the same through a rename; empty where not given.
    QString id;
};

// The session's tracks as last listed, in Pro Tools' order, with what the
// user keeps per track: its rule and whether it is selected in the panel.
// Views show it; nothing here knows of widgets.
class TrackModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Replaces the list. A track keeps the rule it had before the reload,
    // else takes the rule saved for it, else its type's default. A track
    // listed under its id and a new name was renamed, when the list is the
    // same session's as before (same_session): its rule, pages and guide
    // mark follow it. The selection is cleared.
    void load(std::vector<Track> tracks, const QHash<QString, TrackRule>& saved_rules = {},
              bool same_session = true);
    // Forgets every track, rule, guide and page: a new session inherits
    // nothing.
    void clear();

    // Pro Tools' list has been read since the last clear: an empty model
    // is then a session without tracks, not one whose tracks are unknown.
    bool listed() const { return listed_; }
    int size() const { return static_cast<int>(tracks_.size()); }
    const Track& at(int index) const { return tracks_.at(static_cast<std::size_t>(index)); }
    std::optional<int> index_of(const QString& name) const;
    bool contains(const QString& name) const { return index_.contains(name); }
    const QStringList& names() const { return names_; }
    // Track name → rule, kept with the list: layers read it on every reconcile.
    const QHash<QString, TrackRule>& rules() const { return rules_; }
    // Track name → the folder directly holding it, for tracks inside one.
    const QHash<QString, QString>& parent_folders() const { return parents_; }

    TrackRule rule(const QString& name) const;
    void set_rule(const QString& name, TrackRule rule);

    // The Scene Guide track's name, kept even while no track has it; empty
    // while none is set.
    const QString& scene_guide() const { return scene_guide_; }
    void set_scene_guide(const QString& name);

    // The user's pages in order, and the pages each track is on.
    const QStringList& pages() const { return pages_; }
    const QHash<QString, QSet<QString>>& track_pages() const { return track_pages_; }
    void set_pages(QStringList pages, QHash<QString, QSet<QString>> track_pages);

    const QSet<QString>& selected() const { return selection_.selected; }
    bool is_selected(const QString& name) const { return selection_.selected.contains(name); }
    const std::optional<QString>& selection_anchor() const { return selection_.anchor; }
    // A click on a track's row, with Shift or Command held.
    void click(const QString& name, bool shift, bool cmd);
    void clear_selection();

signals:
    // The whole list was replaced.
    void reset();
    // One track's rule, selection or guide mark changed.
    void track_changed(int index);
    // The user's rule for one track changed (also signalled as track_changed).
    void rule_changed(int index);
    void scene_guide_changed();
    void pages_changed();
    // Renamed in Pro Tools, after the list's reset.
    void track_renamed(const QString& from, const QString& to);
    void selection_changed();

private:
    void set_selection(TrackSelection after);

    std::vector<Track> tracks_;
    bool listed_ = false;
    QStringList names_;
    QHash<QString, int> index_;
    QHash<QString, TrackRule> rules_;
    QHash<QString, QString> parents_;
    TrackSelection selection_;
    QString scene_guide_;
    QStringList pages_;
    QHash<QString, QSet<QString>> track_pages_;
};

} // namespace engine
