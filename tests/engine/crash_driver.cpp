// The program without its window, to be killed: it connects to the PTSL
// address given, performs one scenario, says READY and runs until killed.
//   engine_crash_driver ADDRESS DATA_FOLDER veilo|page3|autopilot
#include "engine/background.h"
#include "engine/engine.h"
#include "engine/reporter.h"
#include "tests/support/recording_fit_keystroke.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <map>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stdout);
    // The test reads the lines through a pipe while this process lives.
    std::fflush(stdout);
}

// Everything reported goes to the same stdout as the READY line, so the parent process has to
// search the accumulated output for READY rather than expect it first.
class PrintingReporter final : public engine::Reporter {
public:
    void log(const QString& message, engine::Level) override { say(message); }
    void notify(const QString& title, const QString& message, engine::Level) override {
        say(QStringLiteral("[%1] %2").arg(title, message));
    }
    void show_result(const QString& text) override { say(text); }
};

class NoBusy final : public engine::BusyIndicator {
public:
    void show_busy() override {}
    void hide_busy() override {}
};

// Four pages, each holding one track; the third is shown.
bool page3(engine::Engine& e) {
    const std::pair<const char*, const char*> pages[] = {
        {"Dialog", "Dialog"}, {"Music", "Violins"}, {"Guide", "SCENES"}, {"Rest", "Verb"}};
    for (const auto& [page, track] : pages) {
        if (!e.pages().add_page(page))
            return false;
        e.pages().toggle_page({track}, page);
    }
    // The first flip enters the view on page 1 and the next two step on, so three flips end on
    // Guide, 3 of 4.
    for (int i = 0; i < 3; ++i)
        e.page_view().flip_next_page();
    return e.page_view().active();
}

bool veilo(engine::Engine& e) {
    e.run_veilo();
    return e.veilo().focused();
}

// The guide is chosen first so that its scenes are known when autopilot goes on; the tick then has
// to find a current scene. With the selection starting at 1000 and Intro spanning 0 to 48000, that
// is Intro.
bool autopilot(engine::Engine& e) {
    e.autopilot().on_scene_guide_selected(QStringLiteral("SCENES"));
    e.autopilot().toggle_autopilot();
    e.autopilot().autopilot_tick();
    return e.autopilot().enabled() && e.autopilot().current_scene().has_value();
}

} // namespace

int main(int argc, char** argv) {
    // Set before anything uses gRPC, which reads its logging level from the environment.
    qputenv("GRPC_VERBOSITY", "ERROR");
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const std::map<QString, std::function<bool(engine::Engine&)>> scenarios = {
        {"veilo", veilo}, {"page3", page3}, {"autopilot", autopilot}};
    // The program name plus three arguments makes four; the size is tested first so that args[3]
    // exists when it is looked up.
    if (args.size() != 4 || !scenarios.contains(args[3])) {
        say(QStringLiteral("usage: engine_crash_driver ADDRESS DATA_FOLDER veilo|page3|autopilot"));
        return 2;
    }
    // Declared ahead of the engine that is given them, so they are destroyed after it.
    PrintingReporter reporter;
    NoBusy busy;
    testsupport::RecordingFitKeystroke keys;
    const std::filesystem::path folder = args[2].toStdString();
    engine::Engine engine(
        engine::Engine::Environment{args[1].toStdString(), folder, folder, reporter, busy, keys});
    engine.start();
    // The scenario runs only once connected, and its false result also ends in FAILED, so READY
    // means the layer is already on.
    if (!engine.link().connected() || !scenarios.at(args[3])(engine)) {
        say(QStringLiteral("FAILED"));
        return 1;
    }
    say(QStringLiteral("READY"));
    // The event loop keeps the engine alive until the kill; returning from here would run its
    // destructor.
    return application.exec();
}
