// Desktop tests: a real X server (Xvfb, see vr_add_xvfb_test), no window
// manager, so windows sit exactly where they are put.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("GRPC_VERBOSITY", "ERROR");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
