#include "panel/pages_bar.h"

#include "engine/pages_controller.h"
#include "engine/track_model.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace panel {

const std::array<PageColors, 7> PAGE_COLORS{{
    {QStringLiteral("#1a4a72"), QStringLiteral("#7fc8ef")},
    {QStringLiteral("#5c1a80"), QStringLiteral("#d0a0f0")},
    {QStringLiteral("#1a5c3a"), QStringLiteral("#70d89a")},
    {QStringLiteral("#7d5a00"), QStringLiteral("#f8d870")},
    {QStringLiteral("#922b21"), QStringLiteral("#f5a090")},
    {QStringLiteral("#0b5345"), QStringLiteral("#60c8b8")},
    {QStringLiteral("#2c3e50"), QStringLiteral("#a0b8c8")},
}};

PageColors page_color(const QStringList& pages, const QString& page) {
    const qsizetype index = pages.indexOf(page);
    return PAGE_COLORS[index < 0 ? 0 : static_cast<std::size_t>(index) % PAGE_COLORS.size()];
}

QFrame* make_page_chip(const QString& page, const PageColors& colors) {
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("page_chip"));
    chip->setStyleSheet(QStringLiteral("QFrame#page_chip { background-color: %1; "
                                       "border-radius: 10px; }")
                            .arg(colors.background));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(2);
    auto* name = new QLabel(page);
    name->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; background: transparent; border: none;")
            .arg(colors.text));
    layout->addWidget(name);
    auto* remove = new QPushButton(QStringLiteral("×"));
    remove->setObjectName(QStringLiteral("page_chip_delete"));
    remove->setFixedSize(16, 16);
    remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                         "border: none; font-size: 13px; padding: 0px; }")
                              .arg(colors.text));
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
    setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:horizontal { height: 6px; background: #102428; border-radius: 3px; }"
        "QScrollBar::handle:horizontal { background: #2a4f58; border-radius: 3px; "
        "min-width: 20px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"));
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
        QFrame* chip = make_page_chip(page, page_color(pages, page));
        auto* remove = chip->findChild<QPushButton*>(QStringLiteral("page_chip_delete"));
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
    inner_ = inner;
    layout_ = layout;
    layout->activate();
    inner->setMinimumWidth(layout->sizeHint().width());
}

QList<QFrame*> PagesBar::chips() const {
    QList<QFrame*> out;
    for (int i = 0; i < layout_->count(); ++i)
        if (auto* chip = qobject_cast<QFrame*>(layout_->itemAt(i)->widget()))
            out.append(chip);
    return out;
}

} // namespace panel
