// Round trips through the PTSL client against the stand-in host, JSON
// parsing of the answer included.
#include "ptlink/listing.h"
#include "standin/host.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

namespace {

struct Rig {
    standin::Host host;
    ptlink::PTSLClient client;

    explicit Rig(standin::Session session)
        : host(std::move(session)), client((host.start(), host.address())) {
        std::ostringstream quiet;
        auto* old = std::cout.rdbuf(quiet.rdbuf());
        client.connect();
        std::cout.rdbuf(old);
    }
};

void BM_GetTimelineSelection(benchmark::State& state) {
    Rig rig(standin::demo_session());
    for (auto _ : state) {
        auto result = rig.client.send_command("CId_GetTimelineSelection",
                                              ptlink::Json{{"location_type", "TLType_Samples"}});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_GetTimelineSelection)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

} // namespace

BENCHMARK_MAIN();
