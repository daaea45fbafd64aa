// The session info text reader over an export of a large session in
// Pro Tools' layout, against `wc -l` and a plain Python reader of the same
// file. Memory is the peak resident size the parse adds.
#include "visibility/session_text.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int TRACKS = 2000;
constexpr int CLIPS_PER_TRACK = 200;
constexpr std::int64_t SLOT = 3 * 48000; // one clip every three seconds
constexpr std::int64_t TIMELINE_END = CLIPS_PER_TRACK * SLOT + 48000;

// A range after every clip: no track matches, so every clip line is read.
constexpr std::int64_t LATE_IN = CLIPS_PER_TRACK * SLOT;
constexpr std::int64_t LATE_OUT = TIMELINE_END;
// A range in the middle: each track is found halfway through its clips.
constexpr std::int64_t MIDDLE = CLIPS_PER_TRACK / 2 * SLOT + SLOT / 2;

class Writer {
public:
    explicit Writer(const std::string& path) : out_(path, std::ios::binary) {}
    ~Writer() { flush(); }

    Writer& operator<<(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() > (1 << 20))
            flush();
        return *this;
    }
    Writer& right(std::int64_t value, std::size_t width) {
        std::array<char, 24> digits{};
        const auto stop = std::to_chars(digits.begin(), digits.end(), value).ptr;
        const auto size = static_cast<std::size_t>(stop - digits.begin());
        if (size < width)
            buffer_.append(width - size, ' ');
        return *this << std::string_view(digits.data(), size);
    }
    Writer& left(std::string_view text, std::size_t width) {
        *this << text;
        if (text.size() < width)
            buffer_.append(width - text.size(), ' ');
        return *this;
    }

private:
    void flush() {
        out_ << buffer_;
        buffer_.clear();
    }
    std::ofstream out_;
    std::string buffer_;
};

// Every fourth track is stereo: Pro Tools lists channel 1's clips, two
// empty lines, then channel 2's.
void write_export(const std::string& path) {
    Writer w(path);
    w << "SESSION NAME:\tLarge\nSAMPLE RATE:\t48000.000000\nBIT DEPTH:\t24-bit\n"
         "SESSION START TIMECODE:\t00:59:50:00\nTIMECODE FORMAT:\t24 Frame\n"
         "# OF AUDIO TRACKS:\t2000\n# OF AUDIO CLIPS:\t400000\n# OF AUDIO FILES:\t4000\n\n\n"
         "T R A C K  L I S T I N G\n";
    for (int t = 0; t < TRACKS; ++t) {
        const bool stereo = t % 4 == 3;
        const std::string name = "Track " + std::to_string(t + 1);
        w << "TRACK NAME:\t" << name << (stereo ? " (Stereo)" : "") << "\n"
          << "COMMENTS:\t\nUSER DELAY:\t0 Samples\nSTATE: \n"
          << "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME      "
             "\tDURATION      \tSTATE\n";
        const int channels = stereo ? 2 : 1;
        for (int channel = 1; channel <= channels; ++channel) {
            if (channel > 1)
                w << "\n\n";
            for (int c = 0; c < CLIPS_PER_TRACK / channels; ++c) {
                const int event = c + 1;
                const std::int64_t start = c * channels * SLOT + (t * 997) % 48000;
                const std::int64_t end = start + 2 * 48000;
                std::string clip = name + "_Scene_" + std::to_string(event % 97) + "_Take_" +
                                   std::to_string(event % 13) +
                                   "_Boom_MKH50_Dialogue_Cleaned_Comped-" + std::to_string(event);
                if (stereo)
                    clip += channel == 1 ? ".L" : ".R";
                w.left(std::to_string(channel), 8) << "\t";
                w.left(std::to_string(event), 8) << "\t";
                w.left(clip, 30) << "\t";
                w.right(start, 14) << "\t";
                w.right(end, 14) << "\t";
                w.right(end - start, 14) << "\t" << (c % 9 == 0 ? "Muted" : "Unmuted") << "\n";
            }
        }
        w << "\n\n";
    }
}

