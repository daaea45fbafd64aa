/*
 * Drives single track rows through their setters and through synthetic mouse events, then reads
 * back what the user would see: button texts, check marks, resolved style sheet colours and a
 * pixel of the rendered background. A row creates its children late, so the lookup helpers build
 * it before they search, and setters called earlier must be caught up at that moment. Clicks are
 * observed through signal spies, which separates changes a click reports from those made by code,
 * which stay silent. Tables of cases feed the parameterised tests, and their printers and name
 * functions make a failing case readable.
 */
#include "panel/track_row.h"
#include "tests/support/children.h"
#include "tests/support/qt_printers.h"
#include "tests/support/tooltips.h"
#include "tests/support/track_rule_printer.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using panel::TrackRow;

// A row's children by name, built if they were not yet.
QPushButton* button(TrackRow& row, const char* name) {
    row.ensure_built();
    return &testsupport::child<QPushButton>(row, name);
}

QLabel* label(TrackRow& row, const char* name) {
    row.ensure_built();
    return &testsupport::child<QLabel>(row, name);
}

// The colour a style sheet gives a widget, as Qt resolved it.
QColor text_of(QWidget* widget, QPalette::ColorRole role = QPalette::ButtonText) {
    // Style sheet colours reach the palette when a widget is polished, which normally happens at
    // its first show. These rows are not shown, so without this call the palette would still hold
    // the colours from before the style sheet.
    widget->ensurePolished();
    return widget->palette().color(role);
}

// For a push button the style sheet's background ends up in the Button role and its text colour in
// ButtonText, so both can be read without painting anything.
QColor background_of(QPushButton* button) {
    return text_of(button, QPalette::Button);
}

// The row's own background, next to its left border.
// What a shown row looks like: the list builds a row before showing it.
QColor row_background(TrackRow& row) {
    // Grabbing renders the widget without showing it. The fixed size keeps the sampled point
    // predictable: at 34 high it is (2, 17), near the left edge and vertically in the middle, away
    // from the labels and buttons.
    row.ensure_built();
    row.resize(600, 34);
    return row.grab().toImage().pixelColor(2, row.height() / 2);
}

// ---- type defaults ----------------------------------------------------------

struct TypeCase {
    std::optional<const char*> type; // absent: constructed without a type
    const char* label;
    panel::TrackRule rule;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it a case would be printed as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.type.value_or("no type");
}

class TrackRowType : public testing::TestWithParam<TypeCase> {};

TEST_P(TrackRowType, StartsWithTheTypeDefaultAndShowsTheTypeWithoutPrefix) {
    const TypeCase& c = GetParam();
    // A widget can be neither copied nor moved. This compiles because both branches are
    // temporaries of the same type, so the chosen one is constructed directly in row.
    TrackRow row = c.type ? TrackRow(QStringLiteral("Kick"), QString::fromLatin1(*c.type))
                          : TrackRow(QStringLiteral("Kick"));
    // The prefix is dropped for display: TT_Aux is shown as Aux, and a row without a type reads
    // Audio.
    EXPECT_EQ(label(row, "type_label")->text(), QString::fromLatin1(c.label));
    EXPECT_EQ(row.rule(), c.rule);
    EXPECT_FALSE(row.is_scene_guide());
    EXPECT_FALSE(row.is_selected());
}

// Audio, Midi and Instrument tracks start as Normal, and a missing type behaves like TT_Audio. The
// five others, from Aux to the two folder kinds, start as NeverHide.
INSTANTIATE_TEST_SUITE_P(
    Types, TrackRowType,
    testing::Values(TypeCase{std::nullopt, "Audio", panel::TrackRule::Normal},
                    TypeCase{"TT_Audio", "Audio", panel::TrackRule::Normal},
                    TypeCase{"TT_Midi", "Midi", panel::TrackRule::Normal},
                    TypeCase{"TT_Instrument", "Instrument", panel::TrackRule::Normal},
                    TypeCase{"TT_Aux", "Aux", panel::TrackRule::NeverHide},
                    TypeCase{"TT_Vca", "Vca", panel::TrackRule::NeverHide},
                    TypeCase{"TT_Video", "Video", panel::TrackRule::NeverHide},
                    TypeCase{"TT_BasicFolder", "BasicFolder", panel::TrackRule::NeverHide},
                    TypeCase{"TT_RoutingFolder", "RoutingFolder", panel::TrackRule::NeverHide}),
    [](const testing::TestParamInfo<TypeCase>& info) {
        // Test names may hold letters, digits and underscores, so the printed form "no type" with
        // its space cannot be reused here.
        return std::string(info.param.type ? *info.param.type : "NoType");
    });

