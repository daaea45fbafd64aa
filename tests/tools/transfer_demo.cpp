// Drives the transfer dialog against a running stand-in host on a real X
// server, for scripts/transfer-demo:
//   vr-transfer-demo capture ENDPOINT PID FILE PICTURE
//     reads the session's window configurations, captures them all, saves
//     the layout to FILE, pictures the export tab, then moves every window
//     of the current configuration away, as a user would;
//   vr-transfer-demo apply ENDPOINT PID FILE PICTURE
//     loads FILE, maps source screen 0 onto this machine's screen 0,
//     applies every step and checks from the X server that each window it
//     moved ends where the remapping puts it; pictures the import tab.
// Exits non-zero when anything is not as it should be.
#include "engine/action_gate.h"
#include "engine/link.h"
#include "engine/reporter.h"
#include "engine/window_config_controller.h"
#include "panel/wc_transfer_dialog.h"
#include "tests/support/children.h"
#include "tests/support/event_loop.h"
#include "tests/support/layout_loading.h"
#include "tests/support/process_window_access.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

using namespace winconfig;

// Sends the engine's messages to standard output whatever their level. Results passed to
// show_result are dropped; capture reads its outcome from the dialog's labels instead.
class PrintingReporter final : public engine::Reporter {
public:
    void log(const QString& message, engine::Level) override {
        std::cout << message.toStdString() << "\n";
    }
    void notify(const QString& title, const QString& message, engine::Level) override {
        std::cout << title.toStdString() << ": " << message.toStdString() << "\n";
    }
    void show_result(const QString&) override {}
};

using testsupport::child;
using testsupport::pump;
using testsupport::wait_until;
// The longest an apply step may take on the real desktop.
constexpr int WAIT_MS = 20000;

// Switches to the tab and lets events run before grabbing, so that the new page is laid out and
// painted. QPixmap picks the image format from the file's suffix.
bool picture(panel::WCTransferDialog& dialog, int tab, const QString& file) {
    child<QTabWidget>(dialog, "transfer_tabs").setCurrentIndex(tab);
    pump(300);
    if (!dialog.grab().save(file)) {
        std::cerr << "could not save " << file.toStdString() << "\n";
        return false;
    }
    return true;
}

// Returns the exit code, so that callers can report and leave in one statement.
int fail(const std::string& why) {
    std::cerr << "FAILED: " << why << "\n";
    return 1;
}

// Runs the export side from connection to saved file. The link is declared before the gate, the
// controller and the dialog because they refer to it and have to be destroyed first.
int capture(const std::string& endpoint,
            const std::shared_ptr<testsupport::ProcessWindowAccess>& access, qint64 pid,
            const QString& file, const QString& shot) {
    PrintingReporter reporter;
    engine::Link link(endpoint, reporter);
    link.start();
    if (!link.connected())
        return fail("no stand-in at " + endpoint);
    engine::ActionGate gate(link, reporter);
    engine::WindowConfigController configs(link, gate, reporter);
    // Must come before the dialog is built, which is given the configurations in its constructor.
    configs.load_window_configs();
    std::cout << "This machine: " << access->screens().size() << " screen(s)\n";
    panel::WCTransferDialog dialog(
        {link, [&link] { return link.client(); }, access, TransferWaits::real()},
        configs.configs());
    dialog.resize(760, 600);
    dialog.show();
    child<QPushButton>(dialog, "capture_button").click();
    if (!wait_until(
            [&] {
                // Either button ends the wait: Save showing means there is a layout, Capture
                // enabled again means the run ended without one. Whether a bundle exists then
                // decides, and the status label supplies the reason for a failure.
                return child<QPushButton>(dialog, "save_button").isVisible() ||
                       child<QPushButton>(dialog, "capture_button").isEnabled();
            },
            60000) ||
        !dialog.bundle())
        return fail("capture: " + child<QLabel>(dialog, "capture_status").text().toStdString());
    std::cout << child<QLabel>(dialog, "capture_status").text().toStdString() << "\n";
    dialog.save_bundle_to(file);
    std::cout << child<QLabel>(dialog, "capture_status").text().toStdString() << "\n";
    // The label is the only sign of a successful save used here, so a change to the dialog's
    // wording has to be made here as well.
    if (!child<QLabel>(dialog, "capture_status").text().startsWith(QStringLiteral("✓ Saved")) ||
        !picture(dialog, 0, shot))
        return 1;
    // The user moves the windows about before the layout comes back.
    for (const auto& [title, ref] : access->window_refs_by_title(pid))
        access->move_window(ref, 50, 60, 500, 400);
    link.shutdown();
    return 0;
}

