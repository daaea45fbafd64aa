#pragma once

#include "panel/palette.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QUrl>

class QEnterEvent;
class QEvent;
class QMouseEvent;

namespace platform {
class DesktopServices;
}

namespace app {

// A flat silhouette of `pixmap` in `color`: every pixel keeps its alpha.
// A null pixmap gives a null pixmap.
QPixmap recolor_pixmap(const QPixmap& pixmap, const QColor& color);

// The SVG at `svg_path` with its white drawn in `color`, `height` pixels
// high at the SVG's own aspect ratio. Null when the file cannot be read or
// rendered or the size comes out empty.
QPixmap make_logo_pixmap(const QString& svg_path, int height = 28,
                         const QString& color = QString::fromLatin1(panel::palette::logo_default));

// A logo that lights up under the pointer and opens a web address when
// clicked.
class ClickableLogoLabel : public QLabel {
    Q_OBJECT

public:
    // `services` must outlive the label.
    ClickableLogoLabel(const QPixmap& normal, const QPixmap& hover, const QUrl& url,
                       platform::DesktopServices& services, QWidget* parent = nullptr);

    QUrl url() const { return url_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap normal_;
    QPixmap hover_;
    QUrl url_;
    platform::DesktopServices& services_;
};

} // namespace app
