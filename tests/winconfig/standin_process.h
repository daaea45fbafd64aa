#pragma once

// The stand-in host showing the windows of a session's current window
// configuration, as a separate process named "Pro Tools" on this test's
// display, the way the program reaches Pro Tools' windows.
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <stdexcept>

namespace winconfig {

constexpr int kPatienceMs = 10000;

class StandIn {
public:
    explicit StandIn(const char* session) {
        std::ofstream(folder_.filePath("session.json").toStdString()) << session;
        process_.setProgram(PT_STANDIN_PATH);
        process_.setArguments({"--listen", "127.0.0.1:0", "--control", "127.0.0.1:0", "--session",
                               folder_.filePath("session.json"), "--window"});
        process_.start();
        if (!process_.waitForStarted(kPatienceMs))
            throw std::runtime_error("pt-standin did not start");
    }
    ~StandIn() {
        process_.terminate();
        process_.waitForFinished(kPatienceMs);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    qint64 pid() const { return process_.processId(); }

private:
    QTemporaryDir folder_;
    QProcess process_;
};

} // namespace winconfig
