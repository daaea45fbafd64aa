// The window's parts need a QApplication; they run offscreen, with the
// program's look.
#include "app/startup.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Same pixels on every machine, and never a window on the desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    app::configure_application(app);
    return RUN_ALL_TESTS();
}
