/*
 * Routes the page buttons and a track row's page menu to the pages controller. A menu is built
 * from the model at each opening, and its entries hold copies of the targets worked out then, so a
 * choice acts on those tracks even if the selection changes meanwhile.
 */
#include "panel/pages_view.h"

#include "engine/pages_controller.h"
#include "engine/track_model.h"
#include "panel/track_list.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace panel {

PagesView::PagesView(engine::PagesController& pages, const engine::TrackModel& model,
                     QPushButton* add_button, QPushButton* guess_button, TrackList* list)
    : QObject(list), pages_(pages), model_(model), list_(list) {
    setObjectName(QStringLiteral("pages_view"));
    connect(add_button, &QPushButton::clicked, this, &PagesView::add_page_dialog);
    connect(guess_button, &QPushButton::clicked, &pages_,
            &engine::PagesController::guess_pages_from_folders);
    connect(list_, &TrackList::page_menu_requested, this, &PagesView::show_page_menu);
}

void PagesView::add_page_dialog() {
    bool ok = false;
    const QString name =
        QInputDialog::getText(list_->window(), QStringLiteral("Add Page"),
                              QStringLiteral("Page name:"), QLineEdit::Normal, QString(), &ok);
    // ok tells a confirmed dialog from a cancelled one; an empty name confirmed with OK is still
    // passed on.
    if (ok)
        pages_.add_page(name);
}

std::unique_ptr<QMenu> PagesView::page_menu(const QString& track_name) {
    auto menu = std::make_unique<QMenu>(list_->window());
    const QStringList page_names = model_.pages();
    if (page_names.isEmpty()) {
        menu->addAction(QStringLiteral("No pages — use '+ Page' to create one"))->setEnabled(false);
        return menu;
    }
    // A local reference lets the lambdas capture the controller itself, which is also their
    // receiver, and not this view.
    engine::PagesController& pages = pages_;
    const QStringList targets = pages.menu_targets(track_name);
    // A track without an entry yields an empty set, which leaves its pages unchecked.
    const QSet<QString> on = model_.track_pages().value(track_name);
    for (const QString& page : page_names) {
        QAction* entry = menu->addAction(page);
        entry->setCheckable(true);
        // The tick speaks for the clicked track alone, while the choice goes to all targets;
        // toggle_page is not told the tick, so it has to settle a mixed group itself.
        entry->setChecked(on.contains(page));
        connect(entry, &QAction::triggered, &pages,
                [&pages, targets, page] { pages.toggle_page(targets, page); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Add to all pages")), &QAction::triggered, &pages,
            [&pages, targets] { pages.add_to_all_pages(targets); });
    if (pages.any_on_a_page(targets))
        connect(menu->addAction(QStringLiteral("Remove from all pages")), &QAction::triggered,
                &pages, [&pages, targets] { pages.remove_from_all_pages(targets); });
    return menu;
}

void PagesView::show_page_menu(const QString& track_name, QWidget* button) {
    // The temporary holds the menu until exec returns, so it is deleted even when nothing was
    // chosen.
    page_menu(track_name)->exec(button->mapToGlobal(button->rect().bottomLeft()));
}

} // namespace panel
