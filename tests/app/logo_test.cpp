/*
 * Checks how logo images are made, recoloured and clicked, and that the shipped artwork suits that
 * treatment. Small SVG files written to a temporary folder and pixmaps filled in memory give known
 * pixels, so size, alpha and colour can be compared with exact values. The clickable label gets a
 * desktop that records addresses instead of opening them. The last part reads the real resource
 * folder, so a changed image can fail it without any change in the code.
 */
#include "app/logo.h"

#include "platform/testing/recording_desktop_services.h"
#include "tests/support/qt_printers.h"

#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The folder comes from a macro set by the build, so the tests do not depend on the directory they
// are started in.
const QString RESOURCES = QStringLiteral(VR_TEST_RESOURCES);

// ASSERT macros need a function that returns nothing, so a failed write is reported with
// ADD_FAILURE and the path is returned all the same.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// ---- make_logo_pixmap ------------------------------------------------------

struct SvgCase {
    const char* name;
    const char* svg;    // a white shape filling the whole image
    // Height 42 times the aspect ratio, with fractions cut off: 200 by 100 gives 84, 300 by 80
    // gives 157.5 and so 157, and 90 by 70 gives 54.
    int expected_width; // at height 42
};

void PrintTo(const SvgCase& c, std::ostream* os) {
    *os << c.name;
}

class LogoPixmap : public testing::TestWithParam<SvgCase> {};

TEST_P(LogoPixmap, WhiteTakesTheColourAtTheSvgAspectRatio) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = write_file(dir, QStringLiteral("logo.svg"), GetParam().svg);

    const QPixmap pixmap = app::make_logo_pixmap(path, 42, QStringLiteral("#2a6070"));
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(GetParam().expected_width, 42));
    const QImage image = pixmap.toImage();
    // The white shape fills the image, so the pixel in the middle must have the new colour
    // whichever way white was written in the SVG.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 21), QColor("#2a6070"));
}

INSTANTIATE_TEST_SUITE_P(
    WhiteSpellings, LogoPixmap,
    testing::Values(SvgCase{"LongWhite",
                            R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
                            R"(<rect width="200" height="100" fill="#ffffff"/></svg>)",
                            84},
                    SvgCase{"ShortWhiteInStyle",
                            R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="80">)"
                            R"(<rect width="300" height="80" style="fill:#fff"/></svg>)",
                            157},
                    SvgCase{"ShortWhiteQuotedViewBoxOnly",
                            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 90 70">)"
                            R"(<rect width="90" height="70" fill="#fff"/></svg>)",
                            54}),
    [](const testing::TestParamInfo<SvgCase>& info) { return info.param.name; });

struct BadLogoCase {
    const char* name;
    // The null pointer is a case of its own: the test then writes nothing and passes a path that
    // does not exist.
    const char* svg; // nullptr: no file at all
    int height;
};

void PrintTo(const BadLogoCase& c, std::ostream* os) {
    *os << c.name;
}

class BadLogo : public testing::TestWithParam<BadLogoCase> {};

TEST_P(BadLogo, GivesANullPixmap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const BadLogoCase& c = GetParam();
    const QString path = c.svg ? write_file(dir, QStringLiteral("logo.svg"), c.svg)
                               : dir.filePath(QStringLiteral("missing.svg"));
    // A null pixmap is the one sign of failure, for an unreadable file as well as for a height of
    // zero. A picture of height zero has no usable aspect ratio, since its width would be divided
    // by zero.
    EXPECT_TRUE(app::make_logo_pixmap(path, c.height).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BadLogo,
    testing::Values(BadLogoCase{"MissingFile", nullptr, 42},
                    BadLogoCase{"ZeroHeightSvg",
                                R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="0")"
                                R"( viewBox="0 0 100 0">)"
                                R"(<rect width="100" height="10" fill="#fff"/></svg>)",
                                42},
                    BadLogoCase{"NotSvg", "this is not an image", 42},
                    BadLogoCase{
                        "ZeroHeightAsked",
                        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">)"
                        R"(<rect width="100" height="50" fill="#fff"/></svg>)",
                        0}),
    [](const testing::TestParamInfo<BadLogoCase>& info) { return info.param.name; });

// ---- recolor_pixmap --------------------------------------------------------

TEST(RecolorPixmap, KeepsEveryPixelsAlphaAndTheDevicePixelRatio) {
    QImage source(4, 1, QImage::Format_ARGB32);
    // Four alphas from solid to fully clear, each with another colour, so that a result depending
    // on the old colour would show.
    source.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    source.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    source.setPixelColor(2, 0, QColor(0, 0, 255, 40));
    source.setPixelColor(3, 0, QColor(0, 0, 0, 0));
    QPixmap pixmap = QPixmap::fromImage(source);
    // With a ratio of 2 the size stays 4 by 1, because size() counts device pixels. A copy that
    // lost the ratio would be drawn twice as large.
    pixmap.setDevicePixelRatio(2.0);

    const QPixmap result = app::recolor_pixmap(pixmap, QColor("#5EEAD4"));
    EXPECT_EQ(result.size(), pixmap.size());
    EXPECT_EQ(result.devicePixelRatio(), 2.0);
    const QImage image = result.toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor want("#5EEAD4");
    for (int x = 0; x < 4; ++x) {
        const QColor got = image.pixelColor(x, 0);
        SCOPED_TRACE(x);
        EXPECT_EQ(got.alpha(), source.pixelColor(x, 0).alpha());
        if (got.alpha() >= 128) { // lower alphas lose colour precision
            // The tolerance is for premultiplied storage: at alpha 128 a green of 234 is held as
            // 117 and comes back as 233.
            EXPECT_NEAR(got.red(), want.red(), 2);
            EXPECT_NEAR(got.green(), want.green(), 2);
            EXPECT_NEAR(got.blue(), want.blue(), 2);
        }
    }
}

