#pragma once

// window_helper.exe (or its copy named ProTools.exe) run beside the tests,
// ended with the object.
#include "platform/windows/core/win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_windows {

using platform::win32::Handle;

// The folder of the test program, which holds the helpers.
inline std::filesystem::path program_folder() {
    std::wstring name(MAX_PATH, L'\0');
    name.resize(::GetModuleFileNameW(nullptr, name.data(), DWORD(name.size())));
    return std::filesystem::path(name).parent_path();
}

// Wine's ntdll exports its version; Windows' does not.
inline bool running_under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// One window the helper opens.
struct HelperWindow {
    std::string title;
    int x = 0, y = 0, w = 0, h = 0;
    std::string flags;
};

class HelperProcess {
public:
    HelperProcess(const std::string& exe, const std::vector<HelperWindow>& windows) {
        std::wstring command = L"\"" + (program_folder() / exe).native() + L"\"";
        for (const HelperWindow& w : windows)
            command += L" \"" +
                       platform::win32::to_utf16(w.title + "|" + std::to_string(w.x) + "|" +
                                                 std::to_string(w.y) + "|" + std::to_string(w.w) +
                                                 "|" + std::to_string(w.h) + "|" + w.flags) +
                       L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0))
            throw std::runtime_error("no pipe");
        output_ = Handle(read);
        const Handle child_output(write);
        ::SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = child_output.get();
        startup.hStdError = child_output.get();
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &info))
            throw std::runtime_error("cannot start " + exe + " (error " +
                                     std::to_string(::GetLastError()) + ")");
        process_ = Handle(info.hProcess);
        ::CloseHandle(info.hThread);
        pid_ = info.dwProcessId;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto line = next_line();
            if (!line)
                throw std::runtime_error(exe + " opened no window");
            windows_.push_back(reinterpret_cast<HWND>(std::stoull(*line)));
        }
        if (next_line() != "ready")
            throw std::runtime_error(exe + " did not get ready");
    }

    ~HelperProcess() {
        ::TerminateProcess(process_.get(), 0);
        ::WaitForSingleObject(process_.get(), INFINITE);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    DWORD pid() const { return pid_; }
    // In the order they were asked for.
    const std::vector<HWND>& windows() const { return windows_; }

    // The helper's next line of output; absent when none comes within the
    // time or the helper ended.
    std::optional<std::string> next_line(DWORD timeout_ms = 10'000) {
        const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            DWORD available = 0;
            if (!::PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr))
                return std::nullopt;
            if (available == 0) {
                if (::GetTickCount64() >= deadline)
                    return std::nullopt;
                ::Sleep(10);
                continue;
            }
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!::ReadFile(output_.get(), chunk.data(), available, &got, nullptr))
                return std::nullopt;
            buffer_.append(chunk, 0, got);
        }
    }

private:
    Handle process_;
    Handle output_;
    DWORD pid_ = 0;
    std::vector<HWND> windows_;
    std::string buffer_;
};

// Whether this process may bring a window to the front: Windows lets a
// process do so only if it is in front, was started by the one in front or
// had the last input, so a test runner started by a service, which never
// had input, may not. Tried with a window of its own.
inline bool may_take_foreground() {
    const wchar_t* const name = L"vr_foreground_probe";
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    ::RegisterClassW(&window_class);
    const HWND probe = ::CreateWindowExW(WS_EX_TOOLWINDOW, name, L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                         1, 1, nullptr, nullptr, window_class.hInstance, nullptr);
    if (!probe)
        return false;
    const bool taken = ::SetForegroundWindow(probe) && ::GetForegroundWindow() == probe;
    ::DestroyWindow(probe);
    return taken;
}

// Tests that need the foreground are in suites named Foreground* (ctest
// labels them foreground) and skip where the foreground cannot be had,
// rather than failing by chance.
#define VR_REQUIRE_FOREGROUND()                                                                    \
    do {                                                                                           \
        if (!::testing_windows::may_take_foreground())                                             \
            GTEST_SKIP() << "this process may not bring a window to the front (it never had "      \
                            "input): the test needs the foreground";                               \
    } while (false)

// Polls until condition() holds, for the changes another process makes in
// its own time; whether it came within the bound.
template <class Condition> bool eventually(Condition condition, DWORD timeout_ms = 5'000) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    while (!condition()) {
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(10);
    }
    return true;
}

} // namespace testing_windows