struct Export {
    std::string folder;
    std::string path;
    std::int64_t bytes = 0;

    Export() {
        std::string pattern = "/tmp/vr-bench-session-text-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        path = folder + "/veilo_edl.txt";
        write_export(path);
        bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    }
    ~Export() { std::filesystem::remove_all(folder); }
};

const Export& large_export() {
    static const Export file;
    return file;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs a program and hands back what it wrote to standard output.
std::string run(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string output;
    std::array<char, 4096> chunk{};
    for (ssize_t got; (got = ::read(pipe_fds[0], chunk.data(), chunk.size())) > 0;)
        output.append(chunk.data(), static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("'" + argv[0] + "' failed");
    return output;
}

// Bytes per second of each reader, for the ratios printed at the end.
struct Throughputs {
    double reader = 0;
    double wc = 0;
    double python = 0;
} measured;

template <typename Body> double bytes_per_second(benchmark::State& state, Body&& body) {
    const auto& file = large_export();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        body(file);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.counters["file_MB"] = static_cast<double>(file.bytes) / 1e6;
    return static_cast<double>(state.iterations() * file.bytes) / took.count();
}

void BM_ParseEdlForSelection(benchmark::State& state) {
    const std::int64_t in = state.range(0);
    const std::int64_t out = state.range(1);
    large_export();
    const long rss_before = peak_rss_kib();
    std::size_t found = 0;
    const double rate = bytes_per_second(state, [&](const Export& file) {
        const auto tracks = visibility::parse_edl_for_selection(file.path, in, out);
        found = tracks.size();
        benchmark::DoNotOptimize(tracks);
    });
    state.counters["tracks_found"] = static_cast<double>(found);
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(peak_rss_kib() - rss_before);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024;
    if (in == LATE_IN)
        measured.reader = rate;
}
BENCHMARK(BM_ParseEdlForSelection)
    ->Args({LATE_IN, LATE_OUT})
    ->Args({MIDDLE, MIDDLE + 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ParseGuideTrackClips(benchmark::State& state) {
    std::size_t scenes = 0;
    bytes_per_second(state, [&](const Export& file) {
        const auto clips = visibility::parse_guide_track_clips(file.path, "Track 1000");
        scenes = clips.size();
        benchmark::DoNotOptimize(clips);
    });
    state.counters["scenes"] = static_cast<double>(scenes);
}
BENCHMARK(BM_ParseGuideTrackClips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcLines(benchmark::State& state) {
    measured.wc = bytes_per_second(state, [](const Export& file) {
        benchmark::DoNotOptimize(run({"wc", "-l", file.path}));
    });
}
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain Python reader must find the same tracks; then only its speed
// is of interest.
void BM_PythonReference(benchmark::State& state) {
    const auto& file = large_export();
    std::string expected;
    for (const auto& name : visibility::parse_edl_for_selection(file.path, MIDDLE, MIDDLE + 1))
        expected += name + "\n";
    std::string got;
    measured.python = bytes_per_second(state, [&](const Export& f) {
        got = run({"/usr/bin/python3", REFERENCE_READER, "selection", f.path,
                   std::to_string(LATE_IN), std::to_string(LATE_OUT)});
    });
    const auto middle = run({"/usr/bin/python3", REFERENCE_READER, "selection", file.path,
                             std::to_string(MIDDLE), std::to_string(MIDDLE + 1)});
    if (!got.empty() || middle != expected)
        state.SkipWithError("the Python reader disagrees with the C++ reader");
}
BENCHMARK(BM_PythonReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The reader's figure is the one where every clip line is read.
    std::cout << "GB/s: reader " << measured.reader / 1e9 << ", wc -l " << measured.wc / 1e9
              << ", Python reference " << measured.python / 1e9 << "\n";
    if (measured.reader > 0 && measured.wc > 0)
        std::cout << "reader / wc -l: " << measured.reader / measured.wc << "\n";
    if (measured.reader > 0 && measured.python > 0)
        std::cout << "reader / Python reference: " << measured.reader / measured.python << "\n";
    return 0;
}
