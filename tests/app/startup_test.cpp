// The start of the program: terms gate, main window, event loop, quit.
#include "app_fixture.h"

#include "app/single_instance.h"
#include "app/startup.h"
#include "app/version.h"
#include "platform/quit_signals.h"
#include "tests/support/session_markers.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace apptest;

namespace {

// Answers the terms dialog once it is up: the first turn of its loop.
void answer_terms(bool agree, std::function<void()> then = {}) {
    QTimer::singleShot(0, [agree, then] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (!agree) {
            dialog->reject();
            return;
        }
        auto* browser = dialog->findChild<QTextBrowser*>();
        browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "I Agree")
                button->click();
        // Its first turn comes once the main window's loop runs.
        if (then)
            QTimer::singleShot(0, then);
    });
}

class Startup : public AppTest {
protected:
    void SetUp() override { host.start(); }
    int run() {
        return app::run_application(*qApp, data.path(), [this] { return environment(); });
    }
};

} // namespace

TEST_F(Startup, DecliningTheTermsExitsBeforeAnythingElse) {
    answer_terms(false);
    EXPECT_EQ(run(), 0);
    const QStringList lines = log_text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("[INFO] === VeiloRendavo v1.0.0 launched ==="));
    EXPECT_TRUE(host.commands().empty());
    EXPECT_FALSE(app::EulaManager(data.path()).is_accepted());
}

TEST_F(Startup, AcceptingRunsTheWindowUntilQuit) {
    answer_terms(true, [] {
        auto windows = QApplication::topLevelWidgets();
        const bool shown = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
            return qobject_cast<app::VeiloApp*>(w) && w->isVisible();
        });
        EXPECT_TRUE(shown);
        QCoreApplication::quit();
    });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(app::EulaManager(data.path()).is_accepted());
    ASSERT_FALSE(host.commands().empty());
    EXPECT_EQ(host.commands().front().command, "CId_RegisterConnection");

    // The second start finds the terms accepted and shows no dialog.
    QTimer::singleShot(0, [] {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        QCoreApplication::quit();
    });
    EXPECT_EQ(run(), 0);
}

// A second start on the same data folder brings the running program's
// window forward and ends, having touched nothing: not Pro Tools, not the
// terms, not the log.
TEST_F(Startup, ASecondStartBringsTheRunningOneForwardAndEnds) {
    app::EulaManager(data.path()).accept();
    QTimer::singleShot(0, [this] {
        app::VeiloApp* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<app::VeiloApp*>(w))
                window = found;
        ASSERT_NE(window, nullptr);
        window->close(); // to the tray
        ASSERT_FALSE(window->isVisible());
        // The running one's event stream opens at its own time.
        const std::size_t commands = testsupport::session_commands(host).size();

        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the later start says nothing";
        ASSERT_FALSE(desktop->notifications.isEmpty());
        EXPECT_EQ(desktop->notifications.last(),
                  std::make_pair(app::already_running_title(), app::shown_for_later_start_text()));
        EXPECT_EQ(testsupport::session_commands(host).size(), commands);
        QCoreApplication::quit();
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(log_text().count("launched ==="), 1);
}

// A running program that does not answer (hung, say): the later start says
// so itself, and still ends without touching anything.
TEST_F(Startup, ASecondStartThatGetsNoAnswerSaysSo) {
    QLockFile held(app::SingleInstance::lock_path(data.path()));
    ASSERT_TRUE(held.tryLock());
    QString said;
    // Answered once it is up, whatever waiting comes before it.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&said, &answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer.stop();
            said = box->text();
            box->accept();
        }
    });
    answer.start();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(said, app::running_without_answer_text());
    EXPECT_TRUE(host.commands().empty());
    EXPECT_FALSE(app::EulaManager(data.path()).is_accepted());
    EXPECT_FALSE(QFile::exists(app::DiagnosticsLog(data.path()).log_file_path()));
}

#if !defined(_WIN32)
// POSIX signals; Windows has none to send.
TEST_F(Startup, SigtermQuitsCleanlyWhileItsHandlerLives) {
    app::EulaManager(data.path()).accept();
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        const platform::QuitOnSignals quit_on_signals;
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        EXPECT_EQ(run(), 0);
        ASSERT_FALSE(host.commands().empty());
        EXPECT_EQ(host.commands().front().command, "CId_RegisterConnection");
    }
    // Gone with the object: the process's own handling is back.
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
#endif
