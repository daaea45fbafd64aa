// Construction of the main window's widgets, menu bar and tray icon.
#include "app/icon_button.h"
#include "app/logo.h"
#include "app/veilo_app.h"
#include "panel/pages_bar.h"
#include "panel/track_list.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace app {

namespace {

constexpr const char* MAKER_URL = "https://corvella.audio";
const QString SMALL_BUTTON =
    QStringLiteral("QPushButton { background-color: #1e4550; color: #8ab8be; border-radius: %1px; "
                   "padding: %2; font-size: %3px; }");
const QString CAPTION = QStringLiteral("color: #4a7a80; font-size: 11px;");

QFrame* line(QFrame::Shape shape) {
    auto* frame = new QFrame;
    frame->setFrameShape(shape);
    frame->setStyleSheet(QStringLiteral("color: #2a4f58;"));
    return frame;
}

QPushButton* small_button(const QString& text, const QString& padding = QStringLiteral("0px"),
                          int font_px = 13, int radius = 4) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(SMALL_BUTTON.arg(radius).arg(padding).arg(font_px));
    return button;
}

QPushButton* arrow_button(const QString& text, int width) {
    auto* button = small_button(text);
    button->setFixedSize(width, 28);
    button->setEnabled(false);
    return button;
}

QLabel* dim_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #555555; font-size: 11px;"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace

QString VeiloApp::resource_path(const QString& relative) const {
    return QDir(env_.resource_dir).filePath(relative);
}

void VeiloApp::build_window() {
    setWindowTitle(QStringLiteral("Veilo Rendavo"));
    setMinimumSize(430, 720);
    setup_menu_bar();

    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(build_left_column());
    divider = line(QFrame::VLine);
    divider->hide();
    row->addWidget(divider);
    right_panel = build_track_panel();
    right_panel->hide();
    row->addWidget(right_panel, 1);
    setCentralWidget(central);
}

