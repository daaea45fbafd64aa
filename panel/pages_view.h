#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QPushButton;
class QWidget;

namespace engine {
class PagesController;
class TrackModel;
} // namespace engine

namespace panel {

class TrackList;

// The pages' buttons and menus: "+ Page" asks for a name, "Guess Folders"
// makes pages of the folders, and a row's page button opens its page menu.
class PagesView : public QObject {
    Q_OBJECT

public:
    // Lives as long as the list.
    PagesView(engine::PagesController& pages, const engine::TrackModel& model,
              QPushButton* add_button, QPushButton* guess_button, TrackList* list);

    void add_page_dialog();
    // The menu of a row's page button for the targets of a click on this
    // track: one checkable entry per page, checked for the clicked track,
    // then "Add to all pages" and, when a target is on a page, "Remove from
    // all pages"; or only the disabled hint while there are no pages.
    // Choosing an entry edits the pages.
    std::unique_ptr<QMenu> page_menu(const QString& track_name);
    void show_page_menu(const QString& track_name, QWidget* button);

private:
    engine::PagesController& pages_;
    const engine::TrackModel& model_;
    TrackList* list_;
};

} // namespace panel
