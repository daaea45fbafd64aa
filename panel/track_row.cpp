/*
 * Draws one track and turns clicks on it into signals. Rule, guide, selection and pages live in
 * plain members, and the widgets follow: setters store a value, then call update_ui,
 * apply_row_highlight or apply_page_btn, which return at once while the children are unbuilt.
 * Building the children ends with the same three functions, so values set earlier show up then. A
 * click on a rule button changes the row itself before state_changed goes out, whereas guide,
 * selection and page clicks are just reported to the owner.
 */
#include "panel/track_row.h"

#include "panel/palette.h"
#include "panel/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

namespace panel {
namespace {

const QString UNASSIGNED_PAGE_TIP = QStringLiteral("Assign to page (click to change)");
constexpr int PAGE_NAME_CHARS = 10;

// Counts characters, not UTF-16 units, so a cut never splits one.
QString first_chars(const QString& text, int n) {
    // One entry per code point, so a letter with a separate combining accent counts as two. The
    // min keeps a shorter text whole.
    const QList<uint> chars = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                             std::min<qsizetype>(n, chars.size()));
}

// The names are escaped because this tooltip is rich text. Both arguments go in with one arg call,
// so a %1 inside a name is left alone. Each colour must be a valid index into palette::pages.
QString pages_tooltip(const QList<PageEntry>& entries) {
    QStringList lines;
    for (const PageEntry& page : entries)
        lines << QStringLiteral("<span style=\"color: %1;\">■</span>&nbsp;%2")
                     .arg(QLatin1String(palette::pages[std::size_t(page.colour)].background),
                          page.name.toHtmlEscaped());
    return QStringLiteral("<div>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</div>");
}

} // namespace

// The rule starts at the type's default, so the owner needs set_state only for a track whose rule
// differs.
TrackRow::TrackRow(const QString& track_name, const QString& track_type, QWidget* parent)
    : QWidget(parent), track_name(track_name), track_type(track_type),
      rule_(engine::type_default(track_type)) {
    // The row paints its own highlight.
    setAttribute(Qt::WA_StyledBackground, true);
}