// ---- rule buttons -----------------------------------------------------------

enum class Click { Never, Always };

struct RuleCase {
    panel::TrackRule start;
    Click click;
    panel::TrackRule result;
};

// "NeverOnAlwaysHide": the button clicked and the rule it is clicked on.
std::string rule_case_name(const RuleCase& c) {
    // The conditional yields a plain character pointer, so the right operand has to be a
    // std::string for + to join the two. Clicking Never on AlwaysHide gives NeverOnAlwaysHide.
    return (c.click == Click::Never ? "NeverOn" : "AlwaysOn") +
           std::string(visibility::rule_name(c.start));
}

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << rule_case_name(c);
}

class TrackRowRule : public testing::TestWithParam<RuleCase> {};

TEST_P(TrackRowRule, ClickMovesTheRuleAndTheLookFollows) {
    const RuleCase& c = GetParam();
    TrackRow row(QStringLiteral("Vox"), QStringLiteral("TT_Audio"));
    row.set_state(c.start);
    // The spy starts after set_state, so a count of one belongs to the click alone.
    QSignalSpy changed(&row, &TrackRow::state_changed);

    // The button lookup builds the row as a side effect, so the rule set above has to survive the
    // build before the click acts on it. QTest hands the event straight to the widget, which
    // therefore needs no visible window.
    QTest::mouseClick(c.click == Click::Never ? button(row, "never_button")
                                              : button(row, "always_button"),
                      Qt::LeftButton);

    EXPECT_EQ(row.rule(), c.result);
    // Exactly one signal: the button's toggling and the row's rule change must not both report the
    // same click.
    EXPECT_EQ(changed.count(), 1);
    // The click's own toggling of the check mark never disagrees with the rule.
    EXPECT_EQ(button(row, "never_button")->isChecked(), c.result == panel::TrackRule::NeverHide);
    EXPECT_EQ(button(row, "always_button")->isChecked(), c.result == panel::TrackRule::AlwaysHide);
    // The name repeats the rule as a colour: green for NeverHide, red for AlwaysHide, grey for
    // Normal. It is read from WindowText, the role a label draws its text with.
    const char* name_colour = c.result == panel::TrackRule::NeverHide    ? "#4caf50"
                              : c.result == panel::TrackRule::AlwaysHide ? "#f44336"
                                                                         : "#cccccc";
    EXPECT_EQ(text_of(label(row, "name_label"), QPalette::WindowText), QColor(name_colour));
}

// Clicking the button of the rule in force returns the row to Normal, while clicking the other one
// switches directly: AlwaysHide with a click on Never becomes NeverHide in one step, without
// passing through Normal.
INSTANTIATE_TEST_SUITE_P(
    Cycles, TrackRowRule,
    testing::Values(
        RuleCase{panel::TrackRule::Normal, Click::Never, panel::TrackRule::NeverHide},
        RuleCase{panel::TrackRule::NeverHide, Click::Never, panel::TrackRule::Normal},
        RuleCase{panel::TrackRule::AlwaysHide, Click::Never, panel::TrackRule::NeverHide},
        RuleCase{panel::TrackRule::Normal, Click::Always, panel::TrackRule::AlwaysHide},
        RuleCase{panel::TrackRule::AlwaysHide, Click::Always, panel::TrackRule::Normal},
        RuleCase{panel::TrackRule::NeverHide, Click::Always, panel::TrackRule::AlwaysHide}),
    [](const testing::TestParamInfo<RuleCase>& info) { return rule_case_name(info.param); });

// With one rule in force its button is lit and the opposite one dimmed. The dimmed text has a
// lighter variant on a selected row, #6a9aa0 instead of #4a7a80, to go with the lighter background
// there.
TEST(TrackRow, RuleButtonColoursDependOnRuleAndSelection) {
    TrackRow row(QStringLiteral("Vox"));
    row.set_state(panel::TrackRule::NeverHide);
    EXPECT_EQ(background_of(button(row, "never_button")), QColor("#1a6a3a"));
    EXPECT_EQ(text_of(button(row, "never_button")), QColor("white"));
    EXPECT_EQ(text_of(button(row, "always_button")), QColor("#4a7a80")) << "dimmed";

    row.set_selected(true);
    EXPECT_EQ(background_of(button(row, "always_button")), QColor("#295a6a"));
    EXPECT_EQ(text_of(button(row, "always_button")), QColor("#6a9aa0")) << "dimmed, selected";

    // The row is still selected here, so #cceef5 is the selected look of two buttons of which
    // neither is lit or dimmed.
    row.set_state(panel::TrackRule::Normal);
    EXPECT_EQ(text_of(button(row, "never_button")), QColor("#cceef5"));
    EXPECT_EQ(text_of(button(row, "always_button")), QColor("#cceef5"));
}

