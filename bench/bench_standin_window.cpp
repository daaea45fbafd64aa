// The stand-in's Edit window on a large generated session: one repaint at a
// scroll position (only the lanes in view are drawn) and one refresh after a
// model change (the copy of the model and the lane layout). Both must stay
// well inside a 16 ms frame for 2,000 tracks to scroll and follow PTSL
// changes smoothly.
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include "standin/host.h"
#include "standin/window/edit_window.h"

namespace {

constexpr int kTracks = 2000;
constexpr int kClipsPerTrack = 20;

void BM_PaintAtScrollPosition(benchmark::State& state) {
    standin::Host host(standin::generate_session(kTracks, kClipsPerTrack));
    standin::window::EditWindow window(host);
    window.resize(1130, 960);
    auto& view = window.timeline();
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    int position = 0;
    for (auto _ : state) {
        position = (position + 7919) % (bar->maximum() + 1);
        bar->setValue(position);
        view.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["lanes"] = double(view.lanes().size());
}
BENCHMARK(BM_PaintAtScrollPosition)->Unit(benchmark::kMillisecond);

void BM_RefreshAfterModelChange(benchmark::State& state) {
    standin::Host host(standin::generate_session(kTracks, kClipsPerTrack));
    standin::window::EditWindow window(host);
    window.resize(1130, 960);
    int64_t out = 48000;
    for (auto _ : state) {
        host.set_selection(0, out += 480);
        window.refresh();
    }
}
BENCHMARK(BM_RefreshAfterModelChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
