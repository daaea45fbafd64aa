#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace panel {

// The one style sheet of the program, in the colours of panel/palette.h.
// Widgets choose their look through dynamic properties the sheet keys on:
// tone (a text's colour), role (what a widget is) and state (how it is now).
QString application_style_sheet();

// Applies the sheet again to a widget and its children, after a property
// the sheet keys on changed.
void restyle(QWidget* widget);

// Sets a property the sheet keys on, restyling only when it changed.
void set_look(QWidget* widget, const char* property, const QVariant& value);

} // namespace panel
