/*
 * Checks the look and the clicks of the icon button by reading pixels, palette and cursor from a
 * real widget. One parameterised test runs the same steps for the enabled and the disabled state,
 * with the expected colours and click count in a table. The label helpers find the button's inner
 * labels by object name, so those names are part of what the tests rely on.
 */
#include "app/icon_button.h"
#include "tests/support/children.h"
#include "tests/support/qt_printers.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int ICON_SIZE = 48;

// An opaque square icon, so that every pixel of the recoloured image shows
// the icon colour.
QString write_square_icon(const QTemporaryDir& dir) {
    // Red is none of the expected colours, so an icon that was left as it is cannot pass. The
    // picture is also smaller than ICON_SIZE and has to be scaled up.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor("#ff0000"));
    const QString path = dir.filePath(QStringLiteral("square.png"));
    icon.save(path);
    return path;
}

QLabel& text_label(app::IconButton& button) {
    return testsupport::child<QLabel>(button, "icon_button_text");
}

QLabel& icon_label(app::IconButton& button) {
    return testsupport::child<QLabel>(button, "icon_label");
}

QColor text_color(QLabel& label) {
    // A widget that was never shown may not have its style applied yet, and its palette would then
    // still hold the default colour.
    label.ensurePolished();
    return label.palette().color(QPalette::WindowText);
}

struct LookCase {
    bool enabled;
    const char* background;
    const char* text;
    const char* icon;
    Qt::CursorShape cursor;
    int clicks_on_left_press;
};

void PrintTo(const LookCase& c, std::ostream* os) {
    *os << (c.enabled ? "enabled" : "disabled");
}

class IconButtonLook : public testing::TestWithParam<LookCase> {};

TEST_P(IconButtonLook, ColoursCursorAndPressFollowEnabledState) {
    const LookCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    app::IconButton button(QStringLiteral("Veilo"), write_square_icon(dir), ICON_SIZE);
    button.resize(420, ICON_SIZE + 20);
    // Go through the other state first, so that the look is really switched.
    button.setEnabled(!c.enabled);
    // A new button is enabled, so in the disabled case the line before changes nothing and this
    // one does the switching; in the enabled case both calls switch.
    button.setEnabled(c.enabled);

    // Near the left edge at half height, a spot where the bare background shows.
    EXPECT_EQ(button.grab().toImage().pixelColor(6, button.height() / 2), QColor(c.background));
    EXPECT_EQ(text_color(text_label(button)), QColor(c.text));
    const QImage icon = icon_label(button).pixmap().toImage();
    ASSERT_EQ(icon.size(), QSize(ICON_SIZE, ICON_SIZE));
    EXPECT_EQ(icon.pixelColor(ICON_SIZE / 2, ICON_SIZE / 2), QColor(c.icon));
    EXPECT_EQ(button.cursor().shape(), c.cursor);

    QSignalSpy clicked(&button, &app::IconButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), c.clicks_on_left_press);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), c.clicks_on_left_press) << "clicked comes on press only";
    QTest::mousePress(&button, Qt::RightButton);
    EXPECT_EQ(clicked.count(), c.clicks_on_left_press) << "only the left button clicks";
}

INSTANTIATE_TEST_SUITE_P(
    EnabledAndDisabled, IconButtonLook,
    testing::Values(LookCase{true, "#5B21B6", "#FFFFFF", "#5EEAD4", Qt::PointingHandCursor, 1},
                    LookCase{false, "#0F2028", "#D5E3E5", "#9CC5CC", Qt::ArrowCursor, 0}),
    [](const testing::TestParamInfo<LookCase>& info) {
        return info.param.enabled ? "Enabled" : "Disabled";
    });

TEST(IconButton, FollowsADisabledParent) {
    QWidget parent;
    auto* button = new app::IconButton(QStringLiteral("Rendavo"), QString(), ICON_SIZE, &parent);
    // The button itself is never told: it has to react to the state it inherits. The parent owns
    // it and deletes it.
    parent.setEnabled(false);
    EXPECT_EQ(text_color(text_label(*button)), QColor("#D5E3E5"));
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
}

TEST(IconButton, MissingIconGivesAnEmptyImageAndKeepsTheText) {
    app::IconButton button(QStringLiteral("Veilo"), QStringLiteral("/nonexistent/hide.png"),
                           ICON_SIZE);
    // A missing file is no error: the button stays usable, and its text can still be changed.
    EXPECT_TRUE(icon_label(button).pixmap().isNull());
    button.setText(QStringLiteral("Working..."));
    EXPECT_EQ(text_label(button).text(), QStringLiteral("Working..."));
}

} // namespace
