#include "panel/looks.h"

#include <QLabel>
#include <QPushButton>

namespace panel::looks {

QFrame* line(QFrame::Shape shape) {
    auto* frame = new QFrame;
    frame->setFrameShape(shape);
    frame->setStyleSheet(QStringLiteral("color: #2a4f58;"));
    return frame;
}

QPushButton* small_button(const QString& text, const QString& padding, int font_px, int radius) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: #1e4550; color: #8ab8be; "
                                         "border-radius: %1px; padding: %2; font-size: %3px; }")
                              .arg(radius)
                              .arg(padding)
                              .arg(font_px));
    return button;
}

QPushButton* arrow_button(const QString& text, int width) {
    auto* button = small_button(text);
    button->setFixedSize(width, 28);
    button->setEnabled(false);
    return button;
}

QLabel* dim_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #555555; font-size: 11px;"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #4a7a80; font-size: 11px;"));
    return label;
}

} // namespace panel::looks
