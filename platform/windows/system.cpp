// The system side of the Windows backend that needs Qt: Pro Tools' process
// as the program asks for it, and the console's requests to quit.
#include "platform/process_finder.h"
#include "platform/quit_signals.h"

#include "platform/windows/core/processes.h"
#include "platform/windows/core/win32.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <functional>
#include <mutex>

namespace platform {
namespace {

class ToolhelpProcessFinder final : public ProcessFinder {
public:
    // std::system_error, which the lookup throws, is a std::runtime_error.
    std::optional<qint64> find_pro_tools() override {
        const auto pid = win32::find_own_process(win32::PRO_TOOLS_EXE);
        return pid ? std::optional<qint64>(*pid) : std::nullopt;
    }
};

// The kinds of request seen once already, a bit each.
std::atomic<unsigned> requests_seen{0};

// Told of a request on the system's handler thread; set while a
// QuitOnSignals lives.
std::mutex heard_mutex;
std::function<void()> heard_request;

// Set once the program has stopped: the system ends the process as soon as
// the handler of a close, logoff or shutdown returns. Lives as long as the
// process, since the system's handler thread may still wait on it.
HANDLE stopped() {
    static const win32::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return event.get();
}

// Runs on a thread the system starts for the request.
BOOL WINAPI on_console_request(DWORD request) {
    switch (request) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    const unsigned bit = 1u << request;
    // A second request of the kind goes on to the system's handler, which
    // ends the program.
    if (requests_seen.fetch_or(bit) & bit)
        return FALSE;
    {
        std::lock_guard lock(heard_mutex);
        if (heard_request)
            heard_request();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    if (request == CTRL_CLOSE_EVENT || request == CTRL_LOGOFF_EVENT ||
        request == CTRL_SHUTDOWN_EVENT) {
        // Windows gives a closing console five seconds before it ends the
        // process anyway.
        constexpr DWORD STOP_WAIT_MS = 4'500;
        ::WaitForSingleObject(stopped(), STOP_WAIT_MS);
    }
    return TRUE;
}

} // namespace

std::unique_ptr<ProcessFinder> make_process_finder() {
    return std::make_unique<ToolhelpProcessFinder>();
}

// A program without a console hears of a logoff or shutdown through Qt
// (WM_ENDSESSION); these requests reach it when it runs in a console.
struct QuitOnSignals::State {};

QuitOnSignals::QuitOnSignals(std::function<void()> heard) {
    {
        std::lock_guard lock(heard_mutex);
        heard_request = std::move(heard);
    }
    ::ResetEvent(stopped());
    if (::SetConsoleCtrlHandler(on_console_request, TRUE))
        state_ = std::make_unique<State>();
}

QuitOnSignals::~QuitOnSignals() {
    if (!state_)
        return;
    ::SetConsoleCtrlHandler(on_console_request, FALSE);
    {
        std::lock_guard lock(heard_mutex);
        heard_request = nullptr;
    }
    ::SetEvent(stopped());
}

} // namespace platform
