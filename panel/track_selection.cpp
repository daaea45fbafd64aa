/*
 * Words the count for the selection bar: 1 track, but 2 tracks.
 */
#include "panel/track_selection.h"

namespace panel {

QString selection_bar_text(int n) {
    return QStringLiteral("%1 track%2 selected")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace panel
