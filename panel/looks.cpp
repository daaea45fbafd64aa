/*
 * Makes widgets without a parent, whose looks come from the properties role, kind and tone that
 * the application style sheet selects on. The caller must put each one in a layout or give it a
 * parent, which then owns it.
 */
#include "panel/looks.h"

#include <QLabel>
#include <QPushButton>

namespace panel::looks {

QFrame* line(QFrame::Shape shape) {
    auto* frame = new QFrame;
    frame->setFrameShape(shape);
    return frame;
}

QPushButton* small_button(const QString& text, const QString& kind) {
    auto* button = new QPushButton(text);
    button->setProperty("role", QStringLiteral("tool"));
    // Left unset, only the sheet's plain tool rule applies: 13px text and no padding.
    if (!kind.isEmpty())
        button->setProperty("kind", kind);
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
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("role", QStringLiteral("note"));
    label->setProperty("tone", QStringLiteral("idle"));
    // Taking the spare width leaves the fixed-size arrows beside it in place when the text changes
    // length.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setProperty("role", QStringLiteral("caption"));
    return label;
}

} // namespace panel::looks
