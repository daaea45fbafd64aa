/*
 * Produces images in a chosen colour and shows a pair of them as a clickable link. recolor_pixmap
 * repaints finished pixels, while make_logo_pixmap changes colours in the SVG text before drawing
 * it; both return a null pixmap for input they cannot use. The label swaps its two images as the
 * mouse enters and leaves, and opens its address on a left press.
 */
#include "app/logo.h"

#include "platform/desktop_services.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace app {

QPixmap recolor_pixmap(const QPixmap& pixmap, const QColor& color) {
    if (pixmap.isNull())
        return {};
    QPixmap result(pixmap.size());
    // Must match the source before painting: at ratio 2, a 160-pixel image is drawn 80 units wide,
    // which fills the result exactly.
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, pixmap);
    // From here on, painting replaces the colour but keeps the existing transparency, so soft
    // edges survive: a pixel with alpha 128 keeps it under an opaque colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

QPixmap make_logo_pixmap(const QString& svg_path, int height, const QString& color) {
    QFile file(svg_path);
    if (height <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    QString svg = QString::fromUtf8(file.readAll());
    // Quoted "#ffffff" first, so that the short form cannot cut into it.
    const QString quoted = QStringLiteral("\"%1\"");
    svg.replace(quoted.arg(QStringLiteral("#ffffff")), quoted.arg(color));
    // Both replacements are case-sensitive, so "#FFF" in the drawing keeps its colour.
    svg.replace(QStringLiteral("#fff"), color);

    QSvgRenderer renderer(svg.toUtf8());
    const QSize size = renderer.defaultSize();
    if (!renderer.isValid() || size.width() <= 0 || size.height() <= 0)
        return {};
    // The product is computed in 64 bits so it cannot overflow. A 300 x 100 drawing at height 40
    // gives 120, while a 1 x 100 one rounds down to 0 and is rejected below.
    const int width = static_cast<int>(qint64(height) * size.width() / size.height());
    if (width <= 0)
        return {};
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

ClickableLogoLabel::ClickableLogoLabel(const QPixmap& normal, const QPixmap& hover, const QUrl& url,
                                       platform::DesktopServices& services, QWidget* parent)
    : QLabel(parent), normal_(normal), hover_(hover), url_(url), services_(services) {
    setPixmap(normal_);
    setCursor(Qt::PointingHandCursor);
}

// The hover image should have the size of the normal one, since a new pixmap changes the label's
// size hint and can shift the layout.
void ClickableLogoLabel::enterEvent(QEnterEvent* event) {
    setPixmap(hover_);
    QLabel::enterEvent(event);
}

void ClickableLogoLabel::leaveEvent(QEvent* event) {
    setPixmap(normal_);
    QLabel::leaveEvent(event);
}

void ClickableLogoLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        services_.open_url(url_);
    QLabel::mousePressEvent(event);
}

} // namespace app
