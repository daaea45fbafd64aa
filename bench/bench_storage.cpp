// The session state record of a 2,000-track session: building and encoding
// it for the markers, and decoding it back into a baseline.
#include "storage/marker_codec.h"
#include "storage/state_record.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int TRACKS = 2000;

// The input of both benchmarks: the two parts that go into a record, and the track names needed to
// turn a record back into a baseline.
struct Engine {
    storage::VisibilityBaseline baseline;
    storage::LayerState layers;
    QStringList listed;
};

// Fills the state the same way on each call. The padded index keeps the names distinct, so the
// baseline really has 2,000 entries: i = 7 gives "FX 0007 Reel 0". Of these, 223 are stored as
// true and 400 are in the focus content.
Engine active_engine() {
    Engine engine;
    const char* kinds[] = {"DX", "FX", "MX", "BG", "ADR", "Foley"};
    QSet<QString> content;
    for (int i = 0; i < TRACKS; ++i) {
        const QString name =
            QStringLiteral("%1 %2 Reel %3").arg(kinds[i % 6]).arg(i, 4, 10, QChar('0')).arg(i % 7);
        engine.listed.append(name);
        engine.baseline.insert(name, i % 9 == 0);
        if (i % 5 == 0)
            content.insert(name);
    }
    engine.layers.currently_focused = true;
    engine.layers.focus_content = content;
    engine.layers.page_flip_active = true;
    engine.layers.page_flip_idx = 3;
    engine.layers.heights_marker_number = 999;
    return engine;
}

void BM_EncodeStateRecord(benchmark::State& state) {
    const Engine engine = active_engine();
    std::size_t chunks = 0;
    for (auto _ : state) {
        // Building, encoding and splitting are all timed. The chunk count is the same on each
        // pass, so the last one serves for the counter.
        const auto text = storage::encode_marker_payload(
            storage::build_state_record(engine.baseline, engine.layers));
        chunks = storage::split_into_chunks(text).size();
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["markers"] = static_cast<double>(chunks);
}
BENCHMARK(BM_EncodeStateRecord)->Unit(benchmark::kMillisecond);

void BM_DecodeStateRecord(benchmark::State& state) {
    const Engine engine = active_engine();
    // Encoded once outside the loop and kept as one text, so neither encoding nor the splitting
    // into chunks is part of this figure.
    const std::string text =
        storage::encode_marker_payload(storage::build_state_record(engine.baseline, engine.layers));
    for (auto _ : state) {
        const auto record = storage::decode_marker_text(text);
        auto baseline = storage::baseline_from_record(record, engine.listed);
        auto layers = storage::layers_from_record(record);
        benchmark::DoNotOptimize(baseline);
        benchmark::DoNotOptimize(layers);
    }
    state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeStateRecord)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