QWidget* VeiloApp::build_left_column() {
    auto* column = new QWidget;
    column->setFixedWidth(450);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 10, 20);

    // Header: program logo, connection and selection, maker logo.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 0, 0);
    header->setAlignment(Qt::AlignVCenter);
    auto* logo = new QLabel;
    logo->setStyleSheet(QStringLiteral("background: transparent;"));
    const QPixmap logo_image(resource_path(QStringLiteral("veilo_logo.png")));
    if (logo_image.isNull()) {
        logo->setFixedSize(70, 70);
    } else {
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled = logo_image.scaledToHeight(qRound(70 * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        logo->setPixmap(scaled);
        logo->setFixedSize(qRound(scaled.width() / ratio), 70);
    }
    header->addWidget(logo);

    auto* status_column = new QVBoxLayout;
    status_column->setSpacing(4);
    status_column->setAlignment(Qt::AlignVCenter);
    pt_status = new QLabel(QStringLiteral("● Connecting to Pro Tools..."));
    pt_status->setTextFormat(Qt::PlainText);
    pt_status->setAlignment(Qt::AlignCenter);
    pt_status->setStyleSheet(QStringLiteral("color: orange;"));
    selection_label = new QLabel(QStringLiteral("No timeline selection"));
    selection_label->setTextFormat(Qt::PlainText);
    selection_label->setAlignment(Qt::AlignCenter);
    // Long sample counts would otherwise be cut off beside the logos.
    selection_label->setWordWrap(true);
    selection_label->setStyleSheet(QStringLiteral("color: gray; font-size: 12px;"));
    status_column->addWidget(pt_status);
    status_column->addWidget(selection_label);
    header->addLayout(status_column, 1);

    const QString maker_svg = resource_path(QStringLiteral("qvlLogo.svg"));
    if (QFileInfo::exists(maker_svg)) {
        const int height = static_cast<int>(70 * 0.6);
        const QPixmap normal = make_logo_pixmap(maker_svg, height, QStringLiteral("#2a6070"));
        const QPixmap hover = make_logo_pixmap(maker_svg, height, QStringLiteral("#5ab8cc"));
        if (!normal.isNull() && !hover.isNull()) {
            auto* maker = new ClickableLogoLabel(normal, hover, QUrl(MAKER_URL), *env_.desktop);
            header->addWidget(maker, 0, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    layout->addLayout(header);

    // Update banner, shown by the update check.
    update_banner = new QFrame;
    update_banner->setObjectName(QStringLiteral("updateBanner"));
    update_banner->setStyleSheet(QStringLiteral(
        "QFrame#updateBanner { background-color: #1a3a1a; border: 1px solid #2a6a2a; "
        "border-radius: 4px; }"));
    auto* banner_row = new QHBoxLayout(update_banner);
    banner_row->setContentsMargins(8, 4, 8, 4);
    update_lbl = new QLabel;
    update_lbl->setTextFormat(Qt::PlainText);
    update_lbl->setStyleSheet(QStringLiteral("color: #88cc88; font-size: 11px;"));
    banner_row->addWidget(update_lbl, 1);
    update_dl_btn = new QPushButton(QStringLiteral("Download"));
    update_dl_btn->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #1a6a3a; color: white; border-radius: 4px; "
                       "padding: 3px 10px; font-size: 11px; }"));
    banner_row->addWidget(update_dl_btn);
    auto* dismiss = new QPushButton(QStringLiteral("✕"));
    dismiss->setFixedWidth(24);
    dismiss->setStyleSheet(QStringLiteral(
        "QPushButton { background: none; border: none; color: #88cc88; font-size: 12px; }"));
    connect(dismiss, &QPushButton::clicked, update_banner, &QWidget::hide);
    banner_row->addWidget(dismiss);
    update_banner->hide();
    layout->addWidget(update_banner);

    // Crossfade trim.
    auto* trim_group = new QGroupBox(QStringLiteral("Crossfade Trim"));
    auto* trim_row = new QHBoxLayout(trim_group);
    trim_row->addWidget(new QLabel(QStringLiteral("Trim selection by:")));
    trim_frames = new QLineEdit(QStringLiteral("2"));
    trim_frames->setMaximumWidth(50);
    trim_frames->setAlignment(Qt::AlignCenter);
    trim_row->addWidget(trim_frames);
    trim_row->addWidget(new QLabel(QStringLiteral("frames on each side")));
    trim_row->addStretch();
    layout->addWidget(trim_group);

    // Actions.
    auto* actions = new QGroupBox(QStringLiteral("Actions"));
    auto* actions_column = new QVBoxLayout(actions);
    const QString icons = resource_path(QStringLiteral("Icons"));
    focus_btn = new IconButton(QStringLiteral("Veilo"), QDir(icons).filePath("hide.png"), 72,
                               "#5B21B6", "#FFFFFF", "#0F2028", "#D5E3E5");
    restore_btn = new IconButton(QStringLiteral("Rendavo"), QDir(icons).filePath("restore.png"), 72,
                                 "#5B21B6", "#FFFFFF", "#0F2028", "#D5E3E5");
    focus_btn->setEnabled(false);
    restore_btn->setEnabled(false);
    actions_column->addWidget(focus_btn);
    actions_column->addWidget(restore_btn);
    layout->addWidget(actions);

    action_status = new QLabel;
    // Messages carry session and track names: never read as markup.
    action_status->setTextFormat(Qt::PlainText);
    action_status->setAlignment(Qt::AlignCenter);
    action_status->setWordWrap(true);
    action_status->setStyleSheet(QStringLiteral("color: #aaaaaa; font-size: 12px;"));
    layout->addWidget(action_status);
    layout->addWidget(line(QFrame::HLine));

    autopilot_btn = new QPushButton(QStringLiteral("◎  Autopilot"));
    autopilot_btn->setFixedHeight(30);
    autopilot_btn->setEnabled(false);
    layout->addWidget(autopilot_btn);
    layout->addWidget(line(QFrame::HLine));

    // Page View.
    auto* page_caption = new QLabel(QStringLiteral("Page View"));
    page_caption->setStyleSheet(CAPTION);
    layout->addWidget(page_caption);
    auto* page_row = new QHBoxLayout;
    page_row->setSpacing(4);
    prev_page_btn = arrow_button(QStringLiteral("◀"), 30);
    page_flip_label = dim_label(QStringLiteral("No pages"));
    next_page_btn = arrow_button(QStringLiteral("▶"), 30);
    exit_page_btn = arrow_button(QStringLiteral("✕"), 28);
    exit_page_btn->setToolTip(QStringLiteral("Exit page view and restore all tracks"));
    page_row->addWidget(prev_page_btn);
    page_row->addWidget(page_flip_label, 1);
    page_row->addWidget(next_page_btn);
    page_row->addWidget(exit_page_btn);
    layout->addLayout(page_row);
    layout->addWidget(line(QFrame::HLine));

    // Window configurations.
    auto* wc_header = new QHBoxLayout;
    auto* wc_caption = new QLabel(QStringLiteral("Window Configs"));
    wc_caption->setStyleSheet(CAPTION);
    wc_header->addWidget(wc_caption);
    wc_header->addStretch();
    wc_transfer_btn = small_button(QStringLiteral("⇄"), QStringLiteral("0px"), 11, 3);
    wc_transfer_btn->setFixedSize(22, 18);
    wc_transfer_btn->setToolTip(QStringLiteral("Transfer Window Configs to/from another machine"));
    wc_header->addWidget(wc_transfer_btn);
    layout->addLayout(wc_header);
    auto* wc_row = new QHBoxLayout;
    wc_row->setSpacing(4);
    prev_wc_btn = arrow_button(QStringLiteral("◀"), 30);
    wc_label = dim_label(QStringLiteral("—"));
    next_wc_btn = arrow_button(QStringLiteral("▶"), 30);
    wc_row->addWidget(prev_wc_btn);
    wc_row->addWidget(wc_label, 1);
    wc_row->addWidget(next_wc_btn);
    layout->addLayout(wc_row);

    layout->addStretch();

    track_panel_btn = new QPushButton(QStringLiteral("▶  Track Rules"));
    track_panel_btn->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #122830; color: #4a7a80; padding: 5px; "
                       "border-radius: 4px; font-size: 11px; }"));
    connect(track_panel_btn, &QPushButton::clicked, this, &VeiloApp::toggle_track_panel);
    layout->addWidget(track_panel_btn);

    auto* bottom = new QHBoxLayout;
    panic_btn = new QPushButton(QStringLiteral("Panic"));
    panic_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #7a1a1a; color: #ffcccc; border-radius: 4px; "
        "padding: 4px 10px; font-size: 11px; }"
        "QPushButton:hover { background-color: #9a2222; }"
        "QPushButton:disabled { background-color: #2a1414; color: #664444; }"));
    panic_btn->setToolTip(
        QStringLiteral("Restore tracks/heights to the last known-good state and clear all Veilo "
                       "state"));
    panic_btn->setEnabled(false);
    bottom->addWidget(panic_btn);
    bottom->addStretch();
    layout->addLayout(bottom);
    return column;
}

