#pragma once

#include <QString>

namespace panel {

// "{n} track{s} selected" for the selection bar.
QString selection_bar_text(int n);

} // namespace panel
