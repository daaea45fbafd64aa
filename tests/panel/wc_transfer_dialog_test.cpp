// The transfer dialog against the stand-in host and the recording desktop:
// what its labels, buttons and boxes show, what Pro Tools is sent, the files
// it writes and where the windows go.
#include "panel/wc_transfer_dialog.h"
#include "standin/host.h"
#include "standin/session_files.h"
#include "tests/support/children.h"
#include "tests/support/event_loop.h"
#include "tests/support/layout_loading.h"
#include "tests/support/qt_printers.h"
#include "tests/support/session_markers.h"
#include "winconfig/recording_window_access.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

#include <thread>

namespace {

using winconfig::RecordingWindowAccess;
using winconfig::ScreenRecord;

using testsupport::child;
using testsupport::wait_until;
// Upper limit for waiting on work done off the GUI thread, generous so that a slow machine does
// not fail a test.
constexpr int WAIT_MS = 10000;

// Index, position and size: the second screen begins at x = 1920, where the first one ends. The
// tests use the pair both as this machine's screens and as those recorded in a layout file.
const ScreenRecord LEFT{0, 0, 0, 1920, 1080};
const ScreenRecord RIGHT{1, 1920, 0, 1280, 1024};

// Gives each test a fresh host in the place of Pro Tools, a connected client, and a desktop that
// keeps its windows in memory. Members are destroyed in reverse order, so the fixture lets go of
// its client before the host goes away. Dialogs opened here capture the fixture and must not
// outlive it.
class TransferDialog : public testing::Test {
protected:
    standin::Host host{standin::demo_session()};
    std::shared_ptr<ptlink::PTSLClient> client;
    std::shared_ptr<RecordingWindowAccess> desktop = std::make_shared<RecordingWindowAccess>();
    QTemporaryDir dir;

    void SetUp() override {
        // The host has to run before its address is handed to the client and the client connects.
        host.start();
        client = std::make_shared<ptlink::PTSLClient>(host.address());
        client->connect();
        desktop->screen_list = {LEFT, RIGHT};
        // One window lies on each screen: x = 40 falls on the left one, x = 2000 on the right one.
        desktop->windows = {{"Edit: Song", 1, {40, 30, 1600, 900}, false},
                            {"Mix: Song", 2, {2000, 100, 900, 700}, true}};
        for (int number : {10, 11, 12})
            testsupport::place(host, number, "WC " + std::to_string(number));
        // Drops what the set-up itself sent, so that a test sees its own commands.
        host.clear_commands();
    }

    std::unique_ptr<panel::WCTransferDialog> open(std::vector<engine::WindowConfig> configs) {
        winconfig::TransferWaits waits;
        // Pauses return at once and nothing waits for windows to settle, which keeps the tests
        // fast. Tests that need to act during a wait construct the dialog themselves with their
        // own pause.
        waits.pause = [](std::chrono::milliseconds) {};
        waits.apply_settle_ms = 0;
        auto dialog = std::make_unique<panel::WCTransferDialog>(
            panel::TransferContext{*client, [this] { return client; }, desktop, waits},
            std::move(configs));
        // isVisible is true only when the ancestors are visible too, so the checks on buttons and
        // areas need the window on show.
        dialog->show();
        return dialog;
    }
    // Importing works from a file, so no session configurations are passed. The tab must be the
    // current one, because widgets on a hidden tab never count as visible.
    std::unique_ptr<panel::WCTransferDialog> open_import() {
        auto dialog = open({});
        child<QTabWidget>(*dialog, "transfer_tabs").setCurrentIndex(1);
        return dialog;
    }

    std::vector<int> recalled() { return testsupport::recalled(host); }

    // Reaches labels through their text where no object name is used. The search goes through all
    // levels and includes hidden labels.
    static QStringList label_texts(const QWidget& w) {
        QStringList texts;
        for (const QLabel* label : w.findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }

    // The screens of this machine, in order.
    static QList<panel::DestSlot*> slots_of(const QWidget& w) {
        return w.findChildren<panel::DestSlot*>();
    }

    // The screen flash on show, a window of its own.
    static panel::ScreenFlashOverlay* shown_flash() {
        // The overlay is a top-level window and cannot be found among the dialog's children. The
        // visibility test skips one that was dismissed but is not yet deleted.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* flash = qobject_cast<panel::ScreenFlashOverlay*>(window);
                flash && flash->isVisible())
                return flash;
        return nullptr;
    }

