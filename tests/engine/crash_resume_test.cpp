// The program killed mid-period (no destructor, no shutdown, no pending
// save) and started again: it resumes what the user had on, touching
// nothing, and Rendavo then brings back the layout from before.
#include "engine_fixture.h"
#include "tests/support/session_markers.h"

#include <QDir>
#include <QProcess>

#include <csignal>
#include <functional>
#include <map>
#include <utility>

using namespace enginetest;

namespace {

// Folders, a Scene Guide track, an aux, a track hidden by hand, and no two
// tracks of the same height.
standin::Session crash_session() {
    return standin::session_from_json(nlohmann::json::parse(R"({
      "name": "Reel 7", "sample_rate": "SR_48000", "timecode_rate": "STCR_Fps24",
      "tracks": [
        {"name": "DX", "type": "TT_BasicFolder", "height": 40},
        {"name": "Dialog", "parent": "DX", "height": 120,
         "clips": [{"name": "line", "start": 10000, "end": 20000}]},
        {"name": "ADR", "parent": "DX", "height": 54},
        {"name": "MX", "type": "TT_BasicFolder", "height": 90},
        {"name": "Strings", "type": "TT_BasicFolder", "parent": "MX", "height": 33},
        {"name": "Violins", "parent": "Strings", "height": 160,
         "clips": [{"name": "cue", "start": 60000, "end": 90000}]},
        {"name": "SCENES", "height": 30, "clips": [
          {"name": "Intro", "start": 0, "end": 48000},
          {"name": "Chase", "start": 48000, "end": 96000}]},
        {"name": "Verb", "type": "TT_Aux", "height": 200},
        {"name": "Old", "hidden": true, "height": 66,
         "clips": [{"name": "old", "start": 10000, "end": 20000}]},
        {"name": "Temp", "height": 24}
      ]})"));
}

// Each track's hidden flag and height.
using testsupport::Layout;

std::map<std::string, bool> hidden(const Layout& layout) {
    std::map<std::string, bool> out;
    for (const auto& [name, track] : layout)
        out[name] = track.first;
    return out;
}

struct Case {
    const char* scenario;
    // The line saying which state was resumed.
    const char* resumed;
    // The resumed layer as the user sees it.
    std::function<void(engine::Engine&, const RecordingReporter&)> check;
    std::function<void(engine::Engine&)> rendavo;
};

const Case cases[] = {
    {"veilo", "Veilo active for 'Reel 7' — Rendavo ready",
     [](engine::Engine& e, const RecordingReporter&) { EXPECT_TRUE(e.veilo().focused()); },
     [](engine::Engine& e) { e.restore_tracks(); }},
    {"page3", "Page view restored (page 3)",
     [](engine::Engine& e, const RecordingReporter&) {
         EXPECT_EQ(e.page_view().label().text, "Guide  3/4");
     },
     [](engine::Engine& e) { e.restore_tracks(); }},
    {"autopilot", "◎ Autopilot resumed after restart.",
     [](engine::Engine& e, const RecordingReporter& reporter) {
         EXPECT_TRUE(e.autopilot().enabled());
         e.autopilot().autopilot_tick();
         EXPECT_EQ(reporter.result, "◎ Autopilot: Intro");
     },
     [](engine::Engine& e) { e.autopilot().toggle_autopilot(); }},
};

// How the program finds the session again.
enum class Comeback { SameHost, HostRestarted, SessionSwitch };

const char* name(Comeback how) {
    static const char* const names[] = {"SameHost", "HostRestarted", "SessionSwitch"};
    return names[static_cast<int>(how)];
}

// Readable parameters in failure messages.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.scenario;
}
void PrintTo(Comeback how, std::ostream* out) {
    *out << name(how);
}

class CrashResume : public testing::TestWithParam<std::tuple<Case, Comeback>> {
protected:
    QTemporaryDir temp;
    std::unique_ptr<standin::Host> host;
    RecordingReporter reporter;
    CountingBusy busy;
    testsupport::RecordingFitKeystroke keys;
    std::unique_ptr<engine::Engine> engine;

