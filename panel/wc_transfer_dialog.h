#pragma once

// The window configuration transfer dialog: capture this machine's
// configurations into a layout file, or load one from another machine, map
// its screens onto these and apply it step by step.
#include "engine/window_config_controller.h"
#include "winconfig/transfer.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QThread;
class QWidget;

namespace panel {

// What the dialog works with.
struct TransferContext {
    // Recalls from the GUI thread.
    ptlink::PtslSender& sender;
    // A sender for the capture thread, taken when a capture starts; null
    // while Pro Tools is not connected.
    std::function<std::shared_ptr<ptlink::PtslSender>()> capture_sender;
    std::shared_ptr<winconfig::WindowAccess> access;
    winconfig::TransferWaits waits;
};

// Covers one screen with its number and size in device pixels for 2.5 s,
// or until clicked.
class ScreenFlashOverlay : public QWidget {
    Q_OBJECT

public:
    // Over area, the screen's place in Qt's coordinates.
    ScreenFlashOverlay(const winconfig::ScreenRecord& screen, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// A source screen's thumbnail, dragged onto a destination slot.
class SourceThumb : public QLabel {
    Q_OBJECT

public:
    // The drag's data type, besides the index as text.
    static const QString MIME_TYPE;

    SourceThumb(int index, QPixmap pixmap, const QString& info, QWidget* parent = nullptr);
    int index() const { return idx_; }
    const QPixmap& pixmap_of() const { return pixmap_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int idx_;
    QPixmap pixmap_;
};

// A screen of this machine that takes a dropped source thumbnail: its
// state is empty, hover or filled.
class DestSlot : public QFrame {
    Q_OBJECT

public:
    // The thumbnail of a source screen index, absent when there is none.
    using SourceLookup = std::function<std::optional<QPixmap>(int)>;

    DestSlot(int index, const QString& info, SourceLookup lookup, QWidget* parent = nullptr);

    void assign(int source, const QPixmap& pixmap);
    int index() const { return idx_; }
    std::optional<int> mapped_src() const { return mapped_src_; }

signals:
    void changed();
    void identify(int index);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void show_resting_look();

    int idx_;
    SourceLookup lookup_;
    std::optional<int> mapped_src_;
    QLabel* text_label_;
    QLabel* image_label_;
    QLabel* tag_label_;
};

// Its widgets carry the object names the tests and tools look for:
// transfer_tabs, capture_button, capture_progress, capture_status,
// save_button, load_button, source_info, other_system_note, mapping_area, apply_button,
// step_area, step_heading, step_instruction, step_next_button, done_label.
class WCTransferDialog : public QDialog {
    Q_OBJECT

public:
    WCTransferDialog(TransferContext context, std::vector<engine::WindowConfig> configs,
                     QWidget* parent = nullptr);
    ~WCTransferDialog() override;

    // The file dialogs, then the work.
    void save_bundle();
    void load_file();
    // The work after the file dialogs.
    void save_bundle_to(const QString& name);
    void load_file_from(const QString& path);

    void start_capture();
    void start_apply();
    void identify_screen(int index);
    winconfig::ScreenMapping get_mapping() const;
    const std::optional<winconfig::Bundle>& bundle() const { return bundle_; }
    // The worker of the latest capture while it lives.
    const winconfig::CaptureWorker* capture_worker() const { return worker_; }

signals:
    // A layout file has been read, or refused with a message.
    void layout_loaded(bool read);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_export_tab();
    QWidget* build_import_tab();
    void on_cap_progress(int done, int total, const QString& name);
    void on_cap_done(winconfig::Bundle bundle);
    void on_cap_error(const QString& text);
    void on_layout_read(const std::optional<winconfig::Bundle>& loaded, const QString& error);
    void setup_mapping(const winconfig::Bundle& bundle);
    void on_mapping_changed();
    void show_step();
    void warn(const QString& title, const QString& text);

    TransferContext context_;
    std::vector<winconfig::CaptureEntry> configs_;
    std::optional<winconfig::Bundle> bundle_;
    QPointer<QThread> thread_;
    QPointer<winconfig::CaptureWorker> worker_;
    winconfig::ApplyStepper stepper_;
    // Whether an apply can begin, asked off the GUI thread.
    platform::WorkerThread access_thread_;
    // Layout files are read and their pictures decoded here.
    platform::WorkerThread file_thread_;
    // Closed by the user: what a capture still brings is dropped.
    bool closed_ = false;
    QHBoxLayout* src_row_ = nullptr;
    QHBoxLayout* dst_row_ = nullptr;
    // Export tab
    QPushButton* capture_btn_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* cap_status_ = nullptr;
    QPushButton* save_btn_ = nullptr;
    // Import tab
    QPushButton* load_btn_ = nullptr;
    QLabel* src_info_ = nullptr;
    // What applying does about a layout from another system.
    QLabel* other_system_ = nullptr;
    QWidget* mapping_area_ = nullptr;
    QPushButton* apply_btn_ = nullptr;
    QWidget* step_area_ = nullptr;
    QLabel* step_heading_ = nullptr;
    QLabel* step_instruction_ = nullptr;
    QPushButton* next_btn_ = nullptr;
    QLabel* done_label_ = nullptr;
    std::vector<SourceThumb*> src_thumbs_;
    std::vector<DestSlot*> dst_slots_;
};

} // namespace panel
