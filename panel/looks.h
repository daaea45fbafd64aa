#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

// The small pieces the main window and its panels share a look for.
namespace panel::looks {

// A thin separator line.
QFrame* line(QFrame::Shape shape);
// The teal secondary button.
QPushButton* small_button(const QString& text, const QString& padding = QStringLiteral("0px"),
                          int font_px = 13, int radius = 4);
// A ◀ or ▶ step button, disabled until there is somewhere to step.
QPushButton* arrow_button(const QString& text, int width);
// The grey label between step buttons.
QLabel* dim_label(const QString& text);
// A section caption in the left column.
QLabel* caption(const QString& text);

} // namespace panel::looks
