// The application style sheet gives each tone its palette colour, and views
// that show names from sessions show them as they are.
#include "panel/looks.h"
#include "panel/pages_bar.h"
#include "panel/palette.h"
#include "panel/style.h"
#include "panel/track_row.h"
#include "tests/support/children.h"
#include "tests/support/qt_printers.h"
#include "tests/support/tooltips.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using testsupport::child;

// The colour is read straight after set_look(), so a change of tone must take effect at once on a
// label that was already polished.
TEST(ApplicationStyleSheet, GivesEachToneItsPaletteColour) {
    namespace palette = panel::palette;
    // Tone and palette names agree except for "soft", which uses control_text.
    const std::pair<const char*, const char*> tones[] = {
        {"muted", palette::muted},         {"warning", palette::warning},
        {"error", palette::error},         {"ok", palette::ok},
        {"pending", palette::pending},     {"quiet", palette::quiet},
        {"selection", palette::selection}, {"idle", palette::idle},
        {"accent", palette::accent},       {"soft", palette::control_text},
        {"positive", palette::positive},   {"negative", palette::negative},
    };
    QLabel label(QStringLiteral("text"));
    // Qt applies a style sheet when a widget is polished, usually as it is first shown. This label
    // is never shown, so it is polished by hand.
    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(palette::text)) << "no tone";
    // One label goes through all the tones, so each must also replace the colour of the one
    // before.
    for (const auto& [tone, colour] : tones) {
        panel::set_look(&label, "tone", QString::fromLatin1(tone));
        EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(colour)) << tone;
    }
}

// A view built around a name, and the label in it that shows the name.
struct NameCase {
    // Ends up in the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* view;
    // Hands the view to the test, which owns it.
    std::function<std::unique_ptr<QWidget>(const QString&)> make;
    // The reference is good only as long as the view lives; for a view that is itself a label it
    // is the view.
    std::function<QLabel&(QWidget&)> label;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.view;
}

class NamesFromOutside : public testing::TestWithParam<NameCase> {};

// The text alone proves little, since QLabel::text() returns the markup in either format. With the
// default AutoText the label would draw a bold x, so the format is checked as well.
TEST_P(NamesFromOutside, ShowMarkupAsText) {
    const QString name = QStringLiteral("<b>x</b>");
    const auto view = GetParam().make(name);
    const QLabel& label = GetParam().label(*view);
    EXPECT_EQ(label.text(), name);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

// A tooltip has no text format to set: Qt guesses from the string whether it is rich text. The
// test therefore compares what would be shown, not the raw toolTip() string.
TEST(NamesFromOutsideInTooltips, ShowMarkupAsText) {
    panel::TrackRow row(QStringLiteral("Vox"));
    // A row makes its child widgets late; page_button can be relied on only after this call.
    row.ensure_built();
    row.set_page({{QStringLiteral("<b>x</b>"), 0}});
    EXPECT_EQ(testsupport::shown_tooltip(child<QPushButton>(row, "page_button").toolTip()),
              "<b>x</b>");
    // One page gives its bare name; several give one line each with a square in front. The "&"
    // checks that it comes through unchanged next to the markup.
    row.set_page({{QStringLiteral("<b>x</b>"), 0}, {QStringLiteral("a & b"), 1}});
    EXPECT_EQ(testsupport::shown_tooltip(child<QPushButton>(row, "page_button").toolTip()),
              "■ <b>x</b>\n■ a & b");
}

INSTANTIATE_TEST_SUITE_P(
    Views, NamesFromOutside,
    testing::Values(
        NameCase{"TrackRow",
                 [](const QString& name) {
                     // Kept as a TrackRow until ensure_built() has run, since QWidget does not
                     // have that method.
                     auto row = std::make_unique<panel::TrackRow>(name);
                     row->ensure_built();
                     return std::unique_ptr<QWidget>(std::move(row));
                 },
                 [](QWidget& view) -> QLabel& { return child<QLabel>(view, "name_label"); }},
        NameCase{"PageChip",
                 [](const QString& name) {
                     return std::unique_ptr<QWidget>(panel::make_page_chip(name, 0));
                 },
                 [](QWidget& view) -> QLabel& { return child<QLabel>(view, "page_chip_name"); }},
        NameCase{"StepLabel",
                 [](const QString& name) {
                     return std::unique_ptr<QWidget>(panel::looks::dim_label(name));
                 },
                 [](QWidget& view) -> QLabel& { return static_cast<QLabel&>(view); }}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.view); });

} // namespace
