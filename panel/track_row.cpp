#include "panel/track_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

namespace panel {
namespace {

const QString UNASSIGNED_PAGE_TIP = QStringLiteral("Assign to page (click to change)");
constexpr int PAGE_NAME_CHARS = 10;

struct IdleColors {
    QString background;
    QString text;
    QString dimmed;
};

IdleColors idle_colors(bool selected) {
    if (selected)
        return {QStringLiteral("#295a6a"), QStringLiteral("#cceef5"), QStringLiteral("#6a9aa0")};
    return {QStringLiteral("#1e4550"), QStringLiteral("#8ab8be"), QStringLiteral("#4a7a80")};
}

QString button_style(const QString& background, const QString& text, const QString& extra = {}) {
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border-radius: 4px;%3 }")
        .arg(background, text, extra);
}

QString page_button_style(const QString& background, const QString& text) {
    return button_style(background, text, QStringLiteral(" font-size: 10px;"));
}

// Counts characters, not UTF-16 units, so a cut never splits one.
QString first_chars(const QString& text, int n) {
    const QList<uint> chars = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                             std::min<qsizetype>(n, chars.size()));
}

QString pages_tooltip(const QList<PageEntry>& entries) {
    QStringList lines;
    for (const PageEntry& page : entries)
        lines << QStringLiteral("<span style=\"color: %1;\">■</span>&nbsp;%2")
                     .arg(page.background, page.name.toHtmlEscaped());
    return QStringLiteral("<div>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</div>");
}

} // namespace

TrackRow::TrackRow(const QString& track_name, const QString& track_type, QWidget* parent)
    : QWidget(parent), track_name(track_name), track_type(track_type),
      state(engine::type_default(track_type)) {
    // The row paints its own highlight; the style rules name the row's type
    // so that they stay off its labels and buttons.
    setAttribute(Qt::WA_StyledBackground, true);
}

void TrackRow::ensure_built() {
    if (children_)
        return;
    children_ = Children{new QLabel(track_name, this),
                         new QLabel(QString(track_type).remove(QStringLiteral("TT_")), this),
                         new QPushButton(QStringLiteral("Never Hide"), this),
                         new QPushButton(QStringLiteral("Always Hide"), this),
                         new QPushButton(QStringLiteral("◎"), this),
                         new QPushButton(QStringLiteral("—"), this)};
    const Children& ui = *children_;
    // A track's name is shown as it is, never read as markup.
    ui.name_label->setTextFormat(Qt::PlainText);
    ui.type_label->setTextFormat(Qt::PlainText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    ui.name_label->setMinimumWidth(80);
    ui.name_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui.type_label->setStyleSheet(
        QStringLiteral("color: #666; font-size: 11px; background: transparent;"));
    // One width for every row, so the columns line up: the longest type's.
    ui.type_label->ensurePolished();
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

    connect(ui.never_btn, &QPushButton::clicked, this, &TrackRow::on_never_clicked);
    connect(ui.always_btn, &QPushButton::clicked, this, &TrackRow::on_always_clicked);
    connect(ui.scene_btn, &QPushButton::clicked, this, &TrackRow::on_scene_guide_clicked);
    connect(ui.page_btn, &QPushButton::clicked, this,
            [this] { emit page_menu_requested(track_name, children_->page_btn); });

    apply_row_highlight();
    update_ui();
    apply_page_btn();
    // Qt keeps using a cached style sheet of a widget that was never
    // polished; polishing now lets every later look change take effect even
    // before the row is first shown.
    ensurePolished();
}

QLabel* TrackRow::name_label() {
    ensure_built();
    return children_->name_label;
}

QLabel* TrackRow::type_label() {
    ensure_built();
    return children_->type_label;
}

QPushButton* TrackRow::never_btn() {
    ensure_built();
    return children_->never_btn;
}

QPushButton* TrackRow::always_btn() {
    ensure_built();
    return children_->always_btn;
}

QPushButton* TrackRow::scene_btn() {
    ensure_built();
    return children_->scene_btn;
}

QPushButton* TrackRow::page_btn() {
    ensure_built();
    return children_->page_btn;
}

void TrackRow::set_state(const QString& rule) {
    state = rule;
    update_ui();
}

void TrackRow::on_never_clicked() {
    state = state == NEVER_HIDE ? NORMAL : NEVER_HIDE;
    update_ui();
    emit state_changed();
}

void TrackRow::on_always_clicked() {
    state = state == ALWAYS_HIDE ? NORMAL : ALWAYS_HIDE;
    update_ui();
    emit state_changed();
}

void TrackRow::on_scene_guide_clicked() {
    // The owner decides which row is the guide and calls set_scene_guide.
    emit scene_guide_changed(track_name);
    // Undo the click's own check mark unless the owner has made it true.
    if (children_)
        children_->scene_btn->setChecked(is_scene_guide);
}

void TrackRow::set_scene_guide(bool value) {
    is_scene_guide = value;
    apply_row_highlight();
    update_ui();
}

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
    const IdleColors idle = idle_colors(selected_);
    const QString white = QStringLiteral("white");

    QString name_color = QStringLiteral("#cccccc");
    if (state == NEVER_HIDE) {
        never_btn->setStyleSheet(button_style(QStringLiteral("#1a6a3a"), white));
        always_btn->setStyleSheet(button_style(idle.background, idle.dimmed));
        name_color = QStringLiteral("#4caf50");
    } else if (state == ALWAYS_HIDE) {
        never_btn->setStyleSheet(button_style(idle.background, idle.dimmed));
        always_btn->setStyleSheet(button_style(QStringLiteral("#6a2020"), white));
        name_color = QStringLiteral("#f44336");
    } else {
        never_btn->setStyleSheet(button_style(idle.background, idle.text));
        always_btn->setStyleSheet(button_style(idle.background, idle.text));
    }
    never_btn->setChecked(state == NEVER_HIDE);
    always_btn->setChecked(state == ALWAYS_HIDE);
    children_->name_label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(name_color));

    scene_btn->setChecked(is_scene_guide);
    if (is_scene_guide)
        scene_btn->setStyleSheet(button_style(QStringLiteral("#8a5500"), QStringLiteral("#ffd080"),
                                              QStringLiteral(" font-weight: bold;")));
    else
        scene_btn->setStyleSheet(button_style(idle.background, QStringLiteral("#a05a10")));
}