    // Takes the last box because one closed earlier may still be a child until it is deleted.
    // Returning null while there is none lets a test poll for a box that appears later.
    static QMessageBox* box_of(const QWidget& w) {
        const auto boxes = w.findChildren<QMessageBox*>();
        return boxes.isEmpty() ? nullptr : boxes.back();
    }

    // A layout file of two screens and the given configurations.
    QString layout_file(std::vector<winconfig::ConfigRecord> configs,
                        std::vector<ScreenRecord> screens = {LEFT, RIGHT},
                        std::optional<winconfig::System> system = std::nullopt,
                        std::optional<winconfig::Units> units = std::nullopt) {
        // Each call writes the same file name, so a second call replaces the first layout; load a
        // file before asking for the next. Leaving out system or units produces a file that does
        // not record them.
        winconfig::Bundle bundle;
        bundle.captured_at = "2026-03-04T05:06:07";
        bundle.screens = std::move(screens);
        bundle.configs = std::move(configs);
        bundle.system = system;
        bundle.units = units;
        for (const ScreenRecord& s : bundle.screens) {
            // One picture per screen, in the order of the screens, at an eighth of the size:
            // 1920×1080 becomes 240×135.
            QImage picture(s.w / 8, s.h / 8, QImage::Format_RGB888);
            picture.fill(Qt::darkCyan);
            bundle.screenshots.push_back(picture);
        }
        const QString path = dir.filePath(QStringLiteral("in.ptlayout"));
        winconfig::save(path, bundle);
        return path;
    }

    // Sends enter and drop one after the other, even if the target refused the enter, so the
    // target's own check at the drop is exercised too. Both events are handled before the function
    // returns, so the slot's state can be read right afterwards.
    static void drag(QWidget* onto, QMimeData& data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &drop);
    }
};

TEST_F(TransferDialog, CapturesEveryConfigurationAndSavesItUnderTheLayoutExtension) {
    struct Case {
        std::vector<engine::WindowConfig> configs;
        std::vector<int> recalls;
        QString end;
    };
    // Two sizes, because the closing message has a plural and a singular form.
    const Case cases[] = {
        {{{10, "A"}, {11, "B"}, {12, "C"}}, {10, 11, 12}, "✓ 3 configurations captured."},
        {{{11, "Solo"}}, {11}, "✓ 1 configuration captured."},
    };
    for (const Case& c : cases) {
        auto dialog = open(c.configs);
        EXPECT_EQ(dialog->windowTitle(), "Window Configuration Transfer");
        EXPECT_EQ(dialog->minimumSize(), QSize(720, 540));
        EXPECT_FALSE(dialog->isModal());
        EXPECT_TRUE(label_texts(*dialog).contains("  ◎  " + c.configs.front().name));
        child<QPushButton>(*dialog, "capture_button").click();
        // Set by the click itself, before the worker has reported anything. The button is disabled
        // in the same moment, so a second click cannot start another capture.
        EXPECT_EQ(child<QLabel>(*dialog, "capture_status").text(), "Initialising…");
        EXPECT_FALSE(child<QPushButton>(*dialog, "capture_button").isEnabled());
        // The save button appears when the capture has succeeded, which makes it the sign to wait
        // for.
        ASSERT_TRUE(wait_until(
            [&] { return child<QPushButton>(*dialog, "save_button").isVisible(); }, WAIT_MS));
        EXPECT_EQ(child<QLabel>(*dialog, "capture_status").text(), c.end);
        EXPECT_EQ(child<QProgressBar>(*dialog, "capture_progress").value(), int(c.configs.size()));
        EXPECT_EQ(child<QProgressBar>(*dialog, "capture_progress").maximum(),
                  int(c.configs.size()));
        EXPECT_FALSE(child<QPushButton>(*dialog, "capture_button").isEnabled())
            << "for the rest of the dialog's life";
        EXPECT_EQ(recalled(), c.recalls);
        ASSERT_TRUE(dialog->bundle());
        // Pictures are counted by screen, not by configuration: two for the run with three
        // configurations and two for the run with one.
        EXPECT_EQ(dialog->bundle()->screenshots.size(), 2u);
    }

    auto dialog = open({{10, "A"}});
    child<QPushButton>(*dialog, "capture_button").click();
    ASSERT_TRUE(wait_until([&] { return child<QPushButton>(*dialog, "save_button").isVisible(); },
                           WAIT_MS));
    // The extension is added unless the name already ends in it, and the comparison respects case:
    // LOUD.PTLAYOUT gets a second ending.
    const std::tuple<QString, QString> names[] = {
        {"studio", "studio.ptlayout"},
        {"mine.ptlayout", "mine.ptlayout"},
        {"LOUD.PTLAYOUT", "LOUD.PTLAYOUT.ptlayout"},
    };
    for (const auto& [given, written] : names) {
        dialog->save_bundle_to(dir.filePath(given));
        EXPECT_EQ(child<QLabel>(*dialog, "capture_status").text(), "✓ Saved to " + written);
        // Reading the file back shows that the bundle reached the disk, and that repeated saves
        // leave the dialog's copy intact.
        EXPECT_EQ(winconfig::load(dir.filePath(written)).configs, dialog->bundle()->configs);
    }
    // A missing folder is not created. The failure has to show in the status line, and only its
    // beginning is compared because the reason comes from the system.
    dialog->save_bundle_to(dir.filePath("no/such/folder/x"));
    EXPECT_TRUE(child<QLabel>(*dialog, "capture_status").text().startsWith("⚠ Save failed: "));
}

