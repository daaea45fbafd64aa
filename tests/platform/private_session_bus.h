#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace dbus_test {

// A D-Bus session bus of the test process's own, so that tests never reach
// the desktop's real notification server or file manager. It offers no
// activatable services: only what a test registers exists on it.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the bus daemon and points DBUS_SESSION_BUS_ADDRESS at it; call
    // before anything in the process touches the session bus.
    bool start();

    std::optional<QString> address() const { return address_; }
    // Why the bus could not be started.
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    std::optional<QString> address_;
    QString error_;
};

// The bus of this test run; set up by main.
const PrivateSessionBus& session_bus();

} // namespace dbus_test
