// Runs the window access cases under openbox, a reparenting window manager
// as users run one: it frames every window and takes the EWMH requests.
#include "tests/support/x11_desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Placement, focus and a theme: what framing and activation depend on.
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <theme><name>Clearlooks</name></theme>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
)";

constexpr int kStartMs = 10000;

// Started before the cases, on their display, and gone after them, so that
// the next program's cases find none left over.
class Openbox : public testing::Environment {
public:
    void SetUp() override {
        const QString config = folder_.filePath("rc.xml");
        std::ofstream(config.toStdString()) << kConfig;
        process_.setProgram("openbox");
        process_.setArguments({"--sm-disable", "--replace", "--config-file", config});
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
        ASSERT_TRUE(process_.waitForStarted(kStartMs))
            << "openbox: " << process_.errorString().toStdString();
        testsupport::X11Desktop desktop;
        ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.window_manager_running(); }, kStartMs))
            << "openbox did not take the display";
    }
    void TearDown() override {
        process_.terminate();
        process_.waitForFinished(kStartMs);
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new Openbox);
    return RUN_ALL_TESTS();
}
