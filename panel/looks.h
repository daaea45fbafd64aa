#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

// The small pieces the main window and its panels share a look for.
namespace panel::looks {

// A thin separator line.
QFrame* line(QFrame::Shape shape);
// The teal secondary button; kind is one of the style sheet's: header,
// small, compact or tiny, or empty for the step buttons' own.
QPushButton* small_button(const QString& text, const QString& kind = {});
// A ◀ or ▶ step button, disabled until there is somewhere to step.
QPushButton* arrow_button(const QString& text, int width);
// The grey label between step buttons; it shows names, never markup.
QLabel* dim_label(const QString& text);
// A section caption in the left column.
QLabel* caption(const QString& text);

} // namespace panel::looks
