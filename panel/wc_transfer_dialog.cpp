/*
 * Moves Pro Tools window layouts between machines through a two-tab dialog. The export side runs a
 * capture worker on its own thread, takes its queued signals back, adds screenshots and keeps the
 * result in bundle_ until it is saved. The import side reads a file off the GUI thread into the
 * same bundle_, rebuilds source thumbnails and destination slots from it, and turns the drops into
 * a mapping. start_apply then checks access and hands bundle and mapping to stepper_, whose
 * changed signal drives show_step. Starting a capture clears bundle_, and a successful load
 * replaces it.
 */
#include "panel/wc_transfer_dialog.h"

#include "panel/style.h"

#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace panel {

namespace {

constexpr auto LAYOUT_FILTER = "Pro Tools Layout (*.ptlayout)";
constexpr int OVERLAY_MS = 2500;

// Names and titles come from sessions and files: never read as markup.
QLabel* styled_label(const QString& text, const char* role, const char* tone = nullptr,
                     Qt::TextFormat format = Qt::PlainText) {
    auto* label = new QLabel(text);
    label->setTextFormat(format);
    // Role and tone are dynamic properties, which a style sheet can select by. Tone stays unset
    // when none is given, so a rule that asks for a tone does not match the label.
    label->setProperty("role", QString::fromLatin1(role));
    if (tone)
        label->setProperty("tone", QString::fromLatin1(tone));
    return label;
}

QFrame* hline() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    return line;
}

QPushButton* primary_button(const QString& text, const char* name, int height) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("role", QStringLiteral("primary"));
    button->setFixedHeight(height);
    return button;
}

QString screen_info(const winconfig::ScreenRecord& s) {
    return QStringLiteral("%1×%2").arg(s.w).arg(s.h);
}

// A column of a screen's widget above its caption.
QWidget* screen_column(QWidget* top, int index, const QString& info) {
    // The caption shows the index as passed, and setup_mapping counts from 0: the first screen at
    // 2560 by 1440 reads "Screen 0  2560×1440". Both top and caption become children of the
    // column, so deleting the column deletes them too.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(top);
    auto* caption =
        styled_label(QStringLiteral("Screen %1  %2").arg(index).arg(info), "screen_caption");
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    return column;
}

