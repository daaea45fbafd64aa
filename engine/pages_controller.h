#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace engine {

class ActionGate;
class Link;
class PrefsController;
class Reporter;
class TrackModel;

// The user's pages: named groups of the session's tracks, kept in the track
// model. Every edit is saved with the session's preferences at once.
class PagesController : public QObject {
    Q_OBJECT

public:
    struct Services {
        Link& link;
        ActionGate& gate;
        TrackModel& tracks;
        PrefsController& prefs;
        Reporter& reporter;
    };

    explicit PagesController(Services services, QObject* parent = nullptr);

    // Appends the name, trimmed; false (and nothing saved) when it is blank
    // or already a page.
    bool add_page(const QString& name);
    // Removes the page and every assignment to it.
    void delete_page(const QString& name);

    // The tracks a row's page menu acts on: the selection when the clicked
    // track is in it, else the clicked track alone.
    QStringList menu_targets(const QString& clicked) const;
    // Whether "Remove from all pages" applies to any of them.
    bool any_on_a_page(const QStringList& targets) const;
    // Each target separately: one on the page leaves it, one not on it joins.
    void toggle_page(const QStringList& targets, const QString& page);
    void add_to_all_pages(const QStringList& targets);
    void remove_from_all_pages(const QStringList& targets);

    // A page for every folder of the session, and each track on the page of
    // the folder holding it. After the running action, if any.
    void guess_pages_from_folders();

signals:
    // A page is gone: Page View, when on, moves to the page now at its index.
    void page_deleted();

private:
    void save();
    void guess_from_folders();

    Services s_;
};

} // namespace engine
