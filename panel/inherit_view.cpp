/*
 * Ties a button to the preferences controller: the tooltip is read again on
 * inherit_source_changed, and a click builds a menu and runs it. The first entry goes straight to
 * the controller, while the second passes through a file dialog and warns when the file yielded no
 * settings. Entry text and enabled state are asked of the controller at each opening, so no copy
 * of them is kept here.
 */
#include "panel/inherit_view.h"

#include "engine/prefs_controller.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

namespace panel {

InheritView::InheritView(engine::PrefsController& prefs, QPushButton* button)
    : QObject(button), prefs_(prefs), button_(button) {
    setObjectName(QStringLiteral("inherit_view"));
    // The signal covers later changes only, so the first tooltip is set by hand.
    update_tooltip();
    connect(&prefs_, &engine::PrefsController::inherit_source_changed, this,
            &InheritView::update_tooltip);
    connect(button_, &QPushButton::clicked, this, &InheritView::show_menu);
}

void InheritView::update_tooltip() {
    // It names a session: shown as it is, never guessed to be rich text.
    button_->setToolTip(Qt::convertFromPlainText(prefs_.inherit_tooltip()));
}

std::unique_ptr<QMenu> InheritView::menu() {
    auto menu = std::make_unique<QMenu>(button_->window());
    QAction* last = menu->addAction(prefs_.inherit_previous_entry());
    last->setEnabled(prefs_.can_inherit_from_previous());
    connect(last, &QAction::triggered, &prefs_,
            &engine::PrefsController::inherit_prefs_from_previous);
    QAction* from_file = menu->addAction(QStringLiteral("📂  From PTX file..."));
    connect(from_file, &QAction::triggered, this, &InheritView::inherit_from_file);
    return menu;
}

// The temporary pointer lives to the end of the statement, so the menu outlasts exec and is
// deleted once it closes.
void InheritView::show_menu() {
    menu()->exec(button_->mapToGlobal(button_->rect().bottomLeft()));
}

void InheritView::inherit_from_file() {
    const QString path = QFileDialog::getOpenFileName(
        button_->window(), QStringLiteral("Select Pro Tools Session"), QString(),
        QStringLiteral("Pro Tools Sessions (*.ptx *.pts);;All Files (*)"));
    // A cancelled dialog gives an empty path, which is no reason for a warning.
    if (path.isEmpty())
        return;
    if (prefs_.inherit_prefs_from_file(path))
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("No Settings Found"),
                    QStringLiteral("There are no custom settings saved for\n'%1'")
                        .arg(engine::PrefsController::session_key(path)),
                    QMessageBox::Ok, button_->window());
    // The session's name is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace panel