// A panel of the mapping area: heading above a row of screen columns.
QFrame* screen_panel(const QString& heading, QHBoxLayout*& row) {
    auto* frame = new QFrame;
    frame->setProperty("role", QStringLiteral("screen_panel"));
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(styled_label(heading, "panel_heading"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The height is fixed and the vertical bar is off, so whatever is taller than the thumbnail
    // plus 30 pixels is cut off. The 30 pixels have to hold the spacing, the caption and the
    // horizontal scroll bar.
    scroll->setFixedHeight(winconfig::THUMB_H + 30);
    auto* content = new QWidget;
    // Hands the row back through the reference: build_import_tab passes src_row_ and dst_row_,
    // which setup_mapping fills later. Until that tab is built both are null.
    row = new QHBoxLayout(content);
    // No margins: a column and the scroll bar fill the fixed height exactly.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignLeft);
    // The content has its layout before the scroll area takes it, as QScrollArea requires. From
    // here the scroll area owns the content and, with it, the row.
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return frame;
}

void clear_row(QHBoxLayout* row) {
    // takeAt returns null once the row is empty, which ends the loop. The widgets are deleted at
    // once, together with the thumbnail or slot inside each column, so pointers kept elsewhere
    // dangle: setup_mapping clears src_thumbs_ and dst_slots_ straight after. The layout no longer
    // owns a taken item, hence the second delete.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// ---------------------------------------------------------------- overlay

ScreenFlashOverlay::ScreenFlashOverlay(const winconfig::ScreenRecord& screen, const QRect& area)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    // Without the translucent background the half-clear fill of paintEvent would hide the screen
    // beneath. The overlay has no parent and identify_screen keeps no pointer to it, so deletion
    // on close is what frees it.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(area);
    auto* label = new QLabel(
        QStringLiteral("Screen  %1\n%2 × %3").arg(screen.index).arg(screen.w).arg(screen.h), this);
    label->setObjectName(QStringLiteral("screen_flash_label"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(rect());
    // The label passes clicks through, so that any press closes.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    show();
    raise();
    // With this as the timer's context, a click that closes and deletes the overlay early also
    // drops the pending call.
    QTimer::singleShot(OVERLAY_MS, this, &QWidget::close);
}

void ScreenFlashOverlay::paintEvent(QPaintEvent*) {
    // Alpha 170 of 255 is about two thirds opaque, so the desktop stays visible but dimmed behind
    // the label.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 170));
}

void ScreenFlashOverlay::mousePressEvent(QMouseEvent*) {
    close();
}

// ---------------------------------------------------------------- thumbs

const QString SourceThumb::MIME_TYPE = QStringLiteral("application/x-veilo-source-screen");

SourceThumb::SourceThumb(int index, QPixmap pixmap, const QString& info, QWidget* parent)
    : QLabel(parent), idx_(index), pixmap_(std::move(pixmap)) {
    setFixedSize(winconfig::THUMB_W, winconfig::THUMB_H);
    setFrameShape(QFrame::Box);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Source screen %1  %2").arg(index).arg(info));
    setAlignment(Qt::AlignCenter);
    setPixmap(pixmap_);
}

void SourceThumb::mousePressEvent(QMouseEvent* event) {
    // The drag starts on the press itself, with no minimum distance to move, and only for the left
    // button.
    if (event->button() != Qt::LeftButton)
        return;
    auto* data = new QMimeData;
    // The index travels twice. DestSlot::dragEnterEvent looks for text, while dropEvent reads only
    // MIME_TYPE, so both are needed for a drop to map: for screen 1 each holds the digit 1. The
    // drag takes ownership of the data.
    data->setText(QString::number(idx_));
    data->setData(MIME_TYPE, QByteArray::number(idx_));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(pixmap_.scaled(130, 73, Qt::IgnoreAspectRatio));
    // Returns once the drag has ended. The result is not needed, because the slot records the
    // mapping in its own dropEvent.
    drag->exec(Qt::CopyAction);
}

DestSlot::DestSlot(int index, const QString& info, SourceLookup lookup, QWidget* parent)
    : QFrame(parent), idx_(index), lookup_(std::move(lookup)),
      text_label_(new QLabel(
          QStringLiteral("Screen %1\n%2\n\nDrop source here").arg(index).arg(info), this)),
      image_label_(new QLabel(this)), tag_label_(new QLabel(this)) {
    using winconfig::THUMB_H;
    using winconfig::THUMB_W;
    // The labels overlap at fixed positions instead of using a layout. Siblings created later
    // paint on top, so the picture covers the text, the tag covers the picture's lowest 22 pixels,
    // and the identify button, created last, stays visible and clickable on a filled slot.
    setFixedSize(THUMB_W, THUMB_H);
    setAcceptDrops(true);
    setProperty("state", QStringLiteral("empty"));
    text_label_->setObjectName(QStringLiteral("slot_text"));
    text_label_->setAlignment(Qt::AlignCenter);
    text_label_->setGeometry(0, 0, THUMB_W, THUMB_H);
    image_label_->setObjectName(QStringLiteral("slot_image"));
    image_label_->setGeometry(0, 0, THUMB_W, THUMB_H);
    image_label_->hide();
    tag_label_->setObjectName(QStringLiteral("slot_tag"));
    tag_label_->setAlignment(Qt::AlignCenter);
    tag_label_->setGeometry(0, THUMB_H - 22, THUMB_W, 22);
    tag_label_->hide();
    auto* identify_btn = new QPushButton(QStringLiteral("◎"), this);
    identify_btn->setObjectName(QStringLiteral("identify_button"));
    identify_btn->setToolTip(QStringLiteral("Flash this monitor so you can identify it"));
    // A width of 24 placed 28 from the right edge leaves a margin of 4 pixels, the same as at the
    // top.
    identify_btn->setGeometry(THUMB_W - 28, 4, 24, 20);
    connect(identify_btn, &QPushButton::clicked, this, [this] { emit identify(idx_); });
}

void DestSlot::assign(int source, const QPixmap& pixmap) {
    // Replaces whatever source the slot had; nothing sets it back to empty, so only a rebuild by
    // setup_mapping gives empty slots again. The same source may be assigned to several slots, as
    // no other slot is looked at here. changed goes out last, when mapped_src_ is already set,
    // because its receiver reads the mapping back through get_mapping.
    mapped_src_ = source;
    text_label_->hide();
    image_label_->setPixmap(pixmap.scaled(winconfig::THUMB_W, winconfig::THUMB_H,
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    image_label_->show();
    tag_label_->setText(QStringLiteral("↑ Source screen %1").arg(source));
    tag_label_->show();
    set_look(this, "state", QStringLiteral("filled"));
    emit changed();
}

void DestSlot::show_resting_look() {
    // Tests whether a source is present, not its number, so a slot mapped to source screen 0
    // counts as filled.
    set_look(this, "state", mapped_src_ ? QStringLiteral("filled") : QStringLiteral("empty"));
}

void DestSlot::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting here is what lets the drop event arrive later. Any drag with text gets the hover
    // look, even one from another program; dropEvent makes the final choice by MIME_TYPE.
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    set_look(this, "state", QStringLiteral("hover"));
}

void DestSlot::dragLeaveEvent(QDragLeaveEvent*) {
    show_resting_look();
}

void DestSlot::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    // Only our own thumbnails carry a source; text from elsewhere is no
    // mapping.
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(SourceThumb::MIME_TYPE)) {
        bool number = false;
        // Data that is no number, or an index the lookup does not know, falls through to the
        // resting look, so an earlier mapping survives a failed drop. After a successful assign
        // the early return skips that, since assign has already set the filled look.
        const int source = data->data(SourceThumb::MIME_TYPE).toInt(&number);
        if (number)
            if (const std::optional<QPixmap> pixmap = lookup_(source)) {
                assign(source, *pixmap);
                return;
            }
    }
    show_resting_look();
}

// ---------------------------------------------------------------- dialog

WCTransferDialog::WCTransferDialog(TransferContext context,
                                   std::vector<engine::WindowConfig> configs, QWidget* parent)
    : QDialog(parent), context_(std::move(context)),
      stepper_(context_.sender, *context_.access, context_.waits.apply_settle_ms) {
    // configs_ must be filled before the tabs are built, because build_export_tab lists them and
    // sizes the progress bar by them. stepper_ is constructed from context_, which works because
    // context_ is declared before it in the class; context_.access must not be null, as it is
    // dereferenced there.
    for (const engine::WindowConfig& c : configs)
        configs_.push_back({c.number, c.name});
    setWindowTitle(QStringLiteral("Window Configuration Transfer"));
    setMinimumSize(720, 540);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("transfer_tabs"));
    tabs->addTab(build_export_tab(), QStringLiteral("Export from this machine"));
    tabs->addTab(build_import_tab(), QStringLiteral("Import to this machine"));
    layout->addWidget(tabs);
    connect(&stepper_, &winconfig::ApplyStepper::changed, this, &WCTransferDialog::show_step);
}

WCTransferDialog::~WCTransferDialog() {
    // Both pointers are QPointers and turn null when their object is deleted, so the checks also
    // cover a capture that is long over. The thread is a child of the dialog, and destroying a
    // QThread that still runs ends the program, hence the wait. quit takes effect only when the
    // worker's run returns to the event loop, so cancelling first keeps that wait short.
    if (worker_)
        worker_->cancel();
    if (thread_) {
        thread_->quit();
        thread_->wait();
    }
}

QWidget* WCTransferDialog::build_export_tab() {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(10);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* intro = styled_label(
        QStringLiteral("Captures the current window positions for each Pro Tools Window "
                       "Configuration on this machine and saves them to a <b>.ptlayout</b> file "
                       "you can carry to another studio."),
        "subtitle", nullptr, Qt::RichText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addWidget(hline());
    if (configs_.empty()) {
        auto* none = styled_label(
            QStringLiteral("No Window Configurations found in this Pro Tools session.\n"
                           "Create them via Window → Configurations → New Configuration."),
            "body", "warning");
        none->setWordWrap(true);
        layout->addWidget(none);
    } else {
        layout->addWidget(
            styled_label(QStringLiteral("Detected Window Configurations:"), "section"));
        for (const winconfig::CaptureEntry& c : configs_)
            layout->addWidget(styled_label(QStringLiteral("  ◎  %1").arg(c.name), "body"));
    }
    layout->addWidget(hline());
    // "&&" shows one "&" rather than marking a shortcut.
    capture_btn_ = primary_button(QStringLiteral("⬇  Capture && Export…"), "capture_button", 34);
    capture_btn_->setEnabled(!configs_.empty());
    connect(capture_btn_, &QPushButton::clicked, this, &WCTransferDialog::start_capture);
    layout->addWidget(capture_btn_);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("capture_progress"));
    // A range of 0 to 0 would make QProgressBar show its endless busy animation, so an empty list
    // gets a maximum of 1.
    progress_->setRange(0, configs_.empty() ? 1 : int(configs_.size()));
    progress_->hide();
    layout->addWidget(progress_);
    cap_status_ = styled_label(QString(), "note", "soft");
    cap_status_->setObjectName(QStringLiteral("capture_status"));
    cap_status_->setAlignment(Qt::AlignCenter);
    cap_status_->hide();
    layout->addWidget(cap_status_);
    save_btn_ = primary_button(QStringLiteral("💾  Save .ptlayout…"), "save_button", 34);
    save_btn_->hide();
    connect(save_btn_, &QPushButton::clicked, this, &WCTransferDialog::save_bundle);
    layout->addWidget(save_btn_);
    layout->addStretch();
    return tab;
}

void WCTransferDialog::start_capture() {
    // A dialog that was closed but not deleted can capture again, so its results must count once
    // more.
    closed_ = false;
    capture_btn_->setEnabled(false);
    progress_->setValue(0);
    progress_->show();
    cap_status_->setText(QStringLiteral("Initialising…"));
    cap_status_->show();
    save_btn_->hide();
    // Drops the bundle of an earlier capture or load. Until a new one arrives, save_bundle and
    // start_apply return without doing anything.
    bundle_.reset();
    if (worker_)
        worker_->cancel();
    // The screen list belongs to the GUI thread: taken here, handed over.
    auto* worker =
        new winconfig::CaptureWorker(context_.capture_sender(), configs_, context_.access,
                                     context_.access->screens(), context_.waits);
    auto* thread = new QThread(this);
    worker->moveToThread(thread);
    // The worker lives in the new thread by now, so run executes there. The three signals below
    // are queued explicitly so that their handlers, which change widgets, run on the GUI thread.
    connect(thread, &QThread::started, worker, &winconfig::CaptureWorker::run);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &winconfig::CaptureWorker::progress, this, &WCTransferDialog::on_cap_progress,
            Qt::QueuedConnection);
    connect(worker, &winconfig::CaptureWorker::finished, this, &WCTransferDialog::on_cap_done,
            Qt::QueuedConnection);
    connect(worker, &winconfig::CaptureWorker::error, this, &WCTransferDialog::on_cap_error,
            Qt::QueuedConnection);
    worker_ = worker;
    thread_ = thread;
    thread->start();
}

void WCTransferDialog::on_cap_progress(int done, int total, const QString& name) {
    if (closed_)
        return;
    progress_->setMaximum(total);
    progress_->setValue(done);
    cap_status_->setText(winconfig::capture_progress_text(done, total, name));
}

void WCTransferDialog::on_cap_done(winconfig::Bundle bundle) {
    // The worker's return leaves the thread's event loop running, so it has to be told to quit.
    // This comes before the check of closed_, otherwise a capture that ends after closing would
    // leave its thread running.
    if (thread_)
        thread_->quit();
    if (closed_)
        return;
    try {
        // Screenshots are taken here on the GUI thread, after the worker is done, and for the
        // screens the capture recorded. If this throws, the capture counts as failed: bundle_
        // stays empty and the save button stays hidden.
        bundle.screenshots = context_.access->take_screenshots(bundle.screens);
    } catch (const std::exception& e) {
        on_cap_error(QString::fromUtf8(e.what()));
        return;
    }
    // Counted before the move, which may leave bundle.configs empty.
    const int n = int(bundle.configs.size());
    bundle_ = std::move(bundle);
    cap_status_->setText(winconfig::captured_text(n));
    save_btn_->show();
}

void WCTransferDialog::on_cap_error(const QString& text) {
    if (thread_)
        thread_->quit();
    if (closed_)
        return;
    // Makes a retry possible. The status line stays to show the reason, and only the progress bar
    // goes.
    capture_btn_->setEnabled(true);
    cap_status_->setText(QStringLiteral("⚠ %1").arg(text));
    progress_->hide();
}

void WCTransferDialog::save_bundle() {
    if (!bundle_)
        return;
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Window Layout"), QString(), QString::fromLatin1(LAYOUT_FILTER));
    if (!name.isEmpty())
        save_bundle_to(name);
}

void WCTransferDialog::save_bundle_to(const QString& name) {
    if (!bundle_)
        return;
    // The message names the file from this path, not from the name chosen, so it shows what was
    // really written. bundle_ is kept either way, so a failed save can be tried again.
    const QString path = winconfig::with_layout_extension(name);
    try {
        winconfig::save(path, *bundle_);
        cap_status_->setText(QStringLiteral("✓ Saved to %1").arg(QFileInfo(path).fileName()));
    } catch (const std::exception& e) {
        cap_status_->setText(QStringLiteral("⚠ Save failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

// A capture may be inside a PTSL call or a wait for Pro Tools: the window
// closes at once, and a dialog that goes when closed goes once its worker
// has finished.
void WCTransferDialog::closeEvent(QCloseEvent* event) {
    closed_ = true;
    if (worker_)
        worker_->cancel();
    if (thread_ && thread_->isRunning()) {
        thread_->quit();
        if (testAttribute(Qt::WA_DeleteOnClose)) {
            // Qt looks at this attribute after the close event returns. Left on, it would delete
            // the dialog now, and the destructor would block the GUI thread until the worker
            // returned. Deletion moves to the thread's finished signal instead, when the
            // destructor's wait has nothing left to wait for. With the attribute off, a second
            // close does not connect again.
            setAttribute(Qt::WA_DeleteOnClose, false);
            connect(thread_, &QThread::finished, this, &QObject::deleteLater);
        }
    }
    QDialog::closeEvent(event);
}

QWidget* WCTransferDialog::build_import_tab() {
    // Builds all stages at once and hides the later ones. on_layout_read shows the mapping and the
    // apply button, start_apply swaps them for the step area, and show_step ends with done_label_.
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(10);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* intro = styled_label(
        QStringLiteral("Load a <b>.ptlayout</b> file captured on another machine, map screens, "
                       "and Veilo Rendavo will reposition each Window Configuration's windows so "
                       "you only need to click <i>Update</i> in Pro Tools."),
        "subtitle", nullptr, Qt::RichText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    load_btn_ = new QPushButton(QStringLiteral("📂  Load .ptlayout file…"));
    load_btn_->setObjectName(QStringLiteral("load_button"));
    load_btn_->setFixedHeight(34);
    connect(load_btn_, &QPushButton::clicked, this, &WCTransferDialog::load_file);
    layout->addWidget(load_btn_);
    layout->addWidget(hline());
    src_info_ = styled_label(QString(), "note", "soft");
    src_info_->setObjectName(QStringLiteral("source_info"));
    src_info_->hide();
    layout->addWidget(src_info_);
    other_system_ = styled_label(QString(), "note", "warning");
    other_system_->setObjectName(QStringLiteral("other_system_note"));
    other_system_->setWordWrap(true);
    other_system_->hide();
    layout->addWidget(other_system_);

    mapping_area_ = new QWidget;
    mapping_area_->setObjectName(QStringLiteral("mapping_area"));
    auto* mapping = new QVBoxLayout(mapping_area_);
    mapping->setContentsMargins(0, 0, 0, 0);
    mapping->setSpacing(6);
    mapping->addWidget(
        styled_label(QStringLiteral("Map source screens → this machine's screens"), "section"));
    mapping->addWidget(
        styled_label(QStringLiteral("Drag a source thumbnail onto the destination screen it "
                                    "corresponds to."),
                     "hint"));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(screen_panel(QStringLiteral("SOURCE MACHINE"), src_row_));
    row->addWidget(styled_label(QStringLiteral("→"), "arrow"), 0, Qt::AlignVCenter);
    row->addWidget(screen_panel(QStringLiteral("THIS MACHINE"), dst_row_));
    mapping->addLayout(row);
    mapping_area_->hide();
    layout->addWidget(mapping_area_);

    apply_btn_ = primary_button(QStringLiteral("▶  Start Applying"), "apply_button", 34);
    apply_btn_->setEnabled(false);
    apply_btn_->hide();
    connect(apply_btn_, &QPushButton::clicked, this, &WCTransferDialog::start_apply);
    layout->addWidget(apply_btn_);
    layout->addWidget(hline());

    step_area_ = new QWidget;
    step_area_->setObjectName(QStringLiteral("step_area"));
    auto* steps = new QVBoxLayout(step_area_);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(8);
    step_heading_ = new QLabel;
    step_heading_->setObjectName(QStringLiteral("step_heading"));
    step_heading_->setTextFormat(Qt::PlainText);
    step_heading_->setFont(QFont(QStringLiteral("Helvetica"), 13, QFont::Bold));
    steps->addWidget(step_heading_);
    step_instruction_ = new QLabel;
    step_instruction_->setObjectName(QStringLiteral("step_instruction"));
    step_instruction_->setTextFormat(Qt::PlainText);
    step_instruction_->setWordWrap(true);
    steps->addWidget(step_instruction_);
    auto* next_row = new QHBoxLayout;
    next_row->addStretch();
    next_btn_ = primary_button(QStringLiteral("Next  →"), "step_next_button", 30);
    next_btn_->setEnabled(false);
    // Goes straight to the stepper; the dialog learns the outcome through the changed signal, and
    // show_step then sets the button's text and whether it is enabled.
    connect(next_btn_, &QPushButton::clicked, &stepper_, &winconfig::ApplyStepper::next);
    next_row->addWidget(next_btn_);
    steps->addLayout(next_row);
    step_area_->hide();
    layout->addWidget(step_area_);

    done_label_ = new QLabel;
    done_label_->setObjectName(QStringLiteral("done_label"));
    done_label_->setTextFormat(Qt::PlainText);
    done_label_->setAlignment(Qt::AlignCenter);
    done_label_->hide();
    layout->addWidget(done_label_);
    layout->addStretch();
    return tab;
}

void WCTransferDialog::warn(const QString& title, const QString& text) {
    // Window-modal and non-blocking, so the program's loop goes on.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void WCTransferDialog::load_file() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load Window Layout"), QString(), QString::fromLatin1(LAYOUT_FILTER));
    if (!path.isEmpty())
        load_file_from(path);
}

void WCTransferDialog::load_file_from(const QString& path) {
    // Pictures of many large screens take a while to decode.
    load_btn_->setEnabled(false);
    src_info_->setText(QStringLiteral("Loading…"));
    src_info_->show();
    struct Read {
        std::optional<winconfig::Bundle> bundle;
        QString error;
    };
    // The first function copies the path and touches no member of the dialog, as it runs off the
    // GUI thread. It turns an exception into the error text, so on_layout_read gets either a
    // bundle or a reason. The second function passes that on to the widgets.
    file_thread_.run(
        [path] {
            Read read;
            try {
                read.bundle = winconfig::load(path);
            } catch (const std::exception& e) {
                read.error = QString::fromUtf8(e.what());
            }
            return read;
        },
        [this](const Read& read) { on_layout_read(read.bundle, read.error); });
}

void WCTransferDialog::on_layout_read(const std::optional<winconfig::Bundle>& loaded,
                                      const QString& error) {
    load_btn_->setEnabled(true);
    if (!loaded) {
        // What was shown before stays.
        if (bundle_)
            src_info_->setText(winconfig::source_info_text(*bundle_));
        else
            src_info_->hide();
        warn(QStringLiteral("Load Error"), QStringLiteral("Could not read file:\n%1").arg(error));
        emit layout_loaded(false);
        return;
    }
    bundle_ = *loaded;
    src_info_->setText(winconfig::source_info_text(*bundle_));
    src_info_->show();
    const QString other =
        winconfig::other_system_text(*bundle_, context_.access->system(), context_.access->units());
    other_system_->setText(other);
    other_system_->setVisible(!other.isEmpty());
    // The columns are rebuilt before the area is shown. The step area and the done label of an
    // earlier apply are hidden below, so a new layout starts again at the mapping stage.
    setup_mapping(*bundle_);
    mapping_area_->show();
    apply_btn_->show();
    step_area_->hide();
    done_label_->hide();
    emit layout_loaded(true);
}

void WCTransferDialog::setup_mapping(const winconfig::Bundle& bundle) {
    clear_row(src_row_);
    clear_row(dst_row_);
    src_thumbs_.clear();
    dst_slots_.clear();
    for (std::size_t i = 0; i < bundle.screens.size(); ++i) {
        const QString info = screen_info(bundle.screens[i]);
        // A bundle may hold fewer screenshots than screens; a screen without one gets a null
        // image, so thumbnails and screens keep the same indices.
        const QImage picture = i < bundle.screenshots.size() ? bundle.screenshots[i] : QImage();
        auto* thumb = new SourceThumb(
            int(i), winconfig::image_to_pixmap(picture, winconfig::THUMB_W, winconfig::THUMB_H),
            info);
        src_thumbs_.push_back(thumb);
        src_row_->addWidget(screen_column(thumb, int(i), info));
    }
    auto lookup = [this](int source) -> std::optional<QPixmap> {
        // Looks the index up at the time of the drop. With two thumbnails, 0 and 1 are found,
        // while 2 or -1 gives nothing and the slot keeps its state.
        if (source < 0 || std::size_t(source) >= src_thumbs_.size())
            return std::nullopt;
        return src_thumbs_[std::size_t(source)]->pixmap_of();
    };
    const std::vector<winconfig::ScreenRecord> here = context_.access->screens();
    for (std::size_t i = 0; i < here.size(); ++i) {
        const QString info = screen_info(here[i]);
        auto* slot = new DestSlot(int(i), info, lookup);
        connect(slot, &DestSlot::changed, this, &WCTransferDialog::on_mapping_changed);
        connect(slot, &DestSlot::identify, this, &WCTransferDialog::identify_screen);
        dst_slots_.push_back(slot);
        dst_row_->addWidget(screen_column(slot, int(i), info));
    }
    // Equal counts are paired in order as a first guess: with two screens on each side, slot 0
    // gets source 0 and slot 1 gets source 1. With two against three, all slots start empty and
    // the user drags. Either way a later drop can replace an assignment.
    if (here.size() == bundle.screens.size())
        for (std::size_t i = 0; i < here.size(); ++i)
            dst_slots_[i]->assign(int(i), src_thumbs_[i]->pixmap_of());
    // Needed when the counts differ: no assign has run then, and the apply button could still be
    // enabled from the previous layout.
    on_mapping_changed();
}

winconfig::ScreenMapping WCTransferDialog::get_mapping() const {
    // One entry for each slot in screen order, with empty slots kept as absent so that positions
    // still match this machine's screens. Three slots with only the middle one filled from source
    // 0 give absent, 0, absent.
    std::vector<std::optional<int>> sources;
    for (const DestSlot* slot : dst_slots_)
        sources.push_back(slot->mapped_src());
    return winconfig::mapping_of_slots(sources);
}

void WCTransferDialog::on_mapping_changed() {
    apply_btn_->setEnabled(bundle_ && !get_mapping().empty());
}

void WCTransferDialog::identify_screen(int index) {
    // Asks for the screens afresh, so the flash uses their present geometry. The slot passes its
    // position in the list, which has to equal a record's index; without a match nothing is shown.
    for (const winconfig::ScreenRecord& s : context_.access->screens())
        if (s.index == index) {
            // It closes and goes of itself.
            new ScreenFlashOverlay(s, context_.access->qt_geometry_of(s));
            return;
        }
}

void WCTransferDialog::start_apply() {
    if (!bundle_)
        return;
    // Pressed once: the answer decides.
    apply_btn_->setEnabled(false);
    // The check holds its own share of access and does not touch the dialog. The handler after it
    // uses members and widgets.
    access_thread_.run([access = context_.access] { return winconfig::apply_start(*access); },
                       [this](const winconfig::ApplyStart& start) {
                           // Enables the button again if the mapping still allows it, before the
                           // result is looked at, so that after a refusal the user can try again
                           // from the same screen.
                           on_mapping_changed();
                           if (!start.pid) {
                               warn(start.title, start.text);
                               return;
                           }
                           apply_btn_->hide();
                           mapping_area_->hide();
                           step_area_->show();
                           done_label_->hide();
                           // Started last, after the areas are switched: show_step may hide the
                           // step area and show the done label, and showing the step area after
                           // that would undo it. The mapping is read only now, so it includes
                           // drops made during the check.
                           stepper_.start(*bundle_, get_mapping(), *start.pid);
                       });
}

void WCTransferDialog::show_step() {
    const winconfig::StepView& view = stepper_.view();
    // When done, the step texts are left as they were, since their area is hidden. The mapping and
    // the apply button come back only with the next layout loaded.
    if (view.done) {
        step_area_->hide();
        done_label_->setText(view.done_text);
        done_label_->show();
        return;
    }
    step_heading_->setText(view.heading);
    step_instruction_->setText(view.instruction);
    next_btn_->setText(view.next_text);
    next_btn_->setEnabled(view.next_enabled);
}

} // namespace panel
