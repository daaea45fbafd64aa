// Construction of the main window's widgets, menu bar and tray icon.
#include "app/icon_button.h"
#include "app/logo.h"
#include "app/update_banner.h"
#include "app/veilo_app.h"
#include "panel/action_bars.h"
#include "panel/looks.h"
#include "panel/track_panel.h"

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
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace app {

namespace {

constexpr const char* MAKER_URL = "https://corvella.audio";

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
    divider = panel::looks::line(QFrame::VLine);
    divider->hide();
    row->addWidget(divider);
    right_panel = new panel::TrackPanel(engine_);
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

    layout->addLayout(build_header());

    update_banner = new UpdateBanner(log_, *env_.desktop);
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
    layout->addWidget(panel::looks::line(QFrame::HLine));

    autopilot_btn = new QPushButton(QStringLiteral("◎  Autopilot"));
    autopilot_btn->setFixedHeight(30);
    autopilot_btn->setEnabled(false);
    layout->addWidget(autopilot_btn);
    layout->addWidget(panel::looks::line(QFrame::HLine));

    page_bar = new panel::PageViewBar(engine_);
    layout->addWidget(page_bar);
    layout->addWidget(panel::looks::line(QFrame::HLine));
    wc_bar = new panel::WindowConfigBar(engine_);
    layout->addWidget(wc_bar);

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

// The program's logo, the connection and selection lines, the maker's logo.
QLayout* VeiloApp::build_header() {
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
    return header;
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
