// One program per data folder: a later start finds the running one, asks it
// to show itself and leaves; a lock left by a killed program is no obstacle.
#include "app/single_instance.h"
#include "tests/support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using app::SingleInstance;

TEST(SingleInstance, OneProgramPerDataFolder) {
    QTemporaryDir data;
    QTemporaryDir other;
    auto first = std::make_unique<SingleInstance>(data.path());
    ASSERT_TRUE(first->claim());

    SingleInstance later(data.path());
    EXPECT_FALSE(later.claim());
    // A run on another data folder (a test, a script) goes on beside it.
    SingleInstance elsewhere(other.path());
    EXPECT_TRUE(elsewhere.claim());

    // Once the first has quit, the folder is free.
    first.reset();
    SingleInstance next(data.path());
    EXPECT_TRUE(next.claim());
}

TEST(SingleInstance, ALaterStartIsAnsweredByTheRunningOne) {
    QTemporaryDir data;
    SingleInstance running(data.path());
    ASSERT_TRUE(running.claim());
    int asked = 0;
    QObject::connect(&running, &SingleInstance::show_requested, [&asked] { ++asked; });

    SingleInstance later(data.path());
    ASSERT_FALSE(later.claim());
    EXPECT_TRUE(later.ask_running_to_show());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(later.ask_running_to_show());
    EXPECT_EQ(asked, 2);

    // Another folder's program hears nothing of it.
    QTemporaryDir other;
    SingleInstance elsewhere(other.path());
    EXPECT_NE(SingleInstance::server_name(other.path()), SingleInstance::server_name(data.path()));
    EXPECT_FALSE(elsewhere.ask_running_to_show());
    EXPECT_EQ(asked, 2);
}

// The program holding the lock is killed, as a desktop does with one that
// is slow to quit: the next start takes the folder over and is heard.
TEST(SingleInstance, ALockLeftByAKilledProgramIsTakenOver) {
    QTemporaryDir data;
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(VR_INSTANCE_HOLDER), {data.path()});
    ASSERT_TRUE(holder.waitForStarted(30000));
    QByteArray said;
    while (!said.contains("HELD\n")) {
        ASSERT_TRUE(holder.waitForReadyRead(30000)) << said.toStdString();
        said += holder.readAllStandardOutput();
    }
    {
        SingleInstance later(data.path());
        ASSERT_FALSE(later.claim());
        EXPECT_TRUE(later.ask_running_to_show());
    }
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(30000));
    ASSERT_EQ(holder.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFile::exists(SingleInstance::lock_path(data.path()))) << "left behind";

    SingleInstance next(data.path());
    ASSERT_TRUE(next.claim());
    int asked = 0;
    QObject::connect(&next, &SingleInstance::show_requested, [&asked] { ++asked; });
    SingleInstance after(data.path());
    EXPECT_FALSE(after.claim());
    EXPECT_TRUE(after.ask_running_to_show());
    EXPECT_EQ(asked, 1);
}

} // namespace
