// Widget tests need a QApplication; they run offscreen.

#include "panel/style.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Same pixels on every machine, and never a window on the desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The program's look: Fusion under its one style sheet.
    QApplication::setStyle(QStringLiteral("Fusion"));
    app.setStyleSheet(panel::application_style_sheet());
    return RUN_ALL_TESTS();
}
