#include <QGuiApplication>

#include <gtest/gtest.h>

// Qt scales by two, as for a screen of 192 dpi, before it starts: the
// stand-in started from here inherits it.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