TEST_F(TransferDialog, ClosingDuringTheRecallWaitSendsNoFurtherRecallAndSaysNothing) {
    winconfig::TransferWaits waits;
    panel::WCTransferDialog* shown = nullptr;
    // This runs on the worker's thread. The wait after a recall is recognised by its 800 ms; other
    // pauses return at once.
    waits.pause = [&](std::chrono::milliseconds ms) {
        if (ms != std::chrono::milliseconds(800))
            return;
        // The user closes the window while Pro Tools rearranges its own.
        QMetaObject::invokeMethod(
            shown, [&] { shown->close(); }, Qt::QueuedConnection);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Holding the worker until it sees the cancellation places the close firmly inside the
        // wait; otherwise it might move on to the next configuration first. The five seconds keep
        // a broken cancellation from hanging the test.
        while (!shown->capture_worker()->cancelled() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
    };
    panel::WCTransferDialog dialog({*client, [this] { return client; }, desktop, waits},
                                   {{10, "A"}, {11, "B"}, {12, "C"}});
    // The pause reads this pointer through a reference, so it must be set before the click starts
    // the worker.
    shown = &dialog;
    dialog.show();
    child<QPushButton>(dialog, "capture_button").click();
    ASSERT_TRUE(wait_until([&] { return !dialog.isVisible(); }, WAIT_MS));
    // The recall of 10 was already sent when the window closed; 11 and 12 must not follow.
    EXPECT_EQ(recalled(), std::vector<int>{10});
    // The text stays at the last progress report, with neither an error nor a success message
    // after it.
    EXPECT_EQ(child<QLabel>(dialog, "capture_status").text(), "Capturing “A”  (1/3)…");
    EXPECT_FALSE(dialog.bundle());
}

// The capture may be inside a wait for Pro Tools: the window goes at once,
// the dialog once its worker has finished, and what it captured is dropped.
TEST_F(TransferDialog, ClosingDuringACaptureLetsTheWorkerFinishAndDropsItsResult) {
    std::promise<void> release;
    // The pause is stored as a copyable function, so it needs a future that can be copied along
    // with it, which a plain one cannot.
    const std::shared_future<void> released = release.get_future().share();
    winconfig::TransferWaits waits;
    waits.pause = [released](std::chrono::milliseconds ms) {
        // Keeps the worker inside the recall wait until the test releases it, with a limit so that
        // a failed assertion cannot block it forever.
        if (ms == std::chrono::milliseconds(800))
            released.wait_for(std::chrono::seconds(10));
    };
    // The dialog deletes itself on close, so nothing owns it here; the guarded pointer turns null
    // when that has happened.
    QPointer<panel::WCTransferDialog> dialog = new panel::WCTransferDialog(
        {*client, [this] { return client; }, desktop, waits}, {{10, "A"}});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    child<QPushButton>(*dialog, "capture_button").click();
    // Once the recall has arrived, the worker is at or just before the wait that holds it, so the
    // close below falls into a running capture.
    ASSERT_TRUE(wait_until([&] { return recalled() == std::vector<int>{10}; }, WAIT_MS));

    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // Carries out any deletion already requested. If closing had scheduled one straight away, the
    // dialog would be gone at the next check, with its worker still running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog) << "gone while its worker still ran";
    ASSERT_TRUE(dialog->capture_worker());
    release.set_value();
    EXPECT_TRUE(wait_until(
        [&] {
            // Pumping events alone does not reliably carry out deferred deletions outside a
            // running event loop, so each round delivers them explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        },
        WAIT_MS));
}

TEST_F(TransferDialog, WithoutConfigurationsThereIsNothingToCapture) {
    auto dialog = open({});
    EXPECT_FALSE(child<QPushButton>(*dialog, "capture_button").isEnabled());
    EXPECT_TRUE(label_texts(*dialog).contains(
        "No Window Configurations found in this Pro Tools session.\n"
        "Create them via Window → Configurations → New Configuration."));
}

// Both obstacles are found before anything is recalled. The attempt leaves no bundle and no
// visible progress bar behind, and the dialog can be used again.
TEST_F(TransferDialog, ACaptureThatCannotReachProToolsSaysWhyAndCanBeStartedAgain) {
    struct Case {
        std::optional<qint64> pid;
        bool permitted;
        QString status;
    };
    const Case cases[] = {
        {std::nullopt, true, "⚠ Pro Tools is not running."},
        {4242, false,
         "⚠ Accessibility permission required.\n\nSystem Settings → Privacy & Security → "
         "Accessibility\nRemove the existing entry and add the app again.\n\n"
         "[diag: AXIsProcessTrusted() = False]"},
    };
    for (const Case& c : cases) {
        // The dialogs share the fixture's desktop, so the obstacle is set before each one is
        // opened.
        desktop->pid = c.pid;
        desktop->permitted = c.permitted;
        desktop->diag = "AXIsProcessTrusted() = False";
        auto dialog = open({{10, "A"}});
        child<QPushButton>(*dialog, "capture_button").click();
        // The click disables the button, so seeing it enabled means that the attempt has ended.
        // After a successful capture it would stay disabled.
        ASSERT_TRUE(wait_until(
            [&] { return child<QPushButton>(*dialog, "capture_button").isEnabled(); }, WAIT_MS));
        EXPECT_EQ(child<QLabel>(*dialog, "capture_status").text(), c.status);
        EXPECT_FALSE(child<QProgressBar>(*dialog, "capture_progress").isVisible());
        EXPECT_FALSE(child<QPushButton>(*dialog, "save_button").isVisible());
        EXPECT_FALSE(dialog->bundle());
        EXPECT_EQ(recalled(), std::vector<int>{});
    }
}

TEST_F(TransferDialog, ALayoutIsReadOffTheWindowWhileItSaysSo) {
    auto dialog = open_import();
    // Listening starts before the load, so the signal cannot be missed however quickly the file is
    // read.
    QSignalSpy read(dialog.get(), &panel::WCTransferDialog::layout_loaded);
    dialog->load_file_from(layout_file({{"Edit", 10, {}}}));
    // Reading happens after the call returns. Until then the label says so and the button is
    // locked, so a second file cannot be chosen halfway through.
    EXPECT_EQ(child<QLabel>(*dialog, "source_info").text(), "Loading…");
    EXPECT_FALSE(child<QPushButton>(*dialog, "load_button").isEnabled());
    ASSERT_TRUE(read.wait(WAIT_MS));
    EXPECT_TRUE(read.at(0).at(0).toBool());
    EXPECT_TRUE(child<QPushButton>(*dialog, "load_button").isEnabled());
    EXPECT_TRUE(child<QLabel>(*dialog, "source_info").text().startsWith("Loaded: 1 configuration"));
}

TEST_F(TransferDialog, AFileFromTheOtherSystemSaysSoUnderTheSourceInformation) {
    using winconfig::System;
    using winconfig::Units;
    // This machine plays Windows and counts in pixels, so the same file settings give the same
    // note wherever the tests run.
    desktop->system_of_desktop = System::Windows;
    desktop->counted_in = Units::Pixels;
    const struct {
        const char* what;
        std::optional<System> system;
        std::optional<Units> units;
        // An empty note means that the label must be hidden. Without recorded units no conversion
        // is promised, which is why the same foreign system has two different texts.
        QString note;
    } cases[] = {
        {"from a Mac", System::MacOS, Units::Points,
         "⚠ Captured on macOS, not Windows: window sizes are converted from its points to this "
         "machine's pixels through each screen's scale, and windows are kept clear of the menu "
         "bar, Dock, taskbar and panels."},
        {"from this system", System::Windows, Units::Pixels, ""},
        {"from a Mac, by an earlier version", System::MacOS, std::nullopt,
         "⚠ Captured on macOS, not Windows, by an earlier version that recorded no screen "
         "scales: window sizes are applied as they were recorded and may need resizing."},
    };
    // One dialog loads the three files in turn, so the second case also proves that the note of
    // the first is taken away again.
    auto dialog = open_import();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::load_layout(
            *dialog, layout_file({{"Edit", 10, {}}}, {LEFT, RIGHT}, c.system, c.units)));
        const QLabel& note = child<QLabel>(*dialog, "other_system_note");
        EXPECT_EQ(note.text(), c.note);
        EXPECT_EQ(note.isVisible(), !c.note.isEmpty());
        EXPECT_TRUE(child<QLabel>(*dialog, "source_info").isVisible());
    }
}

