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
class IconButton : public QFrame {
    Q_OBJECT

public:
    static constexpr int _ICON_COL = 80;
    static constexpr int _TEXT_COL = 120;

    IconButton(const QString& text, const QString& icon_path, int icon_size, const QString& bg,
               const QString& text_color, const QString& disabled_bg,
               const QString& disabled_text_color,
               const QString& icon_color = QStringLiteral("#5EEAD4"),
               const QString& disabled_icon_color = QStringLiteral("#9CC5CC"),
               QWidget* parent = nullptr);

    void setEnabled(bool enabled);
    void setText(const QString& text);
    QString text() const;

    QLabel* icon_label() const { return icon_label_; }
    QLabel* text_label() const { return text_label_; }

    void apply_style();

signals:
    void clicked();

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString bg_;
    QString text_color_;
    QString disabled_bg_;
    QString disabled_text_color_;
    QPixmap normal_pixmap_;
    QPixmap disabled_pixmap_;
    QLabel* icon_label_;
    QLabel* text_label_;
};

} // namespace app
