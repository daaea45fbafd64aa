/*
 * Turns a plain frame into a push button with an icon and a text. The constructor colours the icon
 * twice, for the enabled and the disabled state, and later state changes only swap the two images.
 * Each change of the enabled state arrives in changeEvent, which sets the cursor and calls
 * apply_style, while a left press emits clicked.
 */
#include "app/icon_button.h"

#include "app/logo.h"
#include "panel/palette.h"
#include "panel/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace app {

IconButton::IconButton(const QString& text, const QString& icon_path, int icon_size,
                       QWidget* parent)
    : QFrame(parent), icon_label_(new QLabel(this)), text_label_(new QLabel(text, this)) {
    icon_label_->setObjectName(QStringLiteral("icon_label"));
    text_label_->setObjectName(QStringLiteral("icon_button_text"));
    // The inner layout's margins take 8 + 8 = 16 of the extra 20 pixels, so an icon size of 48
    // gives a minimum height of 68 with 4 to spare.
    setMinimumHeight(icon_size + 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground, true);

    // A missing icon file leaves both images empty.
    QPixmap icon(icon_path);
    if (!icon.isNull())
        icon = icon.scaled(icon_size, icon_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    normal_pixmap_ = recolor_pixmap(icon, QColor(panel::palette::action_icon));
    // Recolouring keeps only the transparency of its input, so the already coloured image serves
    // as well as the original icon.
    disabled_pixmap_ = recolor_pixmap(normal_pixmap_, QColor(panel::palette::action_off_icon));

    // The columns and the gap always take 80 + 14 + 120 = 214 pixels whatever the text is, so
    // buttons of equal width line up.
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

    // Comes last because it needs both labels and both images.
    apply_style();
}

// isEnabled() also reports false while a parent is disabled, so the look matches what the user can
// really do.
void IconButton::apply_style() {
    const bool enabled = isEnabled();
    const QString state = enabled ? QStringLiteral("on") : QStringLiteral("off");
    panel::set_look(this, "state", state);
    panel::set_look(text_label_, "state", state);
    icon_label_->setPixmap(enabled ? normal_pixmap_ : disabled_pixmap_);
}

// QWidget::setEnabled is not virtual, so a call through a base pointer bypasses this method. The
// look stays right because changeEvent handles both routes.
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
    // Runs after the slots connected to clicked, so a directly connected slot must not delete this
    // button.
    QFrame::mousePressEvent(event);
}

} // namespace app
