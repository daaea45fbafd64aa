/*
 * Runs the linked tests under one QApplication, with the offscreen platform and test-mode standard
 * paths set before it is constructed.
 */
#include "app/startup.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GRPC_VERBOSITY", "ERROR");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    app::configure_application(application);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
