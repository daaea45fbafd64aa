// Writes the program's icon at the sizes of the hicolor icon theme:
//   vr-icon-sizes SOURCE OUT_DIR NAME SIZE...
// makes OUT_DIR/{SIZE}x{SIZE}/apps/NAME.png for each SIZE.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

// Returns 2 for a wrong command line and 1 when the source or an output cannot be used. Sizes are
// checked one at a time as the loop reaches them, so with the sizes 16, 32 and x the first two
// icons are already written when it returns 2.
int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: vr-icon-sizes SOURCE OUT_DIR NAME SIZE...\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "vr-icon-sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    // The theme's icons are square.
    if (source.width() != source.height()) {
        std::fprintf(stderr, "vr-icon-sizes: %s is not square\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool number = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&number);
        if (!number || size <= 0) {
            std::fprintf(stderr, "vr-icon-sizes: not a size: %s\n", argv[i]);
            return 2;
        }
        // Both markers take the same argument: 48 gives 48x48/apps.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        // Only the width is given; the height follows from the proportions, and equals it because
        // the source is square.
        const QImage icon = source.scaledToWidth(size, Qt::SmoothTransformation);
        if (!out.mkpath(folder) || !icon.save(out.filePath(folder + u'/' + name + ".png"))) {
            std::fprintf(stderr, "vr-icon-sizes: cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}