void TrackRow::apply_row_highlight() {
    // A row's own style sheet is costly; an unbuilt row is never shown.
    if (!children_)
        return;
    // Qt's style sheets spell the namespaced type panel::TrackRow this way.
    const QString rule =
        QStringLiteral("panel--TrackRow { background-color: %1; border: 1px solid %2; "
                       "border-radius: 3px; }");
    // The guide's gold wins over the selection's teal.
    if (is_scene_guide)
        setStyleSheet(rule.arg(QStringLiteral("#4a2f00"), QStringLiteral("#c47a00")));
    else if (selected_)
        setStyleSheet(rule.arg(QStringLiteral("#2a5f6f"), QStringLiteral("transparent")));
    else
        setStyleSheet(rule.arg(QStringLiteral("transparent"), QStringLiteral("transparent")));
}

void TrackRow::apply_page_btn() {
    if (!children_)
        return;
    QPushButton* page_btn = children_->page_btn;
    if (pages_.isEmpty()) {
        const IdleColors idle = idle_colors(selected_);
        page_btn->setText(QStringLiteral("—"));
        page_btn->setStyleSheet(page_button_style(idle.background, idle.text));
        page_btn->setToolTip(UNASSIGNED_PAGE_TIP);
    } else if (pages_.size() == 1) {
        const PageEntry& page = pages_.front();
        page_btn->setText(first_chars(page.name, PAGE_NAME_CHARS));
        page_btn->setStyleSheet(page_button_style(page.background, page.text));
        page_btn->setToolTip(page.name);
    } else {
        page_btn->setText(QStringLiteral("%1 pages").arg(pages_.size()));
        page_btn->setStyleSheet(
            page_button_style(QStringLiteral("#1a3f50"), QStringLiteral("#80deea")));
        page_btn->setToolTip(pages_tooltip(pages_));
    }
}

void TrackRow::mousePressEvent(QMouseEvent* event) {
    // Presses on the labels arrive here too: labels pass them to their parent.
    const Qt::KeyboardModifiers mods = event->modifiers();
    emit selection_toggled(track_name, mods.testFlag(Qt::ShiftModifier),
                           mods.testFlag(Qt::ControlModifier));
    QWidget::mousePressEvent(event);
}

} // namespace panel