// state_changed reports what the user clicked. Staying silent in set_state lets a listener write a
// rule back into the row without being called again for its own change.
TEST(TrackRow, SettingTheRuleFromOutsideEmitsNothing) {
    TrackRow row(QStringLiteral("Vox"));
    QSignalSpy changed(&row, &TrackRow::state_changed);
    row.set_state(panel::TrackRule::AlwaysHide);
    EXPECT_EQ(changed.count(), 0);
    // The row is first built by this lookup, so the check mark also proves that the build picks up
    // a rule set earlier.
    EXPECT_TRUE(button(row, "always_button")->isChecked());
}

// ---- scene guide and highlight ----------------------------------------------

struct HighlightCase {
    // The table has no entry with both flags off, because that row has no fixed colour to expect;
    // the plain background is compared with itself in a later test.
    const char* name;
    bool guide;
    bool selected;
    const char* background;
};

void PrintTo(const HighlightCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackRowHighlight : public testing::TestWithParam<HighlightCase> {};

TEST_P(TrackRowHighlight, GoldOfTheGuideWinsOverTheSelection) {
    const HighlightCase& c = GetParam();
    TrackRow row(QStringLiteral("Scenes"));
    row.set_scene_guide(c.guide);
    row.set_selected(c.selected);
    EXPECT_EQ(row_background(row), QColor(c.background));
    EXPECT_EQ(button(row, "scene_button")->isChecked(), c.guide);
    // The scene button's look follows the guide flag alone: a selected guide must show the same
    // two colours as an unselected one.
    if (c.guide) {
        EXPECT_EQ(background_of(button(row, "scene_button")), QColor("#8a5500"));
        EXPECT_EQ(text_of(button(row, "scene_button")), QColor("#ffd080"));
    } else {
        EXPECT_EQ(text_of(button(row, "scene_button")), QColor("#a05a10"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrackRowHighlight,
                         testing::Values(HighlightCase{"Guide", true, false, "#4a2f00"},
                                         HighlightCase{"SelectedGuide", true, true, "#4a2f00"},
                                         HighlightCase{"Selected", false, true, "#2a5f6f"}),
                         [](const testing::TestParamInfo<HighlightCase>& info) {
                             return info.param.name;
                         });

TEST(TrackRow, LeavingTheGuideOrTheSelectionDropsItsHighlight) {
    TrackRow row(QStringLiteral("Scenes"));
    // Sampling the plain look first also builds the row, so the setters below act on existing
    // children rather than on state waiting for the build.
    const QColor plain = row_background(row);
    row.set_scene_guide(true);
    row.set_selected(true);
    row.set_scene_guide(false);
    // The selection was hidden by the guide's gold but not forgotten, so removing the guide brings
    // the selected background out again.
    EXPECT_EQ(row_background(row), QColor("#2a5f6f"));
    row.set_selected(false);
    EXPECT_EQ(row_background(row), plain);
}

// Being the guide is decided outside the row. A click passes the track's name to whoever listens,
// and the row waits for set_scene_guide before it shows anything new.
TEST(TrackRow, SceneGuideClickAsksTheOwnerAndChangesNothingItself) {
    TrackRow row(QStringLiteral("Scenes"));
    QSignalSpy asked(&row, &TrackRow::scene_guide_changed);

    QTest::mouseClick(button(row, "scene_button"), Qt::LeftButton);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), QStringLiteral("Scenes"));
    EXPECT_FALSE(row.is_scene_guide());
    // A checkable button flips its own check mark on a click, so the row has to put it back when
    // no owner accepted the request.
    EXPECT_FALSE(button(row, "scene_button")->isChecked());

    // An owner that makes it the guide: the check mark follows.
    QObject::connect(&row, &TrackRow::scene_guide_changed, &row,
                     [&row](const QString&) { row.set_scene_guide(true); });
    // The connection is direct, so set_scene_guide runs inside this click and the results can be
    // checked at once. The mark must end up on, whatever the button's own toggle did.
    QTest::mouseClick(button(row, "scene_button"), Qt::LeftButton);
    EXPECT_TRUE(row.is_scene_guide());
    EXPECT_TRUE(button(row, "scene_button")->isChecked());
}

// ---- page button ------------------------------------------------------------

TEST(TrackRowPages, UnassignedShowsADashInTheRowsSelectionLook) {
    TrackRow row(QStringLiteral("Bass"));
    row.set_page({});
    EXPECT_EQ(button(row, "page_button")->text(), QStringLiteral("—"));
    EXPECT_EQ(button(row, "page_button")->toolTip(),
              QStringLiteral("Assign to page (click to change)"));
    // With no page there is no page colour to show, so the button borrows the row's look and
    // changes with the selection.
    EXPECT_EQ(background_of(button(row, "page_button")), QColor("#1e4550"));
    EXPECT_EQ(text_of(button(row, "page_button")), QColor("#8ab8be"));

    row.set_selected(true);
    EXPECT_EQ(background_of(button(row, "page_button")), QColor("#295a6a"));
    EXPECT_EQ(text_of(button(row, "page_button")), QColor("#cceef5"));
}

// "Rhythm Section" is cut to its first ten characters, the space included, while the tooltip keeps
// the whole name. The number next to the name selects the colours: 4 gives the background #922b21,
// the same red as its tooltip square in the list of several pages.
TEST(TrackRowPages, OnePageShowsTenCharactersInThePageColours) {
    TrackRow row(QStringLiteral("Bass"));
    row.set_page({{QStringLiteral("Rhythm Section"), 4}});
    EXPECT_EQ(button(row, "page_button")->text(), QStringLiteral("Rhythm Sec"));
    EXPECT_EQ(testsupport::shown_tooltip(button(row, "page_button")->toolTip()),
              QStringLiteral("Rhythm Section"));
    EXPECT_EQ(background_of(button(row, "page_button")), QColor("#922b21"));
    EXPECT_EQ(text_of(button(row, "page_button")), QColor("#f5a090"));

    row.set_selected(true);
    EXPECT_EQ(background_of(button(row, "page_button")), QColor("#922b21"))
        << "a page keeps its colour";
}

TEST(TrackRowPages, TenCharactersAreCharactersNotCodeUnits) {
    TrackRow row(QStringLiteral("Bass"));
    // Nine letters then a character outside the Basic Multilingual Plane.
    const QString name =
        QStringLiteral("Ensembles") + QString::fromUcs4(U"\U0001F3B8") + QStringLiteral(" live");
    row.set_page({{name, 0}});
    // The last character takes two UTF-16 units, so ten characters are 9 + 2 = 11 units, hence
    // left(11). Cutting at ten units would leave half a surrogate pair at the end.
    EXPECT_EQ(button(row, "page_button")->text(), name.left(11));
}

TEST(TrackRowPages, SeveralPagesCountAndListEveryPageInTheTooltip) {
    TrackRow row(QStringLiteral("Bass"));
    row.set_page({{QStringLiteral("Rhythm Section"), 4}, {QStringLiteral("Low & Sub"), 2}});
    EXPECT_EQ(button(row, "page_button")->text(), QStringLiteral("2 pages"));
    EXPECT_EQ(background_of(button(row, "page_button")), QColor("#1a3f50"));
    EXPECT_EQ(text_of(button(row, "page_button")), QColor("#80deea"));
    // The raw markup is compared here. Each square takes its page's colour, and the ampersand in
    // the name must arrive escaped, or a name could alter the tooltip's markup.
    EXPECT_EQ(button(row, "page_button")->toolTip(),
              QStringLiteral("<div><span style=\"color: #922b21;\">■</span>&nbsp;Rhythm Section"
                             "<br><span style=\"color: #1a5c3a;\">■</span>&nbsp;Low &amp; Sub"
                             "</div>"));

    row.set_page({});
    EXPECT_EQ(button(row, "page_button")->text(), QStringLiteral("—"));
}

// ---- selection clicks -------------------------------------------------------

struct PressCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    bool shift;
    bool cmd;
};

void PrintTo(const PressCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackRowPress : public testing::TestWithParam<PressCase> {};

TEST_P(TrackRowPress, PressOnALabelReportsTheModifiers) {
    const PressCase& c = GetParam();
    TrackRow row(QStringLiteral("Gtr L"));
    QSignalSpy toggled(&row, &TrackRow::selection_toggled);

    // A press is enough to report; no release follows. The labels must let it through to the row,
    // and the right button counts as well as the left.
    QTest::mousePress(label(row, "name_label"), Qt::LeftButton, c.modifiers);
    QTest::mousePress(label(row, "type_label"), Qt::RightButton, c.modifiers);

    // Stopping here matters, since the loop below would pass without checking anything if no
    // signal had arrived.
    ASSERT_EQ(toggled.count(), 2);
    for (const QList<QVariant>& args : toggled) {
        EXPECT_EQ(args.at(0).toString(), QStringLiteral("Gtr L"));
        EXPECT_EQ(args.at(1).toBool(), c.shift);
        EXPECT_EQ(args.at(2).toBool(), c.cmd);
    }
}

// Qt reports the Command key of a Mac as ControlModifier, which is why that flag stands for cmd
// here. Alt sets neither flag.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, TrackRowPress,
    testing::Values(PressCase{"Plain", Qt::NoModifier, false, false},
                    PressCase{"Shift", Qt::ShiftModifier, true, false},
                    PressCase{"Command", Qt::ControlModifier, false, true},
                    PressCase{"ShiftCommand", Qt::ShiftModifier | Qt::ControlModifier, true, true},
                    PressCase{"AltIsNotCommand", Qt::AltModifier, false, false}),
    [](const testing::TestParamInfo<PressCase>& info) { return info.param.name; });

TEST(TrackRow, ButtonClicksDoNotSelectTheRow) {
    TrackRow row(QStringLiteral("Gtr L"));
    QSignalSpy toggled(&row, &TrackRow::selection_toggled);
    // The loop variable hides the helper of the same name in the loop body only; the list is
    // evaluated before the variable comes into scope, so these calls still reach the function.
    for (QPushButton* button : {button(row, "never_button"), button(row, "always_button"),
                                button(row, "scene_button"), button(row, "page_button")})
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(toggled.count(), 0);
}

} // namespace

