#pragma once

#include "engine/session_prefs.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>

namespace engine {

class ActionGate;
class Link;
class Reporter;
class TrackModel;
class VeiloController;

// The session's preferences: the track rules, the Scene Guide track, the
// pages and the crossfade trim, kept in the session's markers (so that they
// travel with it) and in the preferences file (for sessions without the
// markers). Changes are saved 500 ms after the last of a burst.
class PrefsController : public QObject {
    Q_OBJECT

public:
    struct Services {
        Link& link;
        ActionGate& gate;
        TrackModel& tracks;
        VeiloController& veilo;
        Reporter& reporter;
        // The program's data folder; the file is veilo_prefs.json in it.
        std::filesystem::path data_dir;
    };

    static constexpr int SAVE_DELAY_MS = 500;

    explicit PrefsController(Services services, QObject* parent = nullptr);

    // The preferences as the window shows them now.
    SessionPrefs current_prefs() const;

    // The current session's preferences into its markers and the file.
    void save_current_session_prefs();
    // The preferences of a session being left, into the file alone: the
    // markers Pro Tools can reach now belong to the next session. With
    // `markers_wait`, the file's copy is marked as the session's newest, for
    // its markers to take at its next opening.
    void save_prefs_file_only(const QString& session, bool markers_wait = false);
    // Saves SAVE_DELAY_MS after the last call.
    void schedule_pref_save();
    // Runs a pending debounced save now, so that quitting loses nothing.
    void flush_pending_save();
    // An edit of the session applied waits to be saved.
    bool save_pending() const { return save_due_; }
    // The session's markers did not take the last save (the file did): it
    // is tried again.
    bool marker_save_pending() const { return marker_save_pending_; }
    void retry_marker_save();

    // The session's markers, else its file entry, else the defaults; the
    // two are never merged. Only a record that was read and found absent or
    // damaged falls back: when Pro Tools refuses the read (busy, say),
    // nothing is applied or saved for the session and false is returned;
    // the edits made until a later call reads the record are kept over it.
    bool apply_session_prefs(const QString& session_name);
    // The session's record has not been read yet.
    bool unread() const { return !unread_session_.isEmpty(); }
    // The session whose preferences the model holds; empty while none.
    const QString& applied_session() const { return applied_session_; }

    // Inheriting rules, after the running action if any. Only rules: pages,
    // the guide and the trim stay.
    // The tooltip of the inherit button.
    QString inherit_tooltip() const;
    // The inherit menu's entry for the session left last.
    QString inherit_previous_entry() const;
    // The session left last in this run, when the file keeps rules for it.
    bool can_inherit_from_previous() const;
    void inherit_prefs_from_previous();
    // Keyed by the session file's name without folder and last extension;
    // the file itself is never opened. False when the preferences file keeps
    // no rules under that name.
    bool inherit_prefs_from_file(const QString& session_file);
    static QString session_key(const QString& session_file);
    // Every track takes the rule given for it, else its type's default;
    // saved at once.
    void apply_inherited_prefs(const QHash<QString, TrackRule>& rules);

    // The rules applied last, for tracks that appear later.
    const QHash<QString, TrackRule>& session_prefs() const { return session_prefs_; }
    std::filesystem::path prefs_path() const { return s_.data_dir / PREFS_FILE_NAME; }
    QTimer& pref_save_timer() { return pref_save_timer_; }

    // A new session: nothing pending, nothing applied.
    void reset();

signals:
    // Another session's preferences were applied: the inherit button's
    // source may have changed.
    void inherit_source_changed();

private:
    // Into the markers and the file, or the file alone; markers_wait when
    // the markers could not be reached and are to take it later.
    void save(const QString& session, bool to_markers, bool markers_wait = false);
    // What the user changed since the record could not be read, put over
    // the preferences applied now; true when there was anything.
    bool keep_edits_since(const SessionPrefs& before, const SessionPrefs& edited);
    void inherit_from_previous_now();
    void warn(const QString& message) const;
    // The rules the file keeps for a session; empty when it has none or the
    // file cannot be read.
    QHash<QString, TrackRule> file_rules(const QString& session) const;

    Services s_;
    QTimer pref_save_timer_;
    QHash<QString, TrackRule> session_prefs_;
    // Applying changes what the user changes too; that is no edit to save.
    bool applying_ = false;
    // The session whose preferences the model holds. Only they are saved,
    // and only under its name: the rows of a session not applied (yet) are
    // no one's preferences.
    QString applied_session_;
    // The session whose record Pro Tools refused to give, and what the model
    // held then: the edits since are told from it.
    QString unread_session_;
    SessionPrefs unread_base_;
    // An edit came while the track list was unknown: saved once it is read.
    bool save_deferred_ = false;
    // From an edit until it is saved.
    bool save_due_ = false;
    bool marker_save_pending_ = false;
    // Of the preferences the model holds; every save counts one up.
    qint64 revision_ = 0;
};

} // namespace engine
