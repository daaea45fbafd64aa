// A program holding a data folder, in a process of its own for the test
// that kills it. Says HELD once it holds the folder.
#include "app/single_instance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    app::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.claim())
        return 1;
    std::fputs("HELD\n", stdout);
    std::fflush(stdout);
    return application.exec();
}
