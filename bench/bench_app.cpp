// The main window against a stand-in host running in its own process, so
// that only the program's own work is measured: rebuilding the track rows,
// idling while connected, and memory after a large session.
#include "app/program.h"
#include "app/remote_control.h"
#include "app/veilo_app.h"
#include "ptlink/listing.h"
#include "storage/marker_store.h"

#include "tests/support/children.h"
#include "tests/support/local_environment.h"
#include <QLabel>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// pt-standin serving a generated session on a free port.
class HostProcess {
public:
    explicit HostProcess(int tracks, int clips_per_track = 4) {
        process_.setProgram(QStringLiteral(PT_STANDIN_PATH));
        process_.setArguments({"--listen", "127.0.0.1:0", "--control", "127.0.0.1:0", "--generate",
                               QStringLiteral("%1,%2").arg(tracks).arg(clips_per_track)});
        process_.start();
        QString out;
        const QRegularExpression listening(
            QStringLiteral("PTSL listening on (\\S+)\\s+Control interface on http://(\\S+)"));
        while (process_.waitForReadyRead(10000)) {
            out += QString::fromUtf8(process_.readAllStandardOutput());
            if (const auto m = listening.match(out); m.hasMatch()) {
                address_ = m.captured(1).toStdString();
                control_ = m.captured(2).toStdString();
                return;
            }
        }
        throw std::runtime_error("pt-standin did not start");
    }
    ~HostProcess() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    const std::string& address() const { return address_; }
    // Sets the timeline selection through the host's control interface.
    void select(long in, long out) {
        const auto colon = control_.rfind(':');
        httplib::Client control(control_.substr(0, colon), std::stoi(control_.substr(colon + 1)));
        const auto body =
            "{\"in\": " + std::to_string(in) + ", \"out\": " + std::to_string(out) + "}";
        if (!control.Post("/selection", body, "application/json"))
            throw std::runtime_error("control interface did not answer");
    }
    // Makes the track the only edit-selected one.
    void edit_select(const std::string& track) {
        const auto colon = control_.rfind(':');
        httplib::Client control(control_.substr(0, colon), std::stoi(control_.substr(colon + 1)));
        if (!control.Post("/edit_selection", "{\"tracks\": [\"" + track + "\"]}",
                          "application/json"))
            throw std::runtime_error("control interface did not answer");
    }
    // The host process's CPU time so far, in seconds.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(process_.processId()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command name, which may hold blanks.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                ticks += std::stol(field);
        return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess process_;
    std::string address_;
    std::string control_;
};

struct Rig {
    QTemporaryDir data;
    HostProcess host;
    std::unique_ptr<app::Program> program;
    app::VeiloApp* window = nullptr;

