// Construction of the main window's widgets, menu bar and tray icon.
#include "app/icon_button.h"
#include "app/logo.h"
#include "app/update_banner.h"
#include "app/veilo_app.h"
#include "panel/action_bars.h"
#include "panel/looks.h"
#include "panel/palette.h"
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

// Goes into QUrl as it stands when the maker's logo label is made in build_header().
constexpr const char* MAKER_URL = "https://corvella.audio";

} // namespace

// Joined to the environment's resource folder without checking that the file exists, so callers
// handle a missing one. An absolute path comes back unchanged, because filePath() puts no folder
// before one.
QString VeiloApp::resource_path(const QString& relative) const {
    return QDir(env_.resource_dir).filePath(relative);
}

// Widgets are made without a parent here: adding them to a layout, or calling setCentralWidget(),
// hands them to Qt's parent tree, which deletes them with the window. The members are plain
// pointers into that tree.
void VeiloApp::build_window() {
    setWindowTitle(QStringLiteral("Veilo Rendavo"));
    setMinimumSize(430, 720);
    setup_menu_bar();

    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(build_left_column());
    divider_ = panel::looks::line(QFrame::VLine);
    divider_->setObjectName(QStringLiteral("divider"));
    // Hidden together with the track panel below, so the window opens with the left column alone.
    divider_->hide();
    row->addWidget(divider_);
    right_panel_ = new panel::TrackPanel(engine_);
    right_panel_->setObjectName(QStringLiteral("track_panel"));
    right_panel_->hide();
    // With stretch 1 the track panel takes the width left over, while the left column keeps its
    // fixed 450 pixels.
    row->addWidget(right_panel_, 1);
    setCentralWidget(central);
}

// Returns a column without a parent; the caller's layout takes it over. It runs before divider_
// and right_panel_ are made, so nothing in here may touch those two.
QWidget* VeiloApp::build_left_column() {
    auto* column = new QWidget;
    column->setFixedWidth(450);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    // The side margins of 20 and 10 leave 420 of the 450 pixels for the contents.
    layout->setContentsMargins(20, 20, 10, 20);

    layout->addLayout(build_header());

    auto* update_banner = new UpdateBanner(log_, *env_.desktop);
    // The check is started while the window is still being built, with the address and extra
    // certificates the environment gives.
    update_banner->start_check(env_.update_url, env_.extra_ca_certificates);
    layout->addWidget(update_banner);

    // Crossfade trim.
    auto* trim_group = new QGroupBox(QStringLiteral("Crossfade Trim"));
    auto* trim_row = new QHBoxLayout(trim_group);
    trim_row->addWidget(new QLabel(QStringLiteral("Trim selection by:")));
    // The starting value is text, as QLineEdit holds it, so a reader has to convert it to a
    // number.
    trim_frames_ = new QLineEdit(QStringLiteral("2"));
    trim_frames_->setObjectName(QStringLiteral("trim_frames"));
    trim_frames_->setMaximumWidth(50);
    trim_frames_->setAlignment(Qt::AlignCenter);
    trim_row->addWidget(trim_frames_);
    trim_row->addWidget(new QLabel(QStringLiteral("frames on each side")));
    trim_row->addStretch();
    layout->addWidget(trim_group);

    // Actions.
    auto* actions = new QGroupBox(QStringLiteral("Actions"));
    auto* actions_column = new QVBoxLayout(actions);
    const QString icons = resource_path(QStringLiteral("Icons"));
    focus_btn_ = new IconButton(QStringLiteral("Veilo"), QDir(icons).filePath("hide.png"), 72);
    focus_btn_->setObjectName(QStringLiteral("focus_button"));
    restore_btn_ =
        new IconButton(QStringLiteral("Rendavo"), QDir(icons).filePath("restore.png"), 72);
    restore_btn_->setObjectName(QStringLiteral("restore_button"));
    // Both actions start disabled, so no click can reach them until they are enabled.
    focus_btn_->setEnabled(false);
    restore_btn_->setEnabled(false);
    actions_column->addWidget(focus_btn_);
    actions_column->addWidget(restore_btn_);
    layout->addWidget(actions);

    action_status_ = new QLabel;
    action_status_->setObjectName(QStringLiteral("action_status"));
    // Messages carry session and track names: never read as markup.
    action_status_->setTextFormat(Qt::PlainText);
    action_status_->setAlignment(Qt::AlignCenter);
    action_status_->setWordWrap(true);
    // Qt does not evaluate a style sheet selector on a dynamic property again when the property
    // changes, so a widget already styled has to be repolished for a new tone to show.
    action_status_->setProperty("tone", QStringLiteral("muted"));
    action_status_->setProperty("result", true);
    layout->addWidget(action_status_);
    layout->addWidget(panel::looks::line(QFrame::HLine));

    autopilot_btn_ = new QPushButton(QStringLiteral("◎  Autopilot"));
    autopilot_btn_->setObjectName(QStringLiteral("autopilot_button"));
    autopilot_btn_->setFixedHeight(30);
    autopilot_btn_->setEnabled(false);
    layout->addWidget(autopilot_btn_);
    layout->addWidget(panel::looks::line(QFrame::HLine));

    // No member points to this bar: it works through the engine reference it is given, and the
    // column owns it.
    layout->addWidget(new panel::PageViewBar(engine_));
    layout->addWidget(panel::looks::line(QFrame::HLine));
    wc_bar_ = new panel::WindowConfigBar(engine_);
    layout->addWidget(wc_bar_);

    // Takes up the spare height, which keeps the track button and the panic row at the bottom of
    // the column.
    layout->addStretch();

    track_panel_btn_ = new QPushButton(QStringLiteral("▶  Track Rules"));
    track_panel_btn_->setObjectName(QStringLiteral("track_panel_button"));
    // Has to agree with the panel's real state: build_window() hides the panel, hence "closed".
    track_panel_btn_->setProperty("state", QStringLiteral("closed"));
    // The panel does not exist yet at this point. The connection is still sound, because clicks
    // are delivered by the event loop, after build_window() has finished.
    connect(track_panel_btn_, &QPushButton::clicked, this, &VeiloApp::toggle_track_panel);
    layout->addWidget(track_panel_btn_);

    auto* bottom = new QHBoxLayout;
    panic_btn_ = new QPushButton(QStringLiteral("Panic"));
    panic_btn_->setObjectName(QStringLiteral("panic_button"));
    panic_btn_->setToolTip(
        QStringLiteral("Restore tracks/heights to the last known-good state and clear all Veilo "
                       "state"));
    // Starts disabled like the action buttons, so there is nothing to restore from before it is
    // enabled.
    panic_btn_->setEnabled(false);
    bottom->addWidget(panic_btn_);
    bottom->addStretch();
    layout->addLayout(bottom);
    return column;
}

