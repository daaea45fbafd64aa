#pragma once

// The engine without a window, against the stand-in host over gRPC, with a
// reporter that keeps what the user would have read.
#include "engine/background.h"
#include "engine/engine.h"
#include "engine/reporter.h"
#include "standin/host.h"
#include "standin/session_files.h"
#include "storage/marker_store.h"
#include "tests/support/cue_session.h"
#include "tests/support/event_loop.h"
#include "tests/support/host_watch.h"
#include "tests/support/recording_fit_keystroke.h"
#include "tests/support/track_rule_printer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace enginetest {

struct Report {
    engine::Level level;
    QString text;
};

class RecordingReporter final : public engine::Reporter {
public:
    void log(const QString& message, engine::Level level) override {
        reports.push_back({level, message});
    }
    void notify(const QString& title, const QString& message, engine::Level level) override {
        reports.push_back({level, QStringLiteral("[%1] %2").arg(title, message)});
    }
    void show_result(const QString& text) override { result = text; }

    bool said(const QString& part) const {
        for (const Report& r : reports)
            if (r.text.contains(part))
                return true;
        return false;
    }
    int warnings() const {
        int n = 0;
        for (const Report& r : reports)
            n += r.level != engine::Level::Info;
        return n;
    }

    std::vector<Report> reports;
    QString result;
};

class CountingBusy final : public engine::BusyIndicator {
public:
    void show_busy() override { ++shown; }
    void hide_busy() override {}
    int shown = 0;
};

using testsupport::cue_session;
using testsupport::pump;

class EngineTest : public testing::Test {
protected:
    QTemporaryDir temp;
    standin::Host host{cue_session()};
    RecordingReporter reporter;
    CountingBusy busy;
    testsupport::RecordingFitKeystroke keys;
    std::unique_ptr<engine::Engine> engine;

    // The suite runs a second time against answers that leave out every
    // default, as Pro Tools' own JSON writer may.
    EngineTest() { host.set_omit_defaults(qEnvironmentVariableIsSet("VR_STANDIN_OMIT_DEFAULTS")); }

    void SetUp() override {
        host.start();
        engine = std::make_unique<engine::Engine>(engine::Engine::Environment{
            host.address(), temp.path().toStdString(), data_dir(), reporter, busy, keys});
        engine->start();
        ASSERT_TRUE(engine->link().connected());
        host.clear_commands();
    }
    void TearDown() override { engine.reset(); }

    // The program quits without a word and starts again on the same session.
    void restart() {
        engine.reset();
        reporter = {};
        host.clear_commands();
        engine = std::make_unique<engine::Engine>(engine::Engine::Environment{
            host.address(), temp.path().toStdString(), data_dir(), reporter, busy, keys});
        engine->start();
        ASSERT_TRUE(engine->link().connected());
    }

    // The program's data folder, inside the test's temporary folder.
    std::filesystem::path data_dir() const { return (temp.path() + "/data").toStdString(); }
    std::filesystem::path prefs_file() const { return data_dir() / "veilo_prefs.json"; }

    // The tracks Pro Tools shows (not hidden by their own flag), in order.
    QStringList visible_in_host() const { return testsupport::visible_in_host(host); }

    // The session state record as the session's markers hold it now.
    ptlink::Json state_record() {
        return storage::read_chunked(engine->link(), storage::STATE_STORE, [](const QString&) {})
            .value_or(ptlink::Json());
    }

    QStringList hidden_in_host() const { return testsupport::hidden_in_host(host); }

    bool has_marker(const std::string& name) const {
        const standin::Session session = host.session().value();
        for (const auto& [number, m] : session.memory_locations)
            if (m.name == name)
                return true;
        return false;
    }

    int count(const std::string& command) const {
        int n = 0;
        for (const auto& c : host.commands())
            n += c.command == command;
        return n;
    }
};

} // namespace enginetest