QWidget* VeiloApp::build_track_panel() {
    auto* panel_widget = new QWidget;
    auto* layout = new QVBoxLayout(panel_widget);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 20, 20, 20);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Track List"));
    title->setFont(QFont(QStringLiteral("Helvetica"), 14, QFont::Bold));
    header->addWidget(title);
    header->addStretch();
    inherit_btn = small_button(QStringLiteral("⬇ Inherit"), QStringLiteral("4px"));
    header->addWidget(inherit_btn);
    refresh_btn = small_button(QStringLiteral("↻ Refresh"), QStringLiteral("4px"));
    header->addWidget(refresh_btn);
    recalc_btn = small_button(QStringLiteral("↺ Recalc Scenes"), QStringLiteral("4px"));
    recalc_btn->setEnabled(false);
    header->addWidget(recalc_btn);
    layout->addLayout(header);

    auto* legend = new QHBoxLayout;
    const std::pair<const char*, const char*> legend_items[] = {
        {"● Never Hide", "#4caf50"}, {"● Always Hide", "#f44336"}, {"◎ Scene Guide", "#c47a00"}};
    for (const auto& [text, color] : legend_items) {
        auto* item = new QLabel(QString::fromUtf8(text));
        item->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(color));
        legend->addWidget(item);
    }
    legend->addStretch();
    layout->addLayout(legend);
    layout->addWidget(line(QFrame::HLine));

    auto* pages_header = new QHBoxLayout;
    pages_header->setSpacing(6);
    auto* pages_title = new QLabel(QStringLiteral("Pages"));
    pages_title->setStyleSheet(QStringLiteral("color: #7aaab0; font-size: 12px;"));
    pages_header->addWidget(pages_title);
    add_page_btn = small_button(QStringLiteral("+ Page"), QStringLiteral("1px 4px"), 11);
    add_page_btn->setFixedHeight(22);
    add_page_btn->setMaximumWidth(60);
    guess_btn = small_button(QStringLiteral("↺ Guess Folders"), QStringLiteral("1px 4px"), 11);
    guess_btn->setFixedHeight(22);
    guess_btn->setMaximumWidth(120);
    pages_header->addWidget(add_page_btn);
    pages_header->addWidget(guess_btn);
    pages_header->addStretch();
    layout->addLayout(pages_header);

    pages_chip_scroll = new panel::PagesBar(engine_->tracks(), engine_->pages());
    layout->addWidget(pages_chip_scroll);

    track_scroll = new panel::TrackList(engine_->tracks());
    layout->addWidget(track_scroll, 1);

    sel_bar = new QWidget;
    auto* sel_row = new QHBoxLayout(sel_bar);
    sel_row->setContentsMargins(4, 2, 4, 2);
    sel_row->setSpacing(6);
    sel_label = new QLabel;
    sel_label->setTextFormat(Qt::PlainText);
    sel_label->setStyleSheet(QStringLiteral("color: #80deea; font-size: 11px;"));
    sel_row->addWidget(sel_label);
    sel_row->addStretch();
    auto* clear = small_button(QStringLiteral("Clear"), QStringLiteral("0px"), 10, 3);
    clear->setFixedHeight(18);
    clear->setMaximumWidth(44);
    connect(clear, &QPushButton::clicked, &engine_->tracks(), &engine::TrackModel::clear_selection);
    sel_row->addWidget(clear);
    sel_bar->hide();
    layout->addWidget(sel_bar);
    return panel_widget;
}