void TrackRow::ensure_built() {
    if (children_)
        return;
    // The braces must follow the member order in Children. The type is shown without TT_, so
    // TT_RoutingFolder would read RoutingFolder. children_ is set this early because the functions
    // called at the end return while it is empty.
    children_ = Children{new QLabel(track_name, this),
                         new QLabel(QString(track_type).remove(QStringLiteral("TT_")), this),
                         new QPushButton(QStringLiteral("Never Hide"), this),
                         new QPushButton(QStringLiteral("Always Hide"), this),
                         new QPushButton(QStringLiteral("◎"), this),
                         new QPushButton(QStringLiteral("—"), this)};
    const Children& ui = *children_;
    ui.name_label->setObjectName(QStringLiteral("name_label"));
    ui.type_label->setObjectName(QStringLiteral("type_label"));
    ui.never_btn->setObjectName(QStringLiteral("never_button"));
    ui.always_btn->setObjectName(QStringLiteral("always_button"));
    ui.scene_btn->setObjectName(QStringLiteral("scene_button"));
    ui.page_btn->setObjectName(QStringLiteral("page_button"));
    // A track's name is shown as it is, never read as markup.
    ui.name_label->setTextFormat(Qt::PlainText);
    ui.type_label->setTextFormat(Qt::PlainText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    ui.name_label->setMinimumWidth(80);
    ui.name_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // One width for every row, so the columns line up: the longest type's.
    ui.type_label->ensurePolished();
    // Measured after the polish, so that a font from the style sheet counts in the width.
    ui.type_label->setFixedWidth(
        ui.type_label->fontMetrics().horizontalAdvance(QStringLiteral("RoutingFolder")) + 6);

    ui.never_btn->setFixedWidth(78);
    ui.never_btn->setCheckable(true);
    ui.always_btn->setFixedWidth(78);
    ui.always_btn->setCheckable(true);
    ui.scene_btn->setFixedWidth(28);
    ui.scene_btn->setCheckable(true);
    ui.scene_btn->setToolTip(QStringLiteral("Set as Scene Guide Track for Autopilot"));
    ui.page_btn->setFixedWidth(82);
    ui.page_btn->setToolTip(UNASSIGNED_PAGE_TIP);

    layout->addWidget(ui.name_label, 1);
    layout->addWidget(ui.type_label);
    layout->addWidget(ui.never_btn);
    layout->addWidget(ui.always_btn);
    layout->addWidget(ui.scene_btn);
    layout->addWidget(ui.page_btn);

    // The clicked signal, unlike toggled, does not fire on setChecked, so update_ui can set the
    // check marks without starting these slots.
    connect(ui.never_btn, &QPushButton::clicked, this, &TrackRow::on_never_clicked);
    connect(ui.always_btn, &QPushButton::clicked, this, &TrackRow::on_always_clicked);
    connect(ui.scene_btn, &QPushButton::clicked, this, &TrackRow::on_scene_guide_clicked);
    connect(ui.page_btn, &QPushButton::clicked, this,
            [this] { emit page_menu_requested(track_name, children_->page_btn); });

    apply_row_highlight();
    update_ui();
    apply_page_btn();
    // Polished now, so that a row asked about before it is shown already
    // looks as it will.
    ensurePolished();
}

void TrackRow::set_state(TrackRule rule) {
    rule_ = rule;
    update_ui();
}

// A second click on the lit button goes back to Normal; a click under AlwaysHide goes straight to
// NeverHide. The rule is stored before the signal, because the list's handler reads rule().
void TrackRow::on_never_clicked() {
    rule_ = rule_ == TrackRule::NeverHide ? TrackRule::Normal : TrackRule::NeverHide;
    update_ui();
    emit state_changed();
}

void TrackRow::on_always_clicked() {
    rule_ = rule_ == TrackRule::AlwaysHide ? TrackRule::Normal : TrackRule::AlwaysHide;
    update_ui();
    emit state_changed();
}

// Clicking the row that is already the guide unchecks the button by itself; if the guide stays,
// the last step checks it again. An owner that answers later sets the mark through
// set_scene_guide.
void TrackRow::on_scene_guide_clicked() {
    // The owner decides which row is the guide and calls set_scene_guide.
    emit scene_guide_changed(track_name);
    // Undo the click's own check mark unless the owner has made it true.
    if (children_)
        children_->scene_btn->setChecked(scene_guide_);
}

void TrackRow::set_scene_guide(bool value) {
    scene_guide_ = value;
    apply_row_highlight();
    update_ui();
}

// The page button is styled by the selection too, but not by the guide, hence the extra call that
// set_scene_guide lacks.
void TrackRow::set_selected(bool value) {
    selected_ = value;
    apply_row_highlight();
    update_ui();
    apply_page_btn();
}

void TrackRow::set_page(const QList<PageEntry>& entries) {
    pages_ = entries;
    apply_page_btn();
}

void TrackRow::update_ui() {
    if (!children_)
        return;
    QPushButton* never_btn = children_->never_btn;
    QPushButton* always_btn = children_->always_btn;
    QPushButton* scene_btn = children_->scene_btn;
    // Under NeverHide the never button is on and the always button dimmed; under Normal both are
    // idle. The guide button is independent of the rule and is never dimmed.
    const auto look = [](bool on, bool dimmed) {
        return on       ? QStringLiteral("on")
               : dimmed ? QStringLiteral("dimmed")
                        : QStringLiteral("idle");
    };
    const bool ruled = rule_ == TrackRule::NeverHide || rule_ == TrackRule::AlwaysHide;
    for (QPushButton* button : {never_btn, always_btn, scene_btn})
        set_look(button, "selected", selected_);
    set_look(never_btn, "state", look(rule_ == TrackRule::NeverHide, ruled));
    set_look(always_btn, "state", look(rule_ == TrackRule::AlwaysHide, ruled));
    // A checkable button flips itself on a click, so the mark is set again from rule_.
    never_btn->setChecked(rule_ == TrackRule::NeverHide);
    always_btn->setChecked(rule_ == TrackRule::AlwaysHide);
    set_look(children_->name_label, "tone",
             rule_ == TrackRule::NeverHide    ? QStringLiteral("positive")
             : rule_ == TrackRule::AlwaysHide ? QStringLiteral("negative")
                                              : QString());

    scene_btn->setChecked(scene_guide_);
    set_look(scene_btn, "state", look(scene_guide_, false));
}

void TrackRow::apply_row_highlight() {
    // An unbuilt row is never shown.
    if (!children_)
        return;
    // The guide's gold wins over the selection's teal.
    set_look(this, "state",
             scene_guide_ ? QStringLiteral("guide")
             : selected_  ? QStringLiteral("selected")
                          : QString());
}

// Three looks: no page, one page with its colour and its name cut to 10 characters, or a count
// such as 3 pages. The colour is cleared in the first and last, or that of an earlier single page
// would stay.
void TrackRow::apply_page_btn() {
    if (!children_)
        return;
    QPushButton* page_btn = children_->page_btn;
    set_look(page_btn, "selected", selected_);
    if (pages_.isEmpty()) {
        page_btn->setText(QStringLiteral("—"));
        set_look(page_btn, "state", QStringLiteral("idle"));
        set_look(page_btn, "colour", QVariant());
        page_btn->setToolTip(UNASSIGNED_PAGE_TIP);
    } else if (pages_.size() == 1) {
        const PageEntry& page = pages_.front();
        page_btn->setText(first_chars(page.name, PAGE_NAME_CHARS));
        set_look(page_btn, "state", QStringLiteral("one"));
        set_look(page_btn, "colour", page.colour);
        // A tooltip guesses rich text: a page's name is shown as it is.
        page_btn->setToolTip(Qt::convertFromPlainText(page.name));
    } else {
        page_btn->setText(QStringLiteral("%1 pages").arg(pages_.size()));
        set_look(page_btn, "state", QStringLiteral("many"));
        set_look(page_btn, "colour", QVariant());
        page_btn->setToolTip(pages_tooltip(pages_));
    }
}

// Any mouse button selects, as event->button() is not looked at, but left presses on the push
// buttons are taken by them. On macOS Qt reports the Command key as ControlModifier. The row
// outlives the signal even if the list drops it, since drop_row defers the delete.
void TrackRow::mousePressEvent(QMouseEvent* event) {
    // Presses on the labels arrive here too: labels pass them to their parent.
    const Qt::KeyboardModifiers mods = event->modifiers();
    emit selection_toggled(track_name, mods.testFlag(Qt::ShiftModifier),
                           mods.testFlag(Qt::ControlModifier));
    QWidget::mousePressEvent(event);
}

} // namespace panel
