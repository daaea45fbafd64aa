// Window layouts: reading the windows of one configuration (30 windows on a
// real X server; run under xvfb-run), and saving and loading a layout file
// of two 2560 x 1440 screens and 20 configurations.
#include "platform/process_finder.h"
#include "platform/window_system.h"
#include "winconfig/layout_bundle.h"
#include "winconfig/window_access.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace winconfig;

// Opens 30 windows of this process and times listing them by process id. Without access to a
// window system it reports the reason and returns before the loop.
void BM_ReadWindowsOfAConfiguration(benchmark::State& state) {
    DesktopWindowAccess access{platform::make_window_system(), platform::make_process_finder()};
    if (!access.available()) {
        state.SkipWithError(access.diagnostics().c_str());
        return;
    }
    std::vector<std::unique_ptr<QWindow>> windows;
    for (int i = 0; i < 30; ++i) {
        auto w = std::make_unique<QWindow>();
        w->setTitle(QStringLiteral("Plug-in %1: EQ3 7-Band").arg(i));
        w->setGeometry(20 * i, 15 * i, 400, 300);
        w->show();
        windows.push_back(std::move(w));
    }
    const qint64 pid = QCoreApplication::applicationPid();
    // The windows show up on the server only as events are handled. Starting earlier would time a
    // shorter list.
    while (access.windows_of(pid).size() < windows.size())
        QCoreApplication::processEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(access.windows_of(pid));
}
BENCHMARK(BM_ReadWindowsOfAConfiguration)->Unit(benchmark::kMillisecond);

// A desktop-like picture: panels, windows with title bars, lines of text.
QImage desktop_picture(int w, int h, quint32 seed) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(0x18, 0x31, 0x35));
    QPainter p(&image);
    QRandomGenerator random(seed);
    for (int i = 0; i < 40; ++i) {
        const QRect r(random.bounded(w - 400), random.bounded(h - 300), 200 + random.bounded(800),
                      150 + random.bounded(600));
        p.fillRect(r, QColor::fromHsv(random.bounded(360), 60, 60 + random.bounded(120)));
        p.fillRect(QRect(r.topLeft(), QSize(r.width(), 24)), QColor(0x2b, 0x2b, 0x31));
        p.setPen(QColor(0xcc, 0xcc, 0xcc));
        // The number of lines follows the panel's height: 150 pixels give 150 / 18 - 2 = 6 lines,
        // the last at 40 + 5 * 18 = 130, still inside.
        for (int line = 0; line < r.height() / 18 - 2; ++line)
            p.drawText(
                r.x() + 8, r.y() + 40 + line * 18,
                QStringLiteral("Track %1  Clip %2  01:00:%3:00").arg(line).arg(i).arg(line % 60));
    }
    return image;
}

// Two screens side by side, 20 configurations of 12 windows each, so 240 window records, and one
// full-size picture per screen. The half in the vertical position makes sure that fractions are
// part of the data.
Bundle large_bundle() {
    Bundle b;
    b.captured_at = "2024-05-01T10:20:30";
    b.screens = {{0, 0, 0, 2560, 1440}, {1, 2560, 0, 2560, 1440}};
    for (int c = 0; c < 20; ++c) {
        ConfigRecord config{"Configuration " + std::to_string(c), 900 + c, {}};
        for (int i = 0; i < 12; ++i)
            config.windows.push_back(
                {"Window " + std::to_string(i), 40.0 * i, 30.0 * i + 0.5, 800, 600, i % 2, i == 0});
        b.configs.push_back(std::move(config));
    }
    // Different seeds give the two screens different pictures.
    b.screenshots = {desktop_picture(2560, 1440, 1), desktop_picture(2560, 1440, 2)};
    return b;
}

void BM_SaveLayoutFile(benchmark::State& state) {
    // Built before the loop, because drawing the pictures would otherwise be part of the time.
    // Each pass saves to the same path, so all but the first meet an existing file.
    const Bundle b = large_bundle();
    QTemporaryDir folder;
    const QString path = folder.filePath("layout.ptlayout");
    for (auto _ : state)
        save(path, b);
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_SaveLayoutFile)->Unit(benchmark::kMillisecond);

void BM_LoadLayoutFile(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath("layout.ptlayout");
    // Saved once, outside the timing; the loop reads the same file again and again.
    save(path, large_bundle());
    for (auto _ : state)
        benchmark::DoNotOptimize(load(path));
}
BENCHMARK(BM_LoadLayoutFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform while it is built.
    // Reading windows needs a display, while the layout file benchmarks also run offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
