/*
 * Builds the application style sheet once and lets widgets change their look at run time.
 * build_sheet takes the SHEET template, puts rules generated from the page palette in place of its
 * @page_chips line, then swaps each @name for a colour from a table. Widgets pick their rules
 * through properties such as role, tone and state. Qt does not apply such selectors again when a
 * property changes, so later changes go through set_look, which stores the value and has restyle
 * apply the sheet anew.
 */
#include "panel/style.h"

#include "panel/palette.h"

#include <QHash>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

namespace panel {

namespace {

// Colours are written @name; the sheet is read once.
const char* const SHEET = R"(
QWidget { background-color: @background; color: @text; }
QGroupBox { border: 1px solid @border; border-radius: 4px; margin-top: 8px; padding-top: 8px; color: @muted; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; }
QLineEdit { background-color: @field; color: @text; border: 1px solid @border; border-radius: 3px; padding: 2px 4px; }
QScrollArea, panel--TrackList { background-color: @background; border: 1px solid @border; border-radius: 6px; }
QScrollBar:vertical { background: @field; width: 8px; border-radius: 4px; }
QScrollBar::handle:vertical { background: @border; border-radius: 4px; min-height: 20px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QMessageBox { background-color: @background; }
QToolTip { background-color: @tooltip; color: @text; border: 1px solid @border; border-radius: 4px; padding: 6px 8px; font-size: 11px; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: @border; }

QLabel[role="note"] { font-size: 11px; }
QLabel[role="body"] { font-size: 12px; }
QLabel[role="caption"] { color: @caption; font-size: 11px; }
QLabel[role="subtitle"] { color: @control_text; font-size: 12px; }
QLabel[role="section"] { color: @heading; font-size: 11px; }
QLabel[role="hint"] { color: @hint; font-size: 10px; }

QPushButton[role="tool"] { background-color: @control; color: @control_text; border-radius: 4px; padding: 0px; font-size: 13px; }
QPushButton[role="tool"][kind="header"] { padding: 4px; }
QPushButton[role="tool"][kind="small"] { padding: 1px 4px; font-size: 11px; }
QPushButton[role="tool"][kind="compact"] { border-radius: 3px; font-size: 11px; }
QPushButton[role="tool"][kind="tiny"] { border-radius: 3px; font-size: 10px; }

QLabel#veilo_logo { background: transparent; }
QLabel#selection_label { font-size: 12px; }
QLabel#action_status { font-size: 11px; }
QLabel#action_status[result="true"] { font-size: 12px; }
QLabel#pages_title { color: @caption_bright; font-size: 12px; }
QPushButton#track_panel_button { background-color: @field; color: @caption; padding: 5px; border-radius: 4px; font-size: 11px; }
QPushButton#track_panel_button[state="open"] { color: @caption_bright; }
QPushButton#panic_button { background-color: @panic; color: @panic_text; border-radius: 4px; padding: 4px 10px; font-size: 11px; }
QPushButton#panic_button:hover { background-color: @panic_hover; }
QPushButton#panic_button:disabled { background-color: @panic_off; color: @panic_off_text; }
QPushButton#autopilot_button { background-color: @autopilot; color: @white; border-radius: 4px; padding: 4px 12px; font-size: 12px; }
QPushButton#autopilot_button[state="on"] { background-color: @autopilot_on; font-weight: bold; }
QPushButton#autopilot_button:disabled { background-color: @autopilot_off; color: @autopilot_off_text; }

app--IconButton { background-color: @action; border-radius: 6px; }
app--IconButton[state="off"] { background-color: @action_off; }
app--IconButton QLabel { background: transparent; }
QLabel#icon_button_text { color: @action_text; font-size: 13px; }
QLabel#icon_button_text[state="off"] { color: @action_off_text; }

QFrame#update_banner { background-color: @update; border: 1px solid @update_border; border-radius: 4px; }
QLabel#update_label { color: @update_text; font-size: 11px; }
QPushButton#update_download_button { background-color: @primary; color: @white; border-radius: 4px; padding: 3px 10px; font-size: 11px; }
QPushButton#update_dismiss_button { background: none; border: none; color: @update_text; font-size: 12px; }

QLabel#busy_panel { background-color: @busy; border-radius: 10px; }
QLabel#busy_label { color: @warning; background: transparent; }

panel--TrackRow { background-color: transparent; border: 1px solid transparent; border-radius: 3px; }
panel--TrackRow[state="selected"] { background-color: @control_hover; }
panel--TrackRow[state="guide"] { background-color: @row_guide; border: 1px solid @warning; }
panel--TrackRow QLabel { background: transparent; }
QLabel#type_label { color: @type_text; font-size: 11px; }
panel--TrackRow QPushButton { background-color: @control; color: @control_text; border-radius: 4px; }
panel--TrackRow QPushButton[state="dimmed"] { color: @caption; }
panel--TrackRow QPushButton[selected="true"] { background-color: @row_selected; color: @row_selected_text; }
panel--TrackRow QPushButton[selected="true"][state="dimmed"] { color: @row_selected_dimmed; }
QPushButton#never_button[state="on"] { background-color: @primary; color: @white; }
QPushButton#always_button[state="on"] { background-color: @hide_on; color: @white; }
QPushButton#scene_button { color: @guide_idle_text; }
QPushButton#scene_button[state="on"] { background-color: @guide; color: @guide_text; font-weight: bold; }
QPushButton#page_button { font-size: 10px; }
QPushButton#page_button[state="many"] { background-color: @pages_many; color: @accent; }
QScrollArea#pages_bar { background: transparent; border: none; }
QScrollArea#pages_bar QScrollBar:horizontal { height: 6px; background: @pages_scroll; border-radius: 3px; }
QScrollArea#pages_bar QScrollBar::handle:horizontal { background: @border; border-radius: 3px; min-width: 20px; }
QScrollArea#pages_bar QScrollBar::add-line:horizontal, QScrollArea#pages_bar QScrollBar::sub-line:horizontal { width: 0; }
QFrame#page_chip { border-radius: 10px; }
QFrame#page_chip QLabel { font-size: 11px; background: transparent; border: none; }
QPushButton#page_chip_delete { background: transparent; border: none; font-size: 13px; padding: 0px; }
@page_chips
app--AboutDialog QPushButton, app--EulaDialog QPushButton, panel--WCTransferDialog QPushButton { background-color: @control; color: @control_text; border-radius: 4px; padding: 6px 14px; }
panel--WCTransferDialog QPushButton { padding: 5px 10px; }
app--AboutDialog QPushButton:hover, app--EulaDialog QPushButton:hover, panel--WCTransferDialog QPushButton:hover { background-color: @control_hover; }
app--AboutDialog QPushButton:disabled, app--EulaDialog QPushButton:disabled, panel--WCTransferDialog QPushButton:disabled { background-color: @field; color: @control_disabled_text; }
QPushButton[role="primary"] { background-color: @primary; color: @white; }
QPushButton[role="primary"]:hover { background-color: @primary_hover; }
QPushButton[role="primary"]:disabled { background-color: @field; color: @control_disabled_text; }
app--EulaDialog QTextBrowser { background-color: @field; color: @text; border: 1px solid @border; border-radius: 4px; }
QWidget#about_header, QWidget#about_header QLabel { background-color: @field; }
QLabel[role="about_title"] { color: @text; font-size: 18px; font-weight: bold; }
QLabel[role="about_tagline"] { color: @caption; font-size: 11px; font-style: italic; }
QLabel[role="about_section"] { color: @about_section; font-size: 10px; font-weight: bold; letter-spacing: 1px; }
QLabel[role="about_text"] { color: @about_text; font-size: 11px; }
QLabel[role="legal"] { color: @caption; font-size: 10px; }

panel--WCTransferDialog QTabWidget::pane { border: 1px solid @border; }
panel--WCTransferDialog QTabBar::tab { background: @field; color: @control_text; padding: 6px 14px; border: 1px solid @border; }
panel--WCTransferDialog QTabBar::tab:selected { background: @control; color: @text; }
panel--WCTransferDialog QProgressBar { background: @field; border: 1px solid @border; border-radius: 3px; height: 10px; }
panel--WCTransferDialog QProgressBar::chunk { background: @primary; border-radius: 3px; }
panel--WCTransferDialog QScrollArea { border: none; background: transparent; }
QFrame[role="screen_panel"], QFrame[role="screen_panel"] * { background: @field; border-radius: 4px; }
QLabel[role="panel_heading"] { color: @heading; font-size: 10px; font-weight: bold; border: none; }
QLabel[role="screen_caption"] { color: @control_text; font-size: 10px; }
QLabel[role="arrow"] { color: @control_disabled_text; font-size: 24px; }
QLabel#step_instruction { background: @field; border: 1px solid @border; border-radius: 4px; padding: 10px; font-size: 12px; color: @text; }
QLabel#done_label { color: @positive; font-size: 13px; }
panel--SourceThumb { border: 2px solid @maker; }
panel--DestSlot[state="empty"], panel--DestSlot[state="empty"] QLabel#slot_image { background: @field; border: 2px dashed @slot_border; }
panel--DestSlot[state="hover"], panel--DestSlot[state="hover"] QLabel#slot_image { background: @slot_hover; border: 2px solid @positive; }
panel--DestSlot[state="filled"], panel--DestSlot[state="filled"] QLabel#slot_image { background: @field; border: 2px solid @positive; }
QLabel#slot_text { color: @slot_text; font-size: 10px; border: none; background: transparent; }
QLabel#slot_tag { background: @shade; color: @positive; font-size: 10px; border: none; }
QPushButton#identify_button { background: @shade_light; color: @accent; border: none; border-radius: 3px; font-size: 11px; padding: 0; }
QLabel#screen_flash_label { color: @white; font-size: 72px; font-weight: bold; background: transparent; border: none; }

QLabel[tone="muted"] { color: @muted; }
QLabel[tone="warning"] { color: @warning; }
QLabel[tone="error"] { color: @error; }
QLabel[tone="ok"] { color: @ok; }
QLabel[tone="pending"] { color: @pending; }
QLabel[tone="quiet"] { color: @quiet; }
QLabel[tone="selection"] { color: @selection; }
QLabel[tone="idle"] { color: @idle; }
QLabel[tone="accent"] { color: @accent; }
QLabel[tone="soft"] { color: @control_text; }
QLabel[tone="positive"] { color: @positive; }
QLabel[tone="negative"] { color: @negative; }
)";

// The chips and page buttons of each page's colours.
QString page_rules() {
    // Gathered apart so that each kind's rules stay together in the output; they select different
    // object names, so neither list overrides the other.
    QString chips;
    QString buttons;
    // The index is what the colour property holds, as page_colour returns it. For 0 the first rule
    // reads QFrame#page_chip[colour="0"] { background-color: #1a4a72; }. A pair added to the
    // palette gets its rules here with no further change.
    for (std::size_t i = 0; i < palette::pages.size(); ++i) {
        // The binding goes by member order, not by name: swapping the members of PageColours would
        // swap the two colours here.
        const auto& [background, text] = palette::pages[i];
        // The first arg fills all three %1 markers, and the two-string arg then fills %2 and %3 in
        // one pass. These rules set colours only; the chip's radius and font sizes come from the
        // general rules in the template.
        chips += QStringLiteral(
                     "QFrame#page_chip[colour=\"%1\"] { background-color: %2; }\n"
                     "QFrame#page_chip[colour=\"%1\"] QLabel, QFrame#page_chip[colour=\"%1\"] "
                     "QPushButton { color: %3; }\n")
                     .arg(i)
                     .arg(QLatin1String(background), QLatin1String(text));
        // The object name outweighs the track row's button rules, so a page's colours hold in a
        // selected row too. Against the state="many" rule the weight is equal and the later rule
        // wins, which is this one, as @page_chips stands below it in the template.
        buttons += QStringLiteral("QPushButton#page_button[colour=\"%1\"] { background-color: %2; "
                                  "color: %3; }\n")
                       .arg(i)
                       .arg(QLatin1String(background), QLatin1String(text));
    }
    // Both lists end in a newline, so the template's next rule starts on a line of its own. The
    // colours are already values, so the later pass over @names finds nothing to replace in this
    // text.
    return chips + QLatin1Char('\n') + buttons;
}

// C++ cannot find a constant by its name at run time, so each name is written as a key beside its
// constant. A key paired with the wrong constant shows the wrong colour without any message, while
// a missing key stops the program in build_sheet.
const QHash<QString, const char*>& colours() {
    using namespace palette;
    // Filled on the first call and kept for the program's life; the values point at string
    // literals, which last as long. The palette's action_icon, action_off_icon, maker_hover and
    // logo_default are not listed, so the sheet cannot use them as @names.
    static const QHash<QString, const char*> names{
        {"background", background},
        {"field", field},
        {"border", border},
        {"text", text},
        {"muted", muted},
        {"tooltip", tooltip},
        {"control", control},
        {"control_text", control_text},
        {"control_hover", control_hover},
        {"control_disabled_text", control_disabled_text},
        {"caption", caption},
        {"caption_bright", caption_bright},
        {"heading", heading},
        {"hint", hint},
        {"accent", accent},
        {"idle", idle},
        {"type_text", type_text},
        {"warning", warning},
        {"ok", ok},
        {"pending", pending},
        {"quiet", quiet},
        {"error", error},
        {"selection", selection},
        {"positive", positive},
        {"negative", negative},
        {"white", white},
        {"primary", primary},
        {"primary_hover", primary_hover},
        {"hide_on", hide_on},
        {"row_selected", row_selected},
        {"row_selected_text", row_selected_text},
        {"row_selected_dimmed", row_selected_dimmed},
        {"row_guide", row_guide},
        {"guide", guide},
        {"guide_text", guide_text},
        {"guide_idle_text", guide_idle_text},
        {"pages_many", pages_many},
        {"pages_scroll", pages_scroll},
        {"action", action},
        {"action_text", action_text},
        {"action_off", action_off},
        {"action_off_text", action_off_text},
        {"autopilot", autopilot},
        {"autopilot_on", autopilot_on},
        {"autopilot_off", autopilot_off},
        {"autopilot_off_text", autopilot_off_text},
        {"panic", panic},
        {"panic_text", panic_text},
        {"panic_hover", panic_hover},
        {"panic_off", panic_off},
        {"panic_off_text", panic_off_text},
        {"update", update},
        {"update_border", update_border},
        {"update_text", update_text},
        {"maker", maker},
        {"slot_border", slot_border},
        {"slot_hover", slot_hover},
        {"slot_text", slot_text},
        {"shade", shade},
        {"shade_light", shade_light},
        {"busy", busy},
        {"about_section", about_section},
        {"about_text", about_text},
    };
    return names;
}

QString build_sheet() {
    // Decoded byte by byte, so the template must keep to Latin-1; a UTF-8 character of several
    // bytes would come out garbled.
    QString sheet = QString::fromLatin1(SHEET);
    // This has to precede the pass over names: page_chips fits the same pattern but is no colour,
    // so left in place it would end in qFatal. The newline is part of the search text, so nothing
    // may follow the marker on its line, not even a space.
    sheet.replace(QStringLiteral("@page_chips\n"), page_rules());
    // The match takes as many letters as it can, so @control_text is read whole and not as
    // @control with _text left over, which replacing the names one by one could do. Digits and
    // capitals end a name, so colour names must do without them.
    static const QRegularExpression name(QStringLiteral("@([a-z_]+)"));
    QString out;
    // Marks how far sheet has been copied to out. In "color: @text; }" the match spans 7 to 12:
    // the 7 characters before it are copied, #cccccc is added, and from becomes 12. The sheet
    // itself stays unchanged in the loop, so the offsets remain valid.
    qsizetype from = 0;
    for (const QRegularExpressionMatch& m : name.globalMatch(sheet)) {
        out += QStringView(sheet).mid(from, m.capturedStart() - from);
        // The captured group leaves out the @, as the table's keys do. A key that is not found
        // gives a null pointer, which the check below relies on.
        const char* colour = colours().value(m.captured(1));
        // A misspelt name fails every test at once rather than going grey.
        if (!colour)
            qFatal("The style sheet names no colour @%s", qPrintable(m.captured(1)));
        // The added colour is not scanned again, so a palette value cannot itself refer to another
        // @name.
        out += QLatin1String(colour);
        from = m.capturedEnd();
    }
    // Copies what follows the last name; with no match at all, from is still 0 and the whole sheet
    // is copied.
    out += QStringView(sheet).mid(from);
    return out;
}

} // namespace

// The first call does the work and later ones return the same shared string, so repeated calls are
// cheap. It also means that the text is fixed once built: looks change through properties, not by
// building another sheet.
QString application_style_sheet() {
    static const QString sheet = build_sheet();
    return sheet;
}

// Applies the sheet's selectors again after a property has changed. Descendants are included
// because some rules hang on an ancestor's property: a panel--DestSlot's state, for one, decides
// the frame of the slot_image label inside it. The cost grows with the number of widgets below, so
// it is best called only on a real change.
void restyle(QWidget* widget) {
    QStyle* style = widget->style();
    // Unpolishing first drops what the style had set up for the old look, so that polish starts
    // afresh.
    style->unpolish(widget);
    style->polish(widget);
    // The search is recursive by default, so grandchildren are covered as well. Each child is
    // handled by its own style, which may differ from its parent's.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->style()->unpolish(child);
        child->style()->polish(child);
    }
}

// Changes a property that the style sheet selects on and makes the change visible. StatusView
// calls this at every poll of the selection, and the comparison spares the label a restyle while
// the tone stays the same. A property not set before reads as an invalid QVariant, which differs
// from a string, so the first call goes through.
void set_look(QWidget* widget, const char* property, const QVariant& value) {
    if (widget->property(property) == value)
        return;
    // Stored before restyling, because polishing matches the selectors against the value the
    // property has at that moment.
    widget->setProperty(property, value);
    restyle(widget);
}

} // namespace panel
