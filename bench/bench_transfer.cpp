// The transfer dialog: one apply step of a configuration of 30 windows, from
// the start of the step through the settle timer to the result text (on the
// recording desktop, and on a real X server against this process's own
// windows when DISPLAY is set), and opening the dialog with 99
// configurations.
#include "panel/wc_transfer_dialog.h"
#include "tests/support/children.h"
#include "tests/support/layout_loading.h"
#include "tests/support/process_window_access.h"
#include "winconfig/recording_window_access.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace winconfig;

// Takes every recall at once, as a Pro Tools with nothing to do would.
class QuietSender final : public ptlink::PtslSender {
public:
    // The empty answer comes back without any waiting, so the benchmarks measure the dialog and
    // not a connection.
    std::string send_command_text(const std::string&, const std::optional<ptlink::Json>&) override {
        return {};
    }
};

constexpr int WINDOWS = 30;

// The layout file and both kinds of desktop take their titles from here, so the saved windows and
// the open ones carry the same names. Changing the text in one place alone would leave the step
// with nothing of that name to work on.
QString plugin_title(int i) {
    return QStringLiteral("Plug-in %1: EQ3 7-Band").arg(i);
}

// Writes a layout file with one configuration and returns its path; the file lasts as long as
// folder does. The screen comes from the desktop in use, so the file describes the same screen.
QString bundle_of_thirty_windows(const QTemporaryDir& folder, const ScreenRecord& screen) {
    Bundle b;
    b.screens = {screen};
    ConfigRecord config{"Mixing", 901, {}};
    for (int i = 0; i < WINDOWS; ++i)
        config.windows.push_back(
            {plugin_title(i).toStdString(), 30.0 * i, 20.0 * i, 400, 300, 0, i % 5 == 0});
    b.configs = {config};
    // A plain picture at an eighth of the screen's size, 320 x 180 for 2560 x 1440, keeps the
    // preparation small.
    QImage picture(screen.w / 8, screen.h / 8, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    b.screenshots = {picture};
    const QString path = folder.filePath("thirty.ptlayout");
    save(path, b);
    return path;
}

// Shared by both desktops. Loading the file happens once, before the timing; each iteration is one
// whole apply step.
void run_apply_steps(benchmark::State& state, std::shared_ptr<WindowAccess> access) {
    QuietSender sender;
    TransferWaits waits;
    // Without a settle time the timer costs a turn of the event loop and not a fixed wait that
    // would hide the work.
    waits.apply_settle_ms = 0;
    panel::WCTransferDialog dialog({sender, [] { return nullptr; }, access, waits}, {});
    QTemporaryDir folder;
    testsupport::load_layout(dialog, bundle_of_thirty_windows(folder, access->screens().at(0)));
    const QPushButton& next = testsupport::child<QPushButton>(dialog, "step_next_button");
    for (auto _ : state) {
        dialog.start_apply();
        // The step goes on through the event loop after start_apply returns, so events are
        // processed here until the button is enabled. This loop has no time limit.
        while (!next.isEnabled())
            QCoreApplication::processEvents();
    }
    // Puts the first line of the dialog's result text beside the figure, which shows what the step
    // reported.
    state.SetLabel(testsupport::child<QLabel>(dialog, "step_instruction")
                       .text()
                       .section(QLatin1Char('\n'), 0, 0)
                       .toStdString());
}

void BM_ApplyStepOfThirtyWindows_Recording(benchmark::State& state) {
    auto desktop = std::make_shared<RecordingWindowAccess>();
    desktop->screen_list = {{0, 0, 0, 2560, 1440}};
    // All windows start at the origin with the size the file asks for. The references count from
    // 1, so none is 0.
    for (int i = 0; i < WINDOWS; ++i)
        desktop->windows.push_back(
            {plugin_title(i).toStdString(), WindowRef(i + 1), {0, 0, 400, 300}, false});
    run_apply_steps(state, desktop);
}
BENCHMARK(BM_ApplyStepOfThirtyWindows_Recording)->Unit(benchmark::kMillisecond);

void BM_ApplyStepOfThirtyWindows_X11(benchmark::State& state) {
    // This process stands in for Pro Tools: its own 30 windows are moved.
    auto access = std::make_shared<testsupport::ProcessWindowAccess>(
        QCoreApplication::applicationPid(), false);
    if (!access->available()) {
        state.SkipWithError(access->diagnostics().c_str());
        return;
    }
    // Owns the windows until run_apply_steps returns; destroying one earlier would take it off the
    // desktop during the timing.
    std::vector<std::unique_ptr<QWindow>> windows;
    for (int i = 0; i < WINDOWS; ++i) {
        auto w = std::make_unique<QWindow>();
        w->setTitle(plugin_title(i));
        w->setGeometry(10 * i, 10 * i, 300, 200);
        w->show();
        windows.push_back(std::move(w));
    }
    const qint64 pid = QCoreApplication::applicationPid();
    // show() only asks for a window. It exists for the X server after events have been handled, so
    // the timing waits until all 30 are found.
    while (access->windows_of(pid).size() < windows.size())
        QCoreApplication::processEvents();
    run_apply_steps(state, access);
}
BENCHMARK(BM_ApplyStepOfThirtyWindows_X11)->Unit(benchmark::kMillisecond);

void BM_OpenDialogWith99Configurations(benchmark::State& state) {
    QuietSender sender;
    auto desktop = std::make_shared<RecordingWindowAccess>();
    std::vector<engine::WindowConfig> configs;
    for (int i = 0; i < 99; ++i)
        configs.push_back({900 + i, QStringLiteral("Configuration %1").arg(i)});
    // Building, showing and destroying the dialog are all timed. The sender, the desktop and the
    // list of configurations, numbered 900 to 998, are made once outside.
    for (auto _ : state) {
        panel::WCTransferDialog dialog({sender, [] { return nullptr; }, desktop, {}}, configs);
        dialog.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenDialogWith99Configurations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform name while the application object is built, so it must be set first.
    // This replaces a value from the environment. Without a display the X11 benchmark reports
    // itself as skipped if its access is unavailable, and the others still run.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
