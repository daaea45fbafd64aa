#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QEvent;
class QLabel;
class QMouseEvent;

namespace app {

// The large action button of the main window: a recoloured icon beside a
// text, in fixed columns so that several buttons line up under each other.
// Its state is off while it is disabled; its labels are named icon_label and
// icon_button_text.
class IconButton : public QFrame {
    Q_OBJECT

public:
    static constexpr int _ICON_COL = 80;
    static constexpr int _TEXT_COL = 120;

    IconButton(const QString& text, const QString& icon_path, int icon_size,
               QWidget* parent = nullptr);

    void setEnabled(bool enabled);
    void setText(const QString& text);
    QString text() const;

signals:
    void clicked();

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void apply_style();

    QPixmap normal_pixmap_;
    QPixmap disabled_pixmap_;
    QLabel* icon_label_;
    QLabel* text_label_;
};

} // namespace app
