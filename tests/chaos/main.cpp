/*
 * Runs the tests inside one QCoreApplication, with gRPC logging errors only.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("GRPC_VERBOSITY", "ERROR");
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
