// Widget tests need a QApplication; they run offscreen and on a private
// session bus.

#include "private_session_bus.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

namespace widgets_test {
namespace {
const PrivateSessionBus* the_bus = nullptr;
}

const PrivateSessionBus& session_bus() {
    return *the_bus;
}

} // namespace widgets_test

int main(int argc, char** argv) {
    // Same pixels on every machine, and never a window on the desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    testing::InitGoogleTest(&argc, argv);

    // The bus must be in place before anything opens the session bus; the
    // test listing done at build time needs none.
    widgets_test::PrivateSessionBus bus;
    if (!GTEST_FLAG_GET(list_tests) && !bus.start())
        qWarning("D-Bus tests will be skipped: %s", qPrintable(bus.error()));
    widgets_test::the_bus = &bus;

    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    return RUN_ALL_TESTS();
}
