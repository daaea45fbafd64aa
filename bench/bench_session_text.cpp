// The session info text reader over an export of a large session in
// Pro Tools' layout, against `wc -l` and a plain Python reader of the same
// file. Memory is the peak resident size the parse adds. At the end the
// reader and `wc -l` take turns over the same file, so that both see the
// same load on the machine, next to reading the file alone (the floor of
// any reader that reads it in blocks).
#include "visibility/session_text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawnp takes the child's environment as an argument. run passes this process's own, so a
// child finds programs through the same PATH.
extern char** environ;

namespace {

constexpr int TRACKS = 2000;
constexpr int CLIPS_PER_TRACK = 200;
constexpr std::int64_t SLOT = 3 * 48000; // one clip every three seconds
// 200 slots of 144,000 samples and one second more: 28,848,000.
constexpr std::int64_t TIMELINE_END = CLIPS_PER_TRACK * SLOT + 48000;

// A range after every clip: no track matches, so every clip line is read.
constexpr std::int64_t LATE_IN = CLIPS_PER_TRACK * SLOT;
// The latest a clip can end is 199 * 144,000 + 47,999 + 96,000 = 28,799,999, one sample before
// LATE_IN at 28,800,000. Longer clips or larger offsets in write_export would let tracks match
// here and break the empty answer BM_PythonReference checks for.
constexpr std::int64_t LATE_OUT = TIMELINE_END;
// A range in the middle: each track is found halfway through its clips.
constexpr std::int64_t MIDDLE = CLIPS_PER_TRACK / 2 * SLOT + SLOT / 2;

// Collects text in memory and passes it to the file in pieces of about 1 MiB, so the many short
// fields of an export don't each become a stream write. What is left goes out in the destructor,
// so the file is complete only once the Writer is gone.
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
    // Pads on the left to the column width. A number wider than its column is written whole, not
    // cut. 24 characters hold any 64-bit value, the longest being 20 with its sign, so to_chars
    // has room here.
    Writer& right(std::int64_t value, std::size_t width) {
        std::array<char, 24> digits{};
        const auto stop = std::to_chars(digits.begin(), digits.end(), value).ptr;
        const auto size = static_cast<std::size_t>(stop - digits.begin());
        if (size < width)
            buffer_.append(width - size, ' ');
        return *this << std::string_view(digits.data(), size);
    }
    // Pads on the right; text longer than the column is kept whole. The padding skips the size
    // check in operator<<, and the next write through it catches up.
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
    // The Writer ends with this function, which flushes and closes the file before Export asks for
    // its size.
    Writer w(path);
    w << "SESSION NAME:\tLarge\nSAMPLE RATE:\t48000.000000\nBIT DEPTH:\t24-bit\n"
         "SESSION START TIMECODE:\t00:59:50:00\nTIMECODE FORMAT:\t24 Frame\n"
         "# OF AUDIO TRACKS:\t2000\n# OF AUDIO CLIPS:\t400000\n# OF AUDIO FILES:\t4000\n\n\n"
         "T R A C K  L I S T I N G\n";
    for (int t = 0; t < TRACKS; ++t) {
        // Tracks 4, 8, 12 and so on are stereo, 500 in all. Each channel gets 100 clips instead of
        // 200, so every track has 200 clip lines and the total stays at the 400,000 given in the
        // header.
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
                // Multiplying by channels spreads a stereo track's 100 clips over the same
                // timeline as a mono track's 200. The offset shifts tracks against each other by
                // less than a second: t = 49 gives 48,853 % 48,000 = 853 samples.
                const std::int64_t start = c * channels * SLOT + (t * 997) % 48000;
                // Clips last two of their slot's three seconds. Each track has one across MIDDLE
                // (14,472,000): c = 100 in mono and c = 50 in stereo both start between 14,400,000
                // and 14,447,999 and end at 14,496,000 or later.
                const std::int64_t end = start + 2 * 48000;
                std::string clip = name + "_Scene_" + std::to_string(event % 97) + "_Take_" +
                                   std::to_string(event % 13) +
                                   "_Boom_MKH50_Dialogue_Cleaned_Comped-" + std::to_string(event);
                if (stereo)
                    clip += channel == 1 ? ".L" : ".R";
                w.left(std::to_string(channel), 8) << "\t";
                w.left(std::to_string(event), 8) << "\t";
                // These names are longer than 30 characters, so this column gets no padding and
                // the fields after it don't line up. The tabs are what separates the fields.
                w.left(clip, 30) << "\t";
                w.right(start, 14) << "\t";
                w.right(end, 14) << "\t";
                w.right(end - start, 14) << "\t" << (c % 9 == 0 ? "Muted" : "Unmuted") << "\n";
            }
        }
        w << "\n\n";
    }
}