    explicit Rig(int tracks, int clips_per_track = 4) : host(tracks, clips_per_track) {
        // The status lines are the program's output, not the benchmark's.
        QLoggingCategory::setFilterRules(QStringLiteral("vr.status.info=false"));
        program = std::make_unique<app::Program>(
            testsupport::local_environment(host.address(), data.path()));
        window = &program->window();
        window->show();
        settle();
    }
    ~Rig() { program.reset(); }
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The program's CPU, in percent of one core, over a stretch of its event
// loop in which nothing but its timers runs.
double idle_cpu_percent(int ms) {
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (cpu_seconds() - cpu_before) / (clock.elapsed() / 1000.0);
}

void BM_LoadTracks(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    rig.window->toggle_track_panel();
    Rig::settle();
    // Timed until the new rows are on screen and the old ones deleted.
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        rig.window->engine().load_tracks();
        Rig::settle();
        cpu += cpu_seconds() - cpu_before;
        state.PauseTiming();
        if (rig.window->engine().tracks().size() != state.range(0))
            state.SkipWithError("rows missing");
        state.ResumeTiming();
    }
    // The program's own CPU, on every thread; the host runs elsewhere.
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadTracks)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One 10-second stretch of the event loop while connected: the polls run,
// nothing else happens.
void BM_IdleConnected1000(benchmark::State& state) {
    Rig rig(1000);
    for (auto _ : state)
        state.counters["cpu_percent_of_core"] = idle_cpu_percent(10000);
}
BENCHMARK(BM_IdleConnected1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A session of 2,000 tracks with 500 rules and 20 pages: one save (markers
// and file), and applying its preferences as after a switch.
struct PrefsRig : Rig {
    PrefsRig() : Rig(2000) {
        engine::Engine& e = window->engine();
        const QStringList names = e.tracks().names();
        for (int i = 0; i < 500; ++i)
            e.tracks().set_rule(names[i * 4], i % 2 ? engine::TrackRule::AlwaysHide
                                                    : engine::TrackRule::NeverHide);
        for (int p = 0; p < 20; ++p) {
            const QString page = QStringLiteral("Page %1").arg(p);
            e.pages().add_page(page);
            QStringList targets;
            for (int t = p * 100; t < p * 100 + 50; ++t)
                targets << names[t];
            e.pages().toggle_page(targets, page);
        }
        e.prefs().flush_pending_save();
        settle();
    }
};

void BM_SavePrefs2000(benchmark::State& state) {
    PrefsRig rig;
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        rig.window->engine().prefs().save_current_session_prefs();
        cpu += cpu_seconds() - cpu_before;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SavePrefs2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyPrefs2000(benchmark::State& state) {
    PrefsRig rig;
    engine::Engine& e = rig.window->engine();
    const QString session = e.link().current_session_name();
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        e.prefs().apply_session_prefs(session);
        Rig::settle();
        cpu += cpu_seconds() - cpu_before;
    }
    if (e.tracks().rule(e.tracks().names()[4]) != engine::TrackRule::AlwaysHide)
        state.SkipWithError("rules not applied");
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplyPrefs2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Veilo on 2,000 tracks with the given clips per track: the whole action,
// the program's CPU in it, and the part of it that is the host's export
// (timed on its own, the same request sent directly).
void BM_Veilo2000(benchmark::State& state) {
    Rig rig(2000, static_cast<int>(state.range(0)));
    rig.host.select(48000L * 20, 48000L * 40);
    ptlink::PTSLClient direct(rig.host.address());
    direct.connect();
    const auto export_body = [&] {
        ptlink::Json body = ptlink::Json::object();
        body["include_track_edls"] = true;
        body["location_type"] = "TLType_Samples";
        body["text_as_file_format"] = "UTF8";
        body["output_type"] = "ESI_File";
        body["output_path"] = (rig.data.path() + "/bench_edl.txt").toStdString();
        return body;
    }();
    double export_seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        rig.window->engine().veilo().veilo();
        cpu += cpu_seconds() - cpu_before;
        state.PauseTiming();
        if (!rig.window->engine().veilo().focused())
            state.SkipWithError("Veilo did not focus");
        QElapsedTimer clock;
        clock.start();
        direct.send_command("CId_ExportSessionInfoAsText", export_body);
        export_seconds += clock.nsecsElapsed() / 1e9;
        rig.window->engine().veilo().restore();
        Rig::settle();
        state.ResumeTiming();
    }
    state.counters["host_export_ms"] =
        benchmark::Counter(export_seconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Veilo2000)
    ->ArgName("clips_per_track")
    ->Arg(4)
    ->Arg(200)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Autopilot on 2,000 tracks with a generated audio track as the Scene Guide.
// The timer is stopped: each iteration is one poll, run directly.
struct AutopilotRig : Rig {
    static constexpr const char* GUIDE = "Audio 00001";
    engine::AutopilotController& autopilot = window->engine().autopilot();

    AutopilotRig() : Rig(2000) {
        autopilot.on_scene_guide_selected(GUIDE);
        host.edit_select(GUIDE);
        if (autopilot.scene_boundaries().size() < 2)
            throw std::runtime_error(
                "the guide track has too few clips: " +
                testsupport::child<QLabel>(*window, "action_status").text().toStdString());
    }
    void switch_on() {
        autopilot.toggle_autopilot();
        autopilot.timer().stop();
    }
    // Puts the cursor at the start of scene i and polls once.
    void visit(std::size_t i) {
        host.select(autopilot.scene_boundaries()[i].start, autopilot.scene_boundaries()[i].start);
        poll();
    }
    void poll() {
        autopilot.autopilot_tick();
        autopilot.timer().stop();
    }
    bool in_scene(std::size_t i) const {
        return autopilot.current_scene() ==
               QString::fromStdString(autopilot.scene_boundaries()[i].scene);
    }
};

// A change to a scene visited before: from the poll that sees the new
// selection to the last hidden-state command.
void BM_AutopilotCachedScene2000(benchmark::State& state) {
    AutopilotRig rig;
    rig.switch_on();
    rig.visit(0);
    rig.visit(1);
    double cpu = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto& scene = rig.autopilot.scene_boundaries()[next];
        rig.host.select(scene.start, scene.start);
        state.ResumeTiming();
        const double cpu_before = cpu_seconds();
        rig.poll();
        cpu += cpu_seconds() - cpu_before;
        if (!rig.in_scene(next))
            state.SkipWithError("the scene did not change");
        next = 1 - next;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AutopilotCachedScene2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first visit of a scene, dominated by the host's export: the program's
// CPU beside the host's.
void BM_AutopilotFirstVisit2000(benchmark::State& state) {
    AutopilotRig rig;
    double cpu = 0;
    double host_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.switch_on();
        state.ResumeTiming();
        const double cpu_before = cpu_seconds();
        const double host_before = rig.host.cpu_seconds();
        rig.visit(0);
        cpu += cpu_seconds() - cpu_before;
        host_cpu += rig.host.cpu_seconds() - host_before;
        state.PauseTiming();
        if (!rig.in_scene(0))
            state.SkipWithError("the scene was not applied");
        rig.autopilot.toggle_autopilot();
        Rig::settle();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["host_cpu_ms"] =
        benchmark::Counter(host_cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AutopilotFirstVisit2000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten seconds of Autopilot on with the cursor standing still in a scene: the
// polls run, nothing changes.
void BM_AutopilotIdle2000(benchmark::State& state) {
    AutopilotRig rig;
    rig.switch_on();
    rig.visit(0);
    rig.autopilot.timer().start();
    for (auto _ : state)
        state.counters["cpu_percent_of_core"] = idle_cpu_percent(10000);
}
BENCHMARK(BM_AutopilotIdle2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A page step on 2,000 tracks in 100 folder pages: one listing, the
// hidden-state commands of the difference, the fit keystroke.
void BM_PageStep2000(benchmark::State& state) {
    Rig rig(2000);
    auto& e = rig.window->engine();
    e.pages().guess_pages_from_folders();
    e.page_view().flip_next_page();
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        e.page_view().flip_next_page();
        cpu += cpu_seconds() - cpu_before;
    }
    if (!e.page_view().active())
        state.SkipWithError("Page View is off");
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageStep2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Recovery at connect: the state record of a Veilo period read back from
// its markers and the layers resumed (`record_markers` says how many
// markers the record takes).
void BM_Recovery(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    auto& e = rig.window->engine();
    rig.host.select(48000L * 20, 48000L * 40);
    e.run_veilo();
    if (!e.veilo().focused())
        state.SkipWithError("Veilo did not focus");
    const QString session = e.link().current_session_name();
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        e.recovery().apply_snapshot_button_state(session);
        cpu += cpu_seconds() - cpu_before;
    }
    // The record's markers: its primary and the pieces of its revisions.
    int markers = 0;
    for (const auto& location : ptlink::all_memory_locations(e.link()))
        markers += storage::as_member(storage::STATE_STORE, location).has_value();
    state.counters["record_markers"] = markers;
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Recovery)
    ->ArgName("tracks")
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The remote control's GET "/page_status" under `wrk`, one new connection
// per request, while the GUI thread runs Veilo on 2,000 tracks back to back.
void BM_RemoteStatusUnderVeilo2000(benchmark::State& state) {
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        state.SkipWithError("wrk is not installed");
        return;
    }
    Rig rig(2000);
    rig.host.select(48000L * 20, 48000L * 40);
    auto& e = rig.window->engine();
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/page_status").arg(rig.program->http_port());
    for (auto _ : state) {
        QProcess load;
        load.start(wrk, {"-t1", "-c4", "-d5s", "--latency", "-H", "Connection: close", url});
        if (!load.waitForStarted())
            state.SkipWithError("wrk did not start");
        int veilos = 0;
        while (load.state() != QProcess::NotRunning) {
            e.run_veilo();
            e.restore_tracks();
            Rig::settle();
            ++veilos;
        }
        const QString report = QString::fromUtf8(load.readAllStandardOutput());
        const auto figure = [&](const QString& pattern) {
            const auto m = QRegularExpression(pattern).match(report);
            return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
        };
        double p99 = figure(QStringLiteral("99%\\s+([0-9.]+)ms"));
        if (p99 < 0)
            p99 = figure(QStringLiteral("99%\\s+([0-9.]+)us")) / 1000.0;
        state.counters["requests_per_s"] = figure(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
        state.counters["p99_ms"] = p99;
        state.counters["veilos"] = veilos;
        if (report.contains(QStringLiteral("Non-2xx")) ||
            report.contains(QStringLiteral("Socket errors")))
            state.SkipWithError(qPrintable(report));
    }
}
BENCHMARK(BM_RemoteStatusUnderVeilo2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// From a POST leaving its client to the trigger's slot running on an idle
// GUI thread, over 500 requests.
void BM_RemoteTriggerToSlot(benchmark::State& state) {
    Rig rig(200);
    const quint16 port = rig.program->http_port();
    using Clock = std::chrono::steady_clock;
    constexpr int REQUESTS = 500;
    std::vector<Clock::time_point> sent(REQUESTS);
    std::vector<Clock::time_point> arrived;
    arrived.reserve(REQUESTS);
    std::atomic<int> delivered{0};
    // Queued like the action's own connection, so it runs right after it.
    QObject::connect(
        &rig.program->remote().server(), &remote::CommandServer::trigger_prev_page, rig.window,
        [&] {
            arrived.push_back(Clock::now());
            delivered.fetch_add(1);
        },
        Qt::QueuedConnection);
    for (auto _ : state) {
        std::thread client([&] {
            httplib::Client http("127.0.0.1", port);
            for (int i = 0; i < REQUESTS; ++i) {
                sent[i] = Clock::now();
                http.Post("/prev_page");
                while (delivered.load() <= i)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        while (delivered.load() < REQUESTS)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        client.join();
    }
    std::vector<double> ms;
    for (int i = 0; i < REQUESTS; ++i)
        ms.push_back(std::chrono::duration<double, std::milli>(arrived[i] - sent[i]).count());
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(BM_RemoteTriggerToSlot)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResidentAfter2000(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig(2000);
        rig.window->toggle_track_panel();
        Rig::settle();
        state.counters["rss_mib"] = resident_mib();
    }
}
BENCHMARK(BM_ResidentAfter2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("GRPC_VERBOSITY", "ERROR");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