    void SetUp() override { start_host(crash_session()); }
    void TearDown() override { engine.reset(); }

    void start_host(standin::Session session) {
        host = std::make_unique<standin::Host>(std::move(session));
        host->set_omit_defaults(qEnvironmentVariableIsSet("VR_STANDIN_OMIT_DEFAULTS"));
        host->start();
    }

    // The driver performs the scenario in a process of its own, and is
    // killed once it has.
    void run_and_kill(const char* scenario) {
        const QString folder = temp.path() + "/driver";
        ASSERT_TRUE(QDir().mkpath(folder));
        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(VR_CRASH_DRIVER, {QString::fromStdString(host->address()), folder, scenario});
        ASSERT_TRUE(driver.waitForStarted(30000));
        QByteArray said;
        while (!said.contains("READY\n")) {
            ASSERT_TRUE(driver.waitForReadyRead(60000)) << said.toStdString();
            said += driver.readAllStandardOutput();
        }
#if defined(_WIN32)
        // TerminateProcess: as abrupt as SIGKILL, and Qt counts it a crash.
        driver.kill();
#else
        ASSERT_EQ(::kill(static_cast<pid_t>(driver.processId()), SIGKILL), 0);
#endif
        ASSERT_TRUE(driver.waitForFinished(30000));
        ASSERT_EQ(driver.exitStatus(), QProcess::CrashExit);
    }

    // A new run of the program, with a data folder of its own: all it may
    // know comes from the session.
    void start_engine() {
        engine = std::make_unique<engine::Engine>(engine::Engine::Environment{
            host->address(), temp.path().toStdString(), (temp.path() + "/engine").toStdString(),
            reporter, busy, keys});
        engine->start();
        ASSERT_TRUE(engine->link().connected());
    }

    void come_back(Comeback how) {
        const standin::Session saved = standin::session_from_json(host->state());
        switch (how) {
        case Comeback::SameHost:
            host->clear_commands();
            start_engine();
            break;
        case Comeback::HostRestarted:
            host->stop();
            start_host(saved);
            start_engine();
            break;
        case Comeback::SessionSwitch:
            host->open_session(testsupport::cue_session());
            start_engine();
            host->open_session(saved);
            host->clear_commands();
            engine->link().check_session_name();
            break;
        }
    }

    Layout layout() const { return testsupport::layout_of(*host); }

    int hide_commands() const {
        int n = 0;
        for (const auto& c : host->commands())
            n += c.command == "CId_SetTrackHiddenState";
        return n;
    }
};

TEST_P(CrashResume, ResumesExactlyAndRendavoBringsBackTheLayout) {
    const auto& [c, how] = GetParam();
    host->set_selection(1000, 40000);
    host->set_edit_selection({"SCENES"});
    const Layout before = layout();

    ASSERT_NO_FATAL_FAILURE(run_and_kill(c.scenario));
    // The heights change too: Pro Tools fits the tracks it shows.
    host->fit_to_window();
    const Layout shown = layout();
    ASSERT_NE(hidden(shown), hidden(before)) << "the layer was on when the program died";
    ASSERT_NE(shown, before);

    ASSERT_NO_FATAL_FAILURE(come_back(how));
    EXPECT_TRUE(reporter.said(c.resumed));
    EXPECT_TRUE(engine->layers().active());
    EXPECT_EQ(hide_commands(), 0) << "resuming leaves Pro Tools as it is";
    EXPECT_EQ(layout(), shown);
    c.check(*engine, reporter);
    EXPECT_EQ(layout(), shown);

    c.rendavo(*engine);
    EXPECT_EQ(layout(), before);
    EXPECT_FALSE(engine->layers().active());
}

std::string case_name(const testing::TestParamInfo<CrashResume::ParamType>& info) {
    return std::string(std::get<0>(info.param).scenario) + "_" + name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Killed, CrashResume,
                         testing::Combine(testing::ValuesIn(cases),
                                          testing::Values(Comeback::SameHost,
                                                          Comeback::HostRestarted,
                                                          Comeback::SessionSwitch)),
                         case_name);

} // namespace
