/*
 * Runs a dbus-daemon for the test process and publishes its address in DBUS_SESSION_BUS_ADDRESS.
 * start() first points that variable at a dead path, then writes a configuration into the
 * temporary folder, launches the daemon and waits for the address it prints. Only then are the
 * variable and address_ set. A step that fails puts its reason in error_ and returns false,
 * leaving the variable at the dead path.
 */
#include "private_session_bus.h"

#include <QFile>

#include <csignal>
#include <sys/prctl.h>

namespace dbus_test {
namespace {

// Like the stock session bus but without service directories, so nothing
// is ever started on demand.
constexpr char CONFIG[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Limits each single wait: for the launch, for output and for the exit.
constexpr int START_WAIT_MS = 10000;

} // namespace

// The modifier runs in the child between fork and exec, and the death signal stays set across the
// exec. Linux ties it to the thread that started the child, so start() belongs on a thread that
// lasts as long as the bus.
PrivateSessionBus::PrivateSessionBus() {
    // The daemon goes with the test process, even when a test crashes.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The daemon is asked to end first and killed only after the wait runs out. The temporary folder,
// declared before daemon_, is removed after it.
PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(START_WAIT_MS))
            daemon_.kill();
    }
}

bool PrivateSessionBus::start() {
    // Until the private bus answers, no bus at all rather than the desktop's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veilo-rendavo-test-bus");
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the bus: ") + dir_.errorString();
        return false;
    }
    const QString config_path = dir_.filePath(QStringLiteral("session.conf"));
    QFile config(config_path);
    // The folder's path replaces %1, so the daemon creates its socket there.
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(CONFIG).arg(dir_.path()).toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write the bus configuration: ") + config.errorString();
        return false;
    }
    // Closing flushes the text, so the daemon reads a complete configuration.
    config.close();

    // Without forking, the daemon stays the direct child that QProcess watches and the death
    // signal reaches. Its address goes to standard output, file descriptor 1.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config_path, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(START_WAIT_MS)) {
        error_ = QStringLiteral("cannot start dbus-daemon: ") + daemon_.errorString();
        return false;
    }
    // Output may arrive in pieces, so this waits for a full line. The wait also fails when the
    // daemon exits early, and its standard error then goes into the message.
    while (!daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(START_WAIT_MS)) {
            error_ = QStringLiteral("dbus-daemon printed no address: ") +
                     QString::fromLocal8Bit(daemon_.readAllStandardError());
            return false;
        }
    }
    const QByteArray address = daemon_.readLine().trimmed();
    if (address.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon printed an empty address");
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    address_ = QString::fromUtf8(address);
    return true;
}

} // namespace dbus_test
