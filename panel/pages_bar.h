#pragma once

#include <QScrollArea>
#include <QStringList>

class QFrame;

namespace engine {
class PagesController;
class TrackModel;
} // namespace engine

namespace panel {

// Pages take their colours by position (palette::pages), so deleting one
// shifts the colours of those after it; colours are never stored.
// The colours of the page at its position modulo their count; a name that
// is no page takes the first.
int page_colour(const QStringList& pages, const QString& page);

// One page: its name and a "×" that deletes it, in the page's colours.
QFrame* make_page_chip(const QString& page, int colour);

// The pages bar: one chip per page in order, scrolling sideways when they
// do not fit. It follows the model; a chip's "×" deletes its page on the
// next turn of the event loop, after the click that destroys it is done.
class PagesBar : public QScrollArea {
    Q_OBJECT

public:
    PagesBar(engine::TrackModel& model, engine::PagesController& pages, QWidget* parent = nullptr);

    void rebuild();

private:
    engine::TrackModel& model_;
    engine::PagesController& pages_;
};

} // namespace panel