TEST_F(TransferDialog, AFileTheReaderRefusesChangesNothing) {
    auto dialog = open_import();
    const QString good = layout_file({{"Edit", 10, {}}});
    QFile bad(dir.filePath("bad.ptlayout"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Not a zip archive, so the reader has to refuse it.
    bad.write("not a zip");
    bad.close();

    testsupport::load_layout(*dialog, bad.fileName());
    QMessageBox* box = box_of(*dialog);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Load Error");
    EXPECT_TRUE(box->text().startsWith("Could not read file:\n")) << box->text().toStdString();
    // The box must say more than its fixed opening; the reason itself is left open.
    EXPECT_GT(box->text().size(), QString("Could not read file:\n").size()) << "with the reason";
    EXPECT_FALSE(child<QLabel>(*dialog, "source_info").isVisible());
    EXPECT_FALSE(dialog->bundle());
    box->close();

    testsupport::load_layout(*dialog, good);
    EXPECT_EQ(child<QLabel>(*dialog, "source_info").text(),
              "Loaded: 1 configuration,  2 screens,  captured 2026-03-04T05:06:07");
    // The label reads Loading… during the attempt, so after a refusal the old description has to
    // be put back, along with the bundle and the usable apply button.
    testsupport::load_layout(*dialog, bad.fileName());
    EXPECT_EQ(child<QLabel>(*dialog, "source_info").text(),
              "Loaded: 1 configuration,  2 screens,  captured 2026-03-04T05:06:07");
    EXPECT_EQ(dialog->bundle()->configs.size(), 1u);
    EXPECT_TRUE(child<QPushButton>(*dialog, "apply_button").isEnabled());
}

TEST_F(TransferDialog, MappingFillsItselfOnEqualCountsAndOtherwiseByDrops) {
    auto dialog = open_import();
    testsupport::load_layout(*dialog, layout_file({{"Edit", 10, {}}}));
    ASSERT_EQ(slots_of(*dialog).size(), 2);
    // With two screens on both sides, source 0 goes to screen 0 and source 1 to screen 1, so
    // applying is possible without a single drop.
    EXPECT_EQ(dialog->get_mapping(), (winconfig::ScreenMapping{{0, 0}, {1, 1}}));
    EXPECT_EQ(child<QLabel>(*slots_of(*dialog)[1], "slot_tag").text(), "↑ Source screen 1");
    EXPECT_TRUE(child<QPushButton>(*dialog, "apply_button").isEnabled());

    // Three screens there, two here: nothing until a drop.
    testsupport::load_layout(
        *dialog,
        layout_file({{"Edit", 10, {}}}, {LEFT, RIGHT, ScreenRecord{2, 3200, 0, 800, 600}}));
    const auto thumbs = dialog->findChildren<panel::SourceThumb*>();
    // Three and not five: the two thumbnails of the previous file must be gone. The mapping made
    // for that file is discarded as well.
    ASSERT_EQ(thumbs.size(), 3);
    EXPECT_EQ(thumbs[2]->toolTip(), "Source screen 2  800×600");
    EXPECT_TRUE(dialog->get_mapping().empty());
    EXPECT_FALSE(child<QPushButton>(*dialog, "apply_button").isEnabled());
    panel::DestSlot* slot0 = slots_of(*dialog)[0];
    EXPECT_EQ(child<QLabel>(*slot0, "slot_text").text(), "Screen 0\n1920×1080\n\nDrop source here");
    EXPECT_EQ(slot0->property("state").toString(), "empty");

    // Text from another program: the hover look, then nothing.
    QMimeData foreign;
    // Plain text with a valid number but without the program's own MIME type. Entering changes the
    // look for any data, while the drop asks for that type, so the 0 must not be taken as a
    // source.
    foreign.setText(QStringLiteral("0"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slot0, &enter);
    EXPECT_EQ(slot0->property("state").toString(), "hover");
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slot0, &drop);
    EXPECT_EQ(slot0->property("state").toString(), "empty");
    EXPECT_FALSE(slot0->mapped_src());
    EXPECT_FALSE(child<QPushButton>(*dialog, "apply_button").isEnabled());

    // Source 0 onto both slots: the later slot wins.
    QMimeData ours;
    ours.setText(QStringLiteral("0"));
    ours.setData(panel::SourceThumb::MIME_TYPE, "0");
    drag(slots_of(*dialog)[0], ours);
    drag(slots_of(*dialog)[1], ours);
    EXPECT_EQ(slot0->property("state").toString(), "filled");
    EXPECT_FALSE(child<QLabel>(*slot0, "slot_text").isVisible());
    // The mapping is keyed by source, so one source has one destination: the entry from slot 0 is
    // overwritten by slot 1, although slot 0 still shows its picture.
    EXPECT_EQ(dialog->get_mapping(), (winconfig::ScreenMapping{{0, 1}}));
    // One mapped screen is enough to apply; sources 1 and 2 have no destination here.
    EXPECT_TRUE(child<QPushButton>(*dialog, "apply_button").isEnabled());

    // An index no thumbnail has is no mapping either.
    ours.setData(panel::SourceThumb::MIME_TYPE, "7");
    drag(slot0, ours);
    // The refused drop leaves the slot with source 0 from before instead of emptying it.
    EXPECT_EQ(slot0->mapped_src(), 0);
}

TEST_F(TransferDialog, IdentifyingAScreenCoversItUntilClicked) {
    auto dialog = open_import();
    testsupport::load_layout(*dialog, layout_file({{"Edit", 10, {}}}));
    child<QPushButton>(*slots_of(*dialog)[1], "identify_button").click();
    const QPointer<panel::ScreenFlashOverlay> flash = shown_flash();
    ASSERT_TRUE(flash);
    // The overlay has to lie over the second screen, so its position starts at 1920 and not at
    // zero.
    EXPECT_EQ(flash->geometry(), QRect(1920, 0, 1280, 1024));
    EXPECT_EQ(child<QLabel>(*flash, "screen_flash_label").text(), "Screen  1\n1280 × 1024");
    QTest::mouseClick(flash, Qt::LeftButton);
    // The overlay is deleted some time after the click, so the test waits for the guarded pointer
    // to turn null.
    EXPECT_TRUE(wait_until([&] { return flash.isNull(); }, WAIT_MS));
}

// Walks through two steps, one that succeeds and one whose recall the host refuses. Equal screen
// counts fill the mapping, so applying can start right after the load.
TEST_F(TransferDialog, ApplyingStepsThroughEveryConfiguration) {
    auto dialog = open_import();
    // 11 carries the first; 99 is not in the session open here.
    testsupport::load_layout(
        *dialog, layout_file({{"Edit", 11, {{"Edit: Other", 100, 80, 800, 600, 0, false}}},
                              {"Mix", 99, {{"Mix: Other", 2100, 100, 700, 500, 1, true}}}}));
    child<QPushButton>(*dialog, "apply_button").click();
    // Once Pro Tools is found, off the GUI thread.
    EXPECT_FALSE(child<QPushButton>(*dialog, "apply_button").isEnabled()) << "pressed once";
    ASSERT_TRUE(
        wait_until([&] { return child<QWidget>(*dialog, "step_area").isVisible(); }, WAIT_MS));
    EXPECT_FALSE(child<QWidget>(*dialog, "mapping_area").isVisible());
    EXPECT_EQ(child<QLabel>(*dialog, "step_heading").text(), "Step 1 / 2  —  \"Edit\"");
    // The Next button is locked while a step moves windows, so its return marks the end of the
    // step.
    ASSERT_TRUE(wait_until(
        [&] { return child<QPushButton>(*dialog, "step_next_button").isEnabled(); }, WAIT_MS));
    EXPECT_TRUE(child<QLabel>(*dialog, "step_instruction")
                    .text()
                    .startsWith("✓ Moved 1 window(s) for  \"Edit\".\n\n"));
    // The file says "Edit: Other" and the open session has "Edit: Song", so the window is matched
    // although the session name differs. Screen 0 maps to the equal left screen here.
    EXPECT_EQ(desktop->windows[0].frame, winconfig::remap({100, 80, 800, 600}, LEFT, LEFT));
    EXPECT_EQ(child<QPushButton>(*dialog, "step_next_button").text(), "Next  →");
    EXPECT_EQ(recalled(), std::vector<int>{11});

    child<QPushButton>(*dialog, "step_next_button").click();
    EXPECT_EQ(child<QLabel>(*dialog, "step_heading").text(), "Step 2 / 2  —  \"Mix\"");
    // Read right after the click without waiting: a refused recall ends the step before any moving
    // of windows begins.
    EXPECT_TRUE(child<QLabel>(*dialog, "step_instruction")
                    .text()
                    .startsWith("⚠ Could not recall configuration: PTSL Error: "));
    EXPECT_TRUE(
        child<QLabel>(*dialog, "step_instruction").text().contains("No memory location 99"));
    // A failed step does not end the run; the user can go on from it.
    EXPECT_TRUE(child<QPushButton>(*dialog, "step_next_button").isEnabled());
    EXPECT_EQ(child<QPushButton>(*dialog, "step_next_button").text(), "Next  →");
    // Still the frame given in the set-up, since nothing may be moved for a configuration that was
    // not recalled.
    EXPECT_EQ(desktop->windows[1].frame, (winconfig::Rect{2000, 100, 900, 700})) << "left alone";

    // On the last step the button still reads Next, and this click closes the steps and shows the
    // final message.
    child<QPushButton>(*dialog, "step_next_button").click();
    EXPECT_FALSE(child<QWidget>(*dialog, "step_area").isVisible());
    EXPECT_EQ(child<QLabel>(*dialog, "done_label").text(),
              "✓ All 2 configurations applied.\n"
              "Remember to save your Pro Tools session to keep the changes.");
    EXPECT_TRUE(child<QLabel>(*dialog, "source_info").isVisible());
    // Access to another program's windows can block, so the dialog has to make such calls from a
    // worker thread.
    EXPECT_EQ(desktop->calls_on_gui_thread, 0);
}

TEST_F(TransferDialog, ApplyingNeedsThePermissionAndProTools) {
    struct Case {
        std::optional<qint64> pid;
        bool permitted;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {4242, false, "Accessibility Required",
         "Accessibility permission required.\n\nSystem Settings → Privacy & Security → "
         "Accessibility\nRemove the existing entry and add the app again.\n\n"
         "[diag: recording desktop]"},
        {std::nullopt, true, "Pro Tools Not Running", "Please open Pro Tools before applying."},
    };
    for (const Case& c : cases) {
        auto dialog = open_import();
        testsupport::load_layout(*dialog, layout_file({{"Edit", 11, {}}}));
        // Changed after the layout is loaded, so the obstacle is met by the apply step itself.
        desktop->pid = c.pid;
        desktop->permitted = c.permitted;
        child<QPushButton>(*dialog, "apply_button").click();
        // The check runs off the GUI thread, so the box appears some time after the click.
        ASSERT_TRUE(wait_until([&] { return box_of(*dialog) != nullptr; }, WAIT_MS));
        QMessageBox* box = box_of(*dialog);
        EXPECT_EQ(box->windowTitle(), c.title);
        EXPECT_EQ(box->text(), c.text);
        // The mapping must stay on screen with the apply button usable, so the user can fix the
        // cause and press it again without loading the file anew.
        EXPECT_TRUE(child<QWidget>(*dialog, "mapping_area").isVisible());
        EXPECT_TRUE(child<QPushButton>(*dialog, "apply_button").isEnabled()) << "for another try";
        EXPECT_EQ(recalled(), std::vector<int>{});
    }
    EXPECT_EQ(desktop->calls_on_gui_thread, 0);
}

} // namespace
