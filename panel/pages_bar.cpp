/*
 * Shows the model's pages as a row of chips in a sideways scroll area. rebuild runs from the
 * constructor and on pages_changed, and replaces the whole inner widget rather than patching it. A
 * chip's delete click goes to the pages controller, and the row is redrawn when the model reports
 * the change.
 */
#include "panel/pages_bar.h"

#include "engine/pages_controller.h"
#include "engine/track_model.h"
#include "panel/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace panel {

int page_colour(const QStringList& pages, const QString& page) {
    const qsizetype index = pages.indexOf(page);
    // With 7 colours the page at index 9 takes 9 % 7 = 2. An unknown name has index -1, which the
    // modulo would keep negative, so it is caught first.
    return index < 0 ? 0 : static_cast<int>(index % qsizetype(palette::pages.size()));
}

QFrame* make_page_chip(const QString& page, int colour) {
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("page_chip"));
    chip->setProperty("colour", colour);
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(2);
    auto* name = new QLabel(page);
    name->setObjectName(QStringLiteral("page_chip_name"));
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    auto* remove = new QPushButton(QStringLiteral("×"));
    remove->setObjectName(QStringLiteral("page_chip_delete"));
    remove->setFixedSize(16, 16);
    layout->addWidget(remove);
    return chip;
}

PagesBar::PagesBar(engine::TrackModel& model, engine::PagesController& pages, QWidget* parent)
    : QScrollArea(parent), model_(model), pages_(pages) {
    setFixedHeight(36);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setObjectName(QStringLiteral("pages_bar"));
    connect(&model_, &engine::TrackModel::pages_changed, this, &PagesBar::rebuild);
    rebuild();
}

void PagesBar::rebuild() {
    auto* inner = new QWidget;
    inner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(inner);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 2, 4, 2);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QStringList pages = model_.pages();
    for (const QString& page : pages) {
        QFrame* chip = make_page_chip(page, page_colour(pages, page));
        auto* remove = chip->findChild<QPushButton*>(QStringLiteral("page_chip_delete"));
        // The timer has no context object and may fire after the bar is gone, hence the guarded
        // pointer; page is captured by value because the loop variable is gone by then.
        QPointer<PagesBar> bar(this);
        connect(remove, &QPushButton::clicked, this, [bar, page] {
            // The chip goes with the page: not while its own click runs.
            QTimer::singleShot(0, [bar, page] {
                if (bar)
                    bar->pages_.delete_page(page);
            });
        });
        layout->addWidget(chip);
    }
    // setWidget disposes of the previous inner widget.
    setWidget(inner);
    // Activated first, so that the size hint counts the new chips. The area resizes its widget to
    // the viewport, and the minimum width makes it scroll instead of squeezing the chips.
    layout->activate();
    inner->setMinimumWidth(layout->sizeHint().width());
}

} // namespace panel