// The program's logo, the connection and selection lines, the maker's logo.
QLayout* VeiloApp::build_header() {
    // The layout has no parent until build_left_column() passes it to addLayout(), which takes
    // ownership of it and its widgets.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 0, 0);
    header->setAlignment(Qt::AlignVCenter);
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("veilo_logo"));
    const QPixmap logo_image(resource_path(QStringLiteral("veilo_logo.png")));
    // A missing or unreadable image gives a null pixmap. The empty label then keeps a 70 by 70
    // square, so the header's layout holds.
    if (logo_image.isNull()) {
        logo->setFixedSize(70, 70);
    } else {
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels and then marked with the ratio, so the logo stays sharp on dense
        // screens. A 300 by 200 image at ratio 2 becomes 210 by 140 device pixels, shown as 105 by
        // 70.
        QPixmap scaled = logo_image.scaledToHeight(qRound(70 * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        logo->setPixmap(scaled);
        logo->setFixedSize(qRound(scaled.width() / ratio), 70);
    }
    header->addWidget(logo);

    auto* status_column = new QVBoxLayout;
    status_column->setSpacing(4);
    status_column->setAlignment(Qt::AlignVCenter);
    pt_status_ = new QLabel(QStringLiteral("● Connecting to Pro Tools..."));
    pt_status_->setObjectName(QStringLiteral("pt_status"));
    // Plain text shows anything that looks like markup as typed, instead of letting QLabel detect
    // and render it.
    pt_status_->setTextFormat(Qt::PlainText);
    pt_status_->setAlignment(Qt::AlignCenter);
    pt_status_->setProperty("tone", QStringLiteral("pending"));
    selection_label_ = new QLabel(QStringLiteral("No timeline selection"));
    selection_label_->setObjectName(QStringLiteral("selection_label"));
    selection_label_->setTextFormat(Qt::PlainText);
    selection_label_->setAlignment(Qt::AlignCenter);
    // Long sample counts would otherwise be cut off beside the logos.
    selection_label_->setWordWrap(true);
    selection_label_->setProperty("tone", QStringLiteral("quiet"));
    status_column->addWidget(pt_status_);
    status_column->addWidget(selection_label_);
    // The status lines get all the width the two logos leave.
    header->addLayout(status_column, 1);

    const QString maker_svg = resource_path(QStringLiteral("qvlLogo.svg"));
    if (QFileInfo::exists(maker_svg)) {
        // Comes to 42 pixels, three fifths of the program logo's height.
        const int height = static_cast<int>(70 * 0.6);
        const QPixmap normal =
            make_logo_pixmap(maker_svg, height, QString::fromLatin1(panel::palette::maker));
        const QPixmap hover =
            make_logo_pixmap(maker_svg, height, QString::fromLatin1(panel::palette::maker_hover));
        // Both images are needed, since the label swaps them under the pointer. If either failed
        // to render, the header goes without the maker's logo.
        if (!normal.isNull() && !hover.isNull()) {
            auto* maker = new ClickableLogoLabel(normal, hover, QUrl(MAKER_URL), *env_.desktop);
            header->addWidget(maker, 0, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    return header;
}

// On macOS the menu roles move these actions into the application menu; on other platforms they
// stay in the menu made here.
void VeiloApp::setup_menu_bar() {
    auto* menu = menuBar()->addMenu(QStringLiteral("Veilo Rendavo"));
    auto* about = menu->addAction(QStringLiteral("About Veilo Rendavo"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &VeiloApp::show_about);
    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut letter.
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

// The window is the parent of both the icon and its menu. The menu needs that, because
// setContextMenu() does not take ownership.
void VeiloApp::setup_tray(const QString& icons_dir) {
    tray_ = new QSystemTrayIcon(QIcon(QDir(icons_dir).filePath("veilo_tray.png")), this);
    tray_->setObjectName(QStringLiteral("tray"));
    tray_->setToolTip(QStringLiteral("Veilo Rendavo"));
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Show")), &QAction::triggered, this,
            &VeiloApp::show_from_tray);
    menu->addSeparator();
    // Goes through quit() so that the application gets a Quit event, which the event filters on
    // qApp use to end running work. Calling exit() would pass them by.
    connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, qApp,
            &QCoreApplication::quit);
    tray_->setContextMenu(menu);
    // A tray icon stays invisible until it is shown.
    tray_->show();
}

} // namespace app
