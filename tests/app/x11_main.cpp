#include <QApplication>

#include <gtest/gtest.h>

// Runs on a real X server (Xvfb in ctest), so the xcb platform plugin.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
