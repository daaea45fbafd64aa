#pragma once

// What a tooltip shows the user: Qt renders it as rich text when it guesses
// so, else as it is.
#include <QString>
#include <QTextDocument>

namespace testsupport {

inline QString shown_tooltip(const QString& tooltip) {
    if (!Qt::mightBeRichText(tooltip))
        return tooltip;
    QTextDocument rendered;
    rendered.setHtml(tooltip);
    return rendered.toPlainText();
}

} // namespace testsupport
