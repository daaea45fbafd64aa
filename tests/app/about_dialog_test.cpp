/*
 * Checks the about box through its widget tree: the texts and button it shows, the component list,
 * the logo and closing. Child widgets are found by type or object name, so the tests do not depend
 * on the layout. The component list is tested as plain HTML text, without a dialog. Widgets need a
 * QApplication to exist before a dialog is built.
 */
#include "app/about_dialog.h"

#include <QDate>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

using app::AboutDialog;

// findChildren searches all levels below the dialog. Callers then look for whole entries, so a
// label must hold exactly the expected text.
QStringList label_texts(const QWidget& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(AboutDialogTest, ShowsNameVersionAndNotices) {
    const AboutDialog dialog(QStringLiteral("/nonexistent/veilo_logo.png"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Veilo Rendavo"));
    EXPECT_TRUE(dialog.isModal());

    const QStringList texts = label_texts(dialog);
    EXPECT_TRUE(texts.contains(QStringLiteral("Veilo Rendavo")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Version 1.0.0")));
    EXPECT_TRUE(texts.contains(QStringLiteral("AVID PRO TOOLS SCRIPTING (PTSL)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("OPEN SOURCE COMPONENTS")));
    // The year comes from the clock, as a fixed one would fail after the next New Year. On failure
    // all label texts are printed.
    EXPECT_TRUE(texts.contains(
        QStringLiteral("© %1 Corvella. All rights reserved.").arg(QDate::currentDate().year())))
        << texts.join(u'|').toStdString();

    // The count is asserted first because first() must not be called on an empty list.
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("Close"));
    EXPECT_EQ(buttons.first()->property("role").toString(), QStringLiteral("primary"));
}

TEST(AboutDialogTest, ListsEveryLinkedLibraryWithItsLicence) {
    const QString html = app::open_source_components_html();
    const QList<std::pair<const char*, const char*>> components = {
        {"Qt 6", "LGPL-3.0"},
        {"gRPC", "Apache-2.0"},
        {"Protocol Buffers", "BSD-3-Clause"},
        {"Abseil", "Apache-2.0"},
        {"nlohmann/json", "MIT"},
        {"zlib", "zlib License"},
        {"libzip", "BSD-3-Clause"},
        {"cpp-httplib", "MIT"},
        {"OpenSSL", "Apache-2.0"},
        {"XCB", "MIT"},
    };
    // Ten components must give ten pieces, so the break stands between lines only: one after the
    // last would add an empty eleventh. An added library needs its entry in the table above.
    const QStringList lines = html.split(QStringLiteral("<br>"));
    ASSERT_EQ(lines.size(), components.size()) << html.toStdString();
    for (const auto& [name, licence] : components) {
        SCOPED_TRACE(name);
        // The closing bracket before the name and the end tag after it make the whole link text
        // match, not a part of a longer name.
        const QString link_end = QStringLiteral(">%1</a>").arg(QString::fromUtf8(name));
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const QString& l) { return l.contains(link_end); });
        ASSERT_NE(line, lines.end());
        EXPECT_TRUE(line->startsWith(QStringLiteral("<a href=\"https://")));
        EXPECT_TRUE(line->contains(QStringLiteral("</a> — ")));
        EXPECT_TRUE(line->endsWith(QStringLiteral("(%1)").arg(QString::fromUtf8(licence))))
            << line->toStdString();
    }
}

TEST(AboutDialogTest, LogoIsScaledOrLeftEmpty) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString logo_path = tmp.filePath(QStringLiteral("veilo_logo.png"));
    // Twice as wide as high, so that a height of 72 with the proportions kept gives a width of
    // 144.
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(logo_path));

    const AboutDialog with_logo(logo_path);
    const QPixmap shown = with_logo.findChild<QLabel*>(QStringLiteral("logo"))->pixmap();
    EXPECT_EQ(shown.height(), 72);
    EXPECT_EQ(shown.width(), 144);

    // A logo file that cannot be found still leaves the label in place, with neither picture nor
    // text.
    const AboutDialog without_logo(tmp.filePath(QStringLiteral("missing.png")));
    const QLabel* empty = without_logo.findChild<QLabel*>(QStringLiteral("logo"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->pixmap().isNull());
    EXPECT_TRUE(empty->text().isEmpty());
}

TEST(AboutDialogTest, CloseButtonClosesTheBox) {
    AboutDialog dialog(QString{});
    // Shown first, since a dialog never shown would be invisible without the click.
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.width(), 480);
}

} // namespace