TEST(TrackRow, ChangesBeforeTheRowIsBuiltShowOnceItIs) {
    TrackRow row(QStringLiteral("Vox"));
    row.set_state(panel::TrackRule::AlwaysHide);
    row.set_selected(true);
    row.set_scene_guide(true);
    row.set_page({{QStringLiteral("Vocals"), 4}});
    // Guards the premise of the test: none of the four setters may build the row, otherwise the
    // checks below would say nothing about catching up.
    ASSERT_FALSE(row.is_built());

    // The first build happens in this call. Guide and selection are both set, and the gold must
    // win just as it does when they are set on a finished row.
    EXPECT_EQ(row_background(row), QColor("#4a2f00"));
    EXPECT_TRUE(button(row, "always_button")->isChecked());
    EXPECT_EQ(background_of(button(row, "always_button")), QColor("#6a2020"));
    EXPECT_EQ(text_of(label(row, "name_label"), QPalette::WindowText), QColor("#f44336"));
    EXPECT_TRUE(button(row, "scene_button")->isChecked());
    EXPECT_EQ(button(row, "page_button")->text(), QStringLiteral("Vocals"));
}

namespace {

// Every type name fits its column, the longest included.
TEST(TrackRow, TheTypeColumnHoldsEveryTypeName) {
    for (const char* type : {"TT_BasicFolder", "TT_RoutingFolder", "TT_Instrument"}) {
        TrackRow row(QStringLiteral("Track"), QString::fromUtf8(type));
        const QLabel* shown = label(row, "type_label");
        // The required width is measured in the label's own font instead of being written down as
        // a number, because fonts differ between platforms.
        EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text())) << type;
    }
}

// A name is text: markup in it (a local image, say) is shown, not rendered.
TEST(TrackRow, NamesWithMarkupAreShownAsText) {
    TrackRow row(QStringLiteral("<img src=\"/etc/hosts\"><b>Kick</b>"));
    // A label guesses the format by default and would render this name as rich text. The format is
    // what proves the point, since text() returns the source string in either mode.
    EXPECT_EQ(label(row, "name_label")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(row, "name_label")->text(),
              QStringLiteral("<img src=\"/etc/hosts\"><b>Kick</b>"));
}

} // namespace