void VeiloApp::setup_menu_bar() {
    auto* menu = menuBar()->addMenu(QStringLiteral("Veilo Rendavo"));
    auto* about = menu->addAction(QStringLiteral("About Veilo Rendavo"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &VeiloApp::show_about);
    auto* terms = menu->addAction(QStringLiteral("Terms && License Agreement…"));
    terms->setMenuRole(QAction::ApplicationSpecificRole);
    connect(terms, &QAction::triggered, this, &VeiloApp::show_eula);
    auto* copy = menu->addAction(QStringLiteral("Copy Diagnostics to Clipboard"));
    copy->setMenuRole(QAction::ApplicationSpecificRole);
    connect(copy, &QAction::triggered, this, &VeiloApp::copy_diagnostics);
    auto* reveal = menu->addAction(QStringLiteral("Show Diagnostics Log in Finder"));
    reveal->setMenuRole(QAction::ApplicationSpecificRole);
    connect(reveal, &QAction::triggered, this, &VeiloApp::show_diagnostics_log);
}

void VeiloApp::setup_tray(const QString& icons_dir) {
    tray = new QSystemTrayIcon(QIcon(QDir(icons_dir).filePath("veilo_tray.png")), this);
    tray->setToolTip(QStringLiteral("Veilo Rendavo"));
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QStringLiteral("background-color: #183135; color: #cccccc;"));
    connect(menu->addAction(QStringLiteral("Show")), &QAction::triggered, this,
            &VeiloApp::show_from_tray);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, qApp,
            &QCoreApplication::quit);
    tray->setContextMenu(menu);
    tray->show();
}

} // namespace app