// ---- ClickableLogoLabel -----------------------------------------------------

QPixmap solid(const char* color) {
    QPixmap pixmap(8, 8);
    pixmap.fill(QColor(color));
    return pixmap;
}

// Samples the middle of the 8 by 8 pixmap that the label holds at this moment, which tells the two
// images apart by colour.
QColor shown(const QLabel& label) {
    return label.pixmap().toImage().pixelColor(4, 4);
}

TEST(ClickableLogoLabel, ShowsTheHoverImageOnlyWhileThePointerIsOver) {
    platform::RecordingDesktopServices desktop;
    app::ClickableLogoLabel label(solid("#2a6070"), solid("#5ab8cc"),
                                  QUrl(QStringLiteral("https://corvella.example/")), desktop);
    EXPECT_EQ(shown(label), QColor("#2a6070"));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);

    // The events are sent straight to the label and handled before sendEvent() returns, so no real
    // pointer and no waiting is needed.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_EQ(shown(label), QColor("#5ab8cc"));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&label, &leave);
    EXPECT_EQ(shown(label), QColor("#2a6070"));
    // Moving over the logo and away again must not open anything.
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(ClickableLogoLabel, LeftPressOpensTheAddress) {
    platform::RecordingDesktopServices desktop;
    const QUrl url(QStringLiteral("https://corvella.example/"));
    app::ClickableLogoLabel label(solid("#2a6070"), solid("#5ab8cc"), url, desktop);

    // The right button comes first, while the list is still empty, so an address opened by it
    // cannot be mistaken for the one from the left press.
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_TRUE(desktop.opened.isEmpty());
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(desktop.opened, QList<QUrl>{url});
}

// ---- the shipped artwork ----------------------------------------------------

struct ArtCase {
    const char* path;
    // Width and height alike, so an image with a fixed size has to be square.
    int exact_size; // 0: any size
};

void PrintTo(const ArtCase& c, std::ostream* os) {
    *os << c.path;
}

class ShippedImage : public testing::TestWithParam<ArtCase> {};

// Icons are recoloured by alpha, so each needs both clear and solid pixels.
TEST_P(ShippedImage, LoadsWithTransparentAndSolidPixels) {
    const QImage image(RESOURCES + QLatin1Char('/') + QLatin1String(GetParam().path));
    ASSERT_FALSE(image.isNull()) << GetParam().path;
    if (GetParam().exact_size) {
        EXPECT_EQ(image.size(), QSize(GetParam().exact_size, GetParam().exact_size));
    }
    // A fixed 32-bit format lets pixel() and qAlpha() read the alpha in the same way whatever
    // format the file was stored in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    bool clear = false, solid_pixel = false;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(argb.pixel(x, y));
            // Both flags stay set once a matching pixel is found; partly transparent pixels at the
            // edges count for neither.
            clear = clear || alpha == 0;
            solid_pixel = solid_pixel || alpha == 255;
        }
    EXPECT_TRUE(clear);
    EXPECT_TRUE(solid_pixel);
}

INSTANTIATE_TEST_SUITE_P(Resources, ShippedImage,
                         testing::Values(ArtCase{"veilo_logo.png", 0}, ArtCase{"Icons/hide.png", 0},
                                         ArtCase{"Icons/restore.png", 0},
                                         ArtCase{"Icons/veilo_tray.png", 44}),
                         [](const testing::TestParamInfo<ArtCase>& info) {
                             // gtest refuses slashes and dots in a test name, so
                             // "Icons/veilo_tray.png" becomes "veilotray". Two files with the same
                             // base name in different folders would clash.
                             QString name =
                                 QFileInfo(QString::fromLatin1(info.param.path)).completeBaseName();
                             return name.remove(QLatin1Char('_')).toStdString();
                         });

TEST(ShippedMakerLogo, RendersInTheRequestedColourAtItsOwnAspectRatio) {
    const QPixmap logo = app::make_logo_pixmap(RESOURCES + QStringLiteral("/qvlLogo.svg"), 42,
                                               QStringLiteral("#5ab8cc"));
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.height(), 42);
    // Wider than 84 pixels at height 42.
    EXPECT_GT(logo.width(), 2 * 42) << "a mark plus a wordmark is wide";
    const QImage image = logo.toImage().convertToFormat(QImage::Format_ARGB32);
    int in_colour = 0, white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only solid pixels are compared exactly, because smoothed edges may differ a little
            // in colour.
            if (qAlpha(pixel) == 255 && QColor(pixel) == QColor("#5ab8cc"))
                ++in_colour;
            // Here faint pixels count as well, so a white edge left around a shape is found. The
            // requested colour has a red of 90 and stays far from the limit of 250.
            if (qAlpha(pixel) > 0 && qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250)
                ++white;
        }
    // Without this check a blank picture would pass, as it has no white either.
    EXPECT_GT(in_colour, 0);
    EXPECT_EQ(white, 0) << "every white of the logo is recoloured";
}

} // namespace
