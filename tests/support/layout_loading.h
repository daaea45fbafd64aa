#pragma once

// Loads a layout file into the transfer dialog as its Load button does, and
// waits for the dialog's answer.
#include "panel/wc_transfer_dialog.h"

#include <QEventLoop>
#include <QTimer>

namespace testsupport {

// Whether the file was read; false too when no answer came within a while.
inline bool load_layout(panel::WCTransferDialog& dialog, const QString& path) {
    QEventLoop loop;
    bool read = false;
    QObject::connect(&dialog, &panel::WCTransferDialog::layout_loaded, &loop, [&](bool ok) {
        read = ok;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    dialog.load_file_from(path);
    loop.exec();
    return read;
}

} // namespace testsupport
