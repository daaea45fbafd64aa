#pragma once

#include <QScrollArea>
#include <QStringList>

#include <array>

class QFrame;
class QHBoxLayout;

namespace engine {
class PagesController;
class TrackModel;
} // namespace engine

namespace panel {

struct PageColors {
    QString background;
    QString text;
};

// Pages take their colours by position, so deleting one shifts the colours
// of those after it; colours are never stored.
extern const std::array<PageColors, 7> PAGE_COLORS;

// The pair of the page at its position modulo 7; a name that is no page
// takes the first.
PageColors page_color(const QStringList& pages, const QString& page);

// One page: its name and a "×" that deletes it.
QFrame* make_page_chip(const QString& page, const PageColors& colors);

// The pages bar: one chip per page in order, scrolling sideways when they
// do not fit. It follows the model; a chip's "×" deletes its page on the
// next turn of the event loop, after the click that destroys it is done.
class PagesBar : public QScrollArea {
    Q_OBJECT

public:
    PagesBar(engine::TrackModel& model, engine::PagesController& pages, QWidget* parent = nullptr);

    void rebuild();
    // The chips, in page order.
    QList<QFrame*> chips() const;

private:
    engine::TrackModel& model_;
    engine::PagesController& pages_;
    QWidget* inner_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
};

} // namespace panel
