// Round trips through the PTSL client against the stand-in host, and the
// program's track list reader on its own.
#include "ptlink/listing.h"
#include "ptlink/track_listing.h"
#include "standin/commands.h"
#include "standin/host.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

struct Rig {
    standin::Host host;
    ptlink::PTSLClient client;

    explicit Rig(standin::Session session, bool omit_defaults = false)
        : host(std::move(session)), client((host.start(), host.address())) {
        host.set_omit_defaults(omit_defaults);
        client.connect();
    }
};

// Arguments: tracks, and 1 when the host leaves defaults out as Pro Tools may.
void track_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"tracks", "omit"})->Args({2000, 0})->Args({2000, 1});
}

void BM_GetTimelineSelection(benchmark::State& state) {
    Rig rig(standin::demo_session());
    for (auto _ : state) {
        auto result = rig.client.send_command("CId_GetTimelineSelection",
                                              ptlink::Json{{"location_type", "TLType_Samples"}});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_GetTimelineSelection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole list as a document, the way generic callers read it.
void BM_GetTrackList(benchmark::State& state) {
    Rig rig(standin::generate_session(static_cast<int>(state.range(0)), 4));
    for (auto _ : state) {
        auto tracks = ptlink::get_all_tracks(rig.client);
        if (tracks.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("track list incomplete");
        benchmark::DoNotOptimize(tracks);
    }
}
BENCHMARK(BM_GetTrackList)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's part: the request, the answer written and carried back, read
// by no one.
void BM_TrackListAnswer(benchmark::State& state) {
    Rig rig(standin::generate_session(static_cast<int>(state.range(0)), 4), state.range(1) != 0);
    const std::optional<ptlink::Json> body = ptlink::track_list_request({});
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = rig.client.send_command_text("CId_GetTrackList", body);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["answer_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_TrackListAnswer)->Apply(track_args)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host writing the answer, without gRPC.
void BM_TrackListText(benchmark::State& state) {
    std::optional<standin::Session> session =
        standin::generate_session(static_cast<int>(state.range(0)), 4);
    const nlohmann::json body = ptlink::track_list_request({});
    for (auto _ : state) {
        auto out = standin::run_session_command(ptsl::CId_GetTrackList, body, session,
                                                state.range(1) != 0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TrackListText)->Apply(track_args)->Unit(benchmark::kMillisecond);

// What the program does on every listing: round trip and reader.
void BM_ListTracks(benchmark::State& state) {
    Rig rig(standin::generate_session(static_cast<int>(state.range(0)), 4), state.range(1) != 0);
    for (auto _ : state) {
        auto tracks = ptlink::list_tracks(rig.client);
        if (tracks.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("track list incomplete");
        benchmark::DoNotOptimize(tracks);
    }
}
BENCHMARK(BM_ListTracks)->Apply(track_args)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader alone over an answer the host wrote; bytes_per_second is its speed.
void BM_ReadTrackList(benchmark::State& state) {
    std::string text;
    {
        const std::optional<ptlink::Json> request = ptlink::track_list_request({});
        Rig rig(standin::generate_session(static_cast<int>(state.range(0)), 4),
                state.range(1) != 0);
        text = rig.client.send_command_text("CId_GetTrackList", request);
    }
    for (auto _ : state) {
        auto tracks = ptlink::read_track_list(text);
        if (tracks.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("track list incomplete");
        benchmark::DoNotOptimize(tracks);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ReadTrackList)->Apply(track_args)->Unit(benchmark::kMicrosecond);

// The session info export as text, the way Veilo reads clips: every track
// with its clips, times in samples.
void BM_ExportSessionInfo(benchmark::State& state) {
    Rig rig(standin::generate_session(static_cast<int>(state.range(0)),
                                      static_cast<int>(state.range(1))));
    const ptlink::Json body = {{"include_track_edls", true},
                               {"track_list_type", "AllTracks"},
                               {"location_type", "TLType_Samples"},
                               {"output_type", "ESI_String"}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = rig.client.send_command_text("CId_ExportSessionInfoAsText", body);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ExportSessionInfo)
    ->ArgNames({"tracks", "clips"})
    ->Args({2000, 4})
    ->Args({2000, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
