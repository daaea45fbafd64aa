// The freedesktop services need a QApplication; they run offscreen and on a
// private session bus.

#include "private_session_bus.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace dbus_test {
namespace {
const PrivateSessionBus* the_bus = nullptr;
}

const PrivateSessionBus& session_bus() {
    return *the_bus;
}

} // namespace dbus_test

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);

    // The bus must be in place before anything opens the session bus; the
    // test listing done at build time needs none.
    dbus_test::PrivateSessionBus bus;
    if (!GTEST_FLAG_GET(list_tests) && !bus.start())
        qWarning("D-Bus tests will fail: %s", qPrintable(bus.error()));
    dbus_test::the_bus = &bus;

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