// Owns the generated export and its folder. The constructor does all the work, and the destructor
// removes the folder with the file in it.
struct Export {
    std::string folder;
    std::string path;
    std::int64_t bytes = 0;

    Export() {
        std::string pattern = "/tmp/vr-bench-session-text-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        path = folder + "/veilo_edl.txt";
        write_export(path);
        bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    }
    ~Export() { std::filesystem::remove_all(folder); }
};

// Written on the first call and shared by all later ones, then removed at program exit. Call it
// before starting a clock or taking a memory reading, or the generation is counted too.
const Export& large_export() {
    static const Export file;
    return file;
}

// The highest resident size so far, in KiB on Linux. It never goes down while the process runs.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User and system time together, in milliseconds: 1 s and 250,000 µs make 1,250.
double cpu_ms(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs a program and hands back what it wrote to standard output; its CPU
// time into cpu if given.
std::string run(const std::vector<std::string>& argv, double* cpu = nullptr) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and has no use for the read end.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // The pointers borrow the strings in argv, which outlive the spawn call. The list must end
    // with a null pointer.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The actions are needed only for the spawn itself. The parent's copy of the write end has to
    // be closed before reading, since read reports the end of the output only when no writer is
    // left; with it open the loop below would wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // The output is drained before waiting for the child. The other way round, a child that fills
    // the pipe would block on its write while the parent waits for its exit.
    std::string output;
    std::array<char, 4096> chunk{};
    for (ssize_t got; (got = ::read(pipe_fds[0], chunk.data(), chunk.size())) > 0;)
        output.append(chunk.data(), static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // A failed spawn stops the test at its first part, so wait4 isn't called for a child that
    // doesn't exist. wait4 rather than waitpid, because it also gives this child's own resource
    // usage.
    if (spawned != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("'" + argv[0] + "' failed");
    if (cpu)
        *cpu = cpu_ms(usage);
    return output;
}

// Bytes per second of each reader, for the ratios printed at the end.
struct Throughputs {
    double reader = 0;
    double wc = 0;
    double python = 0;
} measured;

// Times the loop with its own clock next to the library's, because the rate is needed as a return
// value for measured. The export is fetched before the clock starts. Ten passes over 60 MB in half
// a second give 1.2e9.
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
    // Generates the export now, so that its memory is already part of rss_before. As the peak only
    // rises, a later run shows growth only where it exceeds everything before it.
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
    // The library may call this function several times while it looks for an iteration count; the
    // last call's rate stays. The MIDDLE range is left out because it answers a different question
    // from wc.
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
        // Track 1000 is t = 999, a stereo track: its heading in the export reads "Track 1000
        // (Stereo)" and its clips come in two blocks of 100.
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
    // One name per line in the order the C++ reader returns them, so the comparison below covers
    // the order as well as the names.
    for (const auto& name : visibility::parse_edl_for_selection(file.path, MIDDLE, MIDDLE + 1))
        expected += name + "\n";
    std::string got;
    measured.python = bytes_per_second(state, [&](const Export& f) {
        // The timed range is the late one, the same work measured.reader stands for. No clip
        // reaches it, so the output must be empty.
        got = run({"/usr/bin/python3", REFERENCE_READER, "selection", f.path,
                   std::to_string(LATE_IN), std::to_string(LATE_OUT)});
    });
    // An empty answer alone would also come from a reader that finds nothing at all, so the middle
    // range is compared once, outside the timing.
    const auto middle = run({"/usr/bin/python3", REFERENCE_READER, "selection", file.path,
                             std::to_string(MIDDLE), std::to_string(MIDDLE + 1)});
    if (!got.empty() || middle != expected)
        state.SkipWithError("the Python reader disagrees with the C++ reader");
}
BENCHMARK(BM_PythonReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

struct Cost {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// Runs body once and returns its wall and CPU time. RUSAGE_SELF doesn't include child processes,
// so a body that starts one stores the child's CPU time in its argument. The starting value of -1
// means that nothing was stored, and this process's own usage is taken instead.
template <typename Body> Cost cost_of(Body&& body) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto begin = std::chrono::steady_clock::now();
    double child_cpu = -1;
    body(child_cpu);
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - begin;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    return {wall.count(), child_cpu >= 0 ? child_cpu : cpu_ms(after) - cpu_ms(before)};
}

// What any reader of the file in blocks of EDL_BLOCK_SIZE pays: the copy out
// of the page cache, and with find_lines the search for each line end.
std::size_t read_alone(const std::string& path, bool find_lines) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    const auto block = std::make_unique<char[]>(visibility::EDL_BLOCK_SIZE);
    std::size_t lines = 0;
    for (ssize_t got; (got = ::read(fd, block.get(), visibility::EDL_BLOCK_SIZE)) > 0;) {
        const char* const end = block.get() + got;
        // Without find_lines the inner loop ends at once and the result is 0. With it, the piece
        // after a block's last line end counts as a line too, so the sum can exceed what wc -l
        // prints; it serves to keep the search from being optimized away.
        for (const char* p = block.get(); find_lines && p < end; ++lines) {
            const void* at = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            p = at ? static_cast<const char*>(at) + 1 : end;
        }
    }
    ::close(fd);
    return lines;
}

// Takes a copy, since nth_element reorders it, and needs at least one entry. Wall and CPU medians
// are found separately and may come from different rounds. For 15 rounds this is the eighth
// smallest value; for an even count, the upper of the middle two.
Cost median(std::vector<Cost> costs) {
    const auto middle = costs.begin() + static_cast<std::ptrdiff_t>(costs.size() / 2);
    std::nth_element(costs.begin(), middle, costs.end(),
                     [](const Cost& a, const Cost& b) { return a.wall_ms < b.wall_ms; });
    Cost m{middle->wall_ms, 0};
    std::vector<double> cpus;
    for (const auto& c : costs)
        cpus.push_back(c.cpu_ms);
    std::nth_element(cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(cpus.size() / 2),
                     cpus.end());
    m.cpu_ms = cpus[cpus.size() / 2];
    return m;
}

// The reader where it reads every clip line, `wc -l` and the read alone in
// turn, round after round; medians of each.
void compare_with_wc(int rounds) {
    const auto& file = large_export();
    std::vector<Cost> reader, wc, alone, lines;
    for (int round = 0; round < rounds; ++round) {
        reader.push_back(cost_of([&](double&) {
            benchmark::DoNotOptimize(
                visibility::parse_edl_for_selection(file.path, LATE_IN, LATE_OUT));
        }));
        // run fills cpu from the child's usage, so the cost of spawning counts in the wall time
        // but not in the CPU time.
        wc.push_back(cost_of([&](double& cpu) { run({"wc", "-l", file.path}, &cpu); }));
        alone.push_back(cost_of([&](double&) { read_alone(file.path, false); }));
        lines.push_back(
            cost_of([&](double&) { benchmark::DoNotOptimize(read_alone(file.path, true)); }));
    }
    const double mb = static_cast<double>(file.bytes) / 1e6;
    std::printf("\nReader and wc -l in turn over the same %.1f MB export, %d rounds (medians):\n",
                mb, rounds);
    std::printf("%-14s %9s %9s %12s\n", "", "wall ms", "CPU ms", "MB/s (wall)");
    const auto row = [&](const char* name, const Cost& c) {
        std::printf("%-14s %9.1f %9.1f %12.0f\n", name, c.wall_ms, c.cpu_ms, mb / c.wall_ms * 1e3);
    };
    const Cost r = median(reader);
    const Cost w = median(wc);
    row("reader", r);
    row("wc -l", w);
    row("read alone", median(alone));
    row("+ line ends", median(lines));
    // The times are divided the other way round to give a ratio of speeds: 40 ms for wc -l against
    // 20 ms for the reader prints 2.00x, and above 1 the reader is faster.
    std::printf("reader / wc -l: %.2fx by wall time, %.2fx by CPU time\n", w.wall_ms / r.wall_ms,
                w.cpu_ms / r.cpu_ms);
}

} // namespace

int main(int argc, char** argv) {
    // --rounds=N: rounds of the comparison with wc -l (0 leaves it out).
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--rounds=")) {
            rounds = std::atoi(argv[i] + 9);
            // Takes the option out before the library sees it, as ReportUnrecognizedArguments
            // would reject it. The range runs one past argc so that the closing null pointer moves
            // along.
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            break;
        }
    }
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
    // This also keeps median from getting an empty list.
    if (rounds > 0)
        compare_with_wc(rounds);
    return 0;
}
