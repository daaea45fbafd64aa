#include "app/icon_button.h"

#include "app/logo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace app {

IconButton::IconButton(const QString& text, const QString& icon_path, int icon_size,
                       const QString& bg, const QString& text_color, const QString& disabled_bg,
                       const QString& disabled_text_color, const QString& icon_color,
                       const QString& disabled_icon_color, QWidget* parent)
    : QFrame(parent), bg_(bg), text_color_(text_color), disabled_bg_(disabled_bg),
      disabled_text_color_(disabled_text_color), icon_label_(new QLabel(this)),
      text_label_(new QLabel(text, this)) {
    setMinimumHeight(icon_size + 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground, true);

    // A missing icon file leaves both images empty.
    QPixmap icon(icon_path);
    if (!icon.isNull())
        icon = icon.scaled(icon_size, icon_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    normal_pixmap_ = recolor_pixmap(icon, QColor(icon_color));
    disabled_pixmap_ = recolor_pixmap(normal_pixmap_, QColor(disabled_icon_color));

    icon_label_->setFixedWidth(_ICON_COL);
    icon_label_->setAlignment(Qt::AlignCenter);
    text_label_->setFixedWidth(_TEXT_COL);
    text_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QHBoxLayout;
    inner->setContentsMargins(0, 8, 0, 8);
    inner->setSpacing(14);
    inner->addWidget(icon_label_);
    inner->addWidget(text_label_);
    outer->addStretch();
    outer->addLayout(inner);
    outer->addStretch();

    apply_style();
    // Qt keeps using a cached style sheet of a widget that was never
    // polished; polishing now lets a later enable or disable take effect
    // even before the button is first shown.
    ensurePolished();
}

void IconButton::apply_style() {
    const bool enabled = isEnabled();
    // The type selector keeps the frame's background off the two labels.
    setStyleSheet(QStringLiteral("app--IconButton { background-color: %1; border-radius: 6px; }")
                      .arg(enabled ? bg_ : disabled_bg_));
    text_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; background: transparent;")
            .arg(enabled ? text_color_ : disabled_text_color_));
    icon_label_->setStyleSheet(QStringLiteral("background: transparent;"));
    icon_label_->setPixmap(enabled ? normal_pixmap_ : disabled_pixmap_);
}

void IconButton::setEnabled(bool enabled) {
    // The look follows in changeEvent, also when a parent is disabled.
    QFrame::setEnabled(enabled);
}

void IconButton::setText(const QString& text) {
    text_label_->setText(text);
}

QString IconButton::text() const {
    return text_label_->text();
}

void IconButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        apply_style();
    }
    QFrame::changeEvent(event);
}

void IconButton::mousePressEvent(QMouseEvent* event) {
    // Acts on press, not release, like the rest of the window's big buttons.
    if (event->button() == Qt::LeftButton && isEnabled())
        emit clicked();
    QFrame::mousePressEvent(event);
}

} // namespace app