// Runs the import side: loads the file, maps one screen, then steps through the configurations,
// comparing live windows with positions computed here. It talks to the host through a plain
// client, without a Link, and gives the dialog an empty configuration list, as the steps come from
// the loaded bundle.
int apply(const std::string& endpoint,
          const std::shared_ptr<testsupport::ProcessWindowAccess>& access, qint64 pid,
          const QString& file, const QString& shot) {
    ptlink::PTSLClient client(endpoint);
    client.connect();
    panel::WCTransferDialog dialog({client, [] { return nullptr; }, access, TransferWaits::real()},
                                   {});
    dialog.resize(760, 640);
    dialog.show();
    child<QTabWidget>(dialog, "transfer_tabs").setCurrentIndex(1);
    if (!testsupport::load_layout(dialog, file) || !dialog.bundle())
        return fail("the layout did not load");
    // A copy, so the expected values rest on the layout as loaded, whatever the dialog does with
    // its own bundle later.
    const Bundle bundle = *dialog.bundle();
    std::cout << child<QLabel>(dialog, "source_info").text().toStdString() << "\n";
    std::cout << "This machine: " << access->screens().size() << " screen(s)\n";
    // Source screen 0 onto screen 0 here, as a drag would.
    QMimeData data;
    // The payload is the source screen's index as text. The events go straight to the first
    // DestSlot found, enter before drop, as in a real drag.
    data.setText(QStringLiteral("0"));
    data.setData(panel::SourceThumb::MIME_TYPE, "0");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.findChild<panel::DestSlot*>(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.findChild<panel::DestSlot*>(), &drop);
    if (!picture(dialog, 1, shot))
        return 1;
    // An enabled Apply button is the sign that the drop was taken as a mapping.
    if (!child<QPushButton>(dialog, "apply_button").isEnabled())
        return fail("no mapping");
    const ScreenMapping mapping = dialog.get_mapping();
    child<QPushButton>(dialog, "apply_button").click();
    int checked = 0;
    // One step per configuration, in the bundle's order. Next becoming enabled marks the end of a
    // step, and the windows are checked before it is clicked, because the following step may move
    // them again.
    for (const ConfigRecord& config : bundle.configs) {
        if (!wait_until([&] { return child<QPushButton>(dialog, "step_next_button").isEnabled(); },
                        WAIT_MS))
            return fail("step " + config.name + " did not end");
        std::cout << child<QLabel>(dialog, "step_heading").text().toStdString() << "\n"
                  << child<QLabel>(dialog, "step_instruction").text().toStdString() << "\n\n";
        // Read afresh in each step, since the windows have moved since the last one.
        const std::vector<ScreenRecord> here = access->screens();
        const std::vector<WindowRecord> live = access->windows_of(pid);
        for (const SavedWindow& w : config.windows) {
            const auto to = mapping.find(w.screen);
            if (to == mapping.end())
                continue; // its screen has no place here: listed as skipped
            // at() throws on an index outside the list; main catches that and reports a failure.
            const ScreenRecord& from = bundle.screens.at(std::size_t(w.screen));
            const ScreenRecord& onto = here.at(std::size_t(to->second));
            const Rect saved{w.x, w.y, w.w, w.h};
            // A bundle that carries units is placed with both machines' units and the window's
            // zoomed state; one without them is remapped from the two screen rectangles alone.
            const Rect want =
                bundle.units ? place(saved, w.zoomed, from, *bundle.units, onto, access->units())
                             : remap(saved, from, onto);
            const auto found = std::find_if(live.begin(), live.end(), [&](const WindowRecord& r) {
                return r.title == w.title;
            });
            if (found == live.end())
                return fail("'" + w.title + "' is gone");
            // Each value may be one off, which allows for rounding: with 100 wanted, 99 to 101
            // pass and 102 fails.
            if (std::abs(found->x - want.x) > 1 || std::abs(found->y - want.y) > 1 ||
                std::abs(found->w - want.w) > 1 || std::abs(found->h - want.h) > 1)
                return fail("'" + w.title + "' is at " + std::to_string(found->x) + ", " +
                            std::to_string(found->y) + " " + std::to_string(found->w) + "x" +
                            std::to_string(found->h) + ", not at " + std::to_string(want.x) + ", " +
                            std::to_string(want.y));
            // Counts checks, not distinct windows: one window saved in two configurations adds
            // two.
            ++checked;
        }
        child<QPushButton>(dialog, "step_next_button").click();
    }
    // Asked without waiting, so the click on the last Next has to show the label before it
    // returns.
    if (!child<QLabel>(dialog, "done_label").isVisible())
        return fail("no end");
    std::cout << child<QLabel>(dialog, "done_label").text().toStdString() << "\n"
              << checked << " window position(s) checked on the X server\n";
    // Zero checks count as failure; otherwise a layout whose windows all lie on unmapped screens
    // would pass without testing anything.
    return checked > 0 ? 0 : fail("nothing was checked");
}

} // namespace

int main(int argc, char** argv) {
    // The program's name and five arguments. Exit code 2 marks wrong usage, 1 a run that failed.
    if (argc != 6) {
        std::cerr << "usage: vr-transfer-demo capture|apply ENDPOINT PID FILE PICTURE\n";
        return 2;
    }
    qputenv("GRPC_VERBOSITY", "ERROR");
    // Has to be set before QApplication is constructed, which chooses its platform plugin then. It
    // replaces any value from the caller's environment.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    // A style built into Qt, so the pictures do not follow the desktop's own theme.
    QApplication::setStyle(QStringLiteral("Fusion"));
    const std::string mode = argv[1];
    const std::string endpoint = argv[2];
    const qint64 pid = QString::fromLocal8Bit(argv[3]).toLongLong();
    const QString file = QString::fromLocal8Bit(argv[4]);
    const QString shot = QString::fromLocal8Bit(argv[5]);
    // The windows belong to another process, so raising them has to reach the desktop.
    auto access = std::make_shared<testsupport::ProcessWindowAccess>(pid, true);
    try {
        if (mode == "capture")
            return capture(endpoint, access, pid, file, shot);
        if (mode == "apply")
            return apply(endpoint, access, pid, file, shot);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Reached only when the mode is neither capture nor apply.
    return 2;
}
