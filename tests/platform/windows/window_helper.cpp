// Another process's windows for the tests: opens a top-level window for
// each argument "title|x|y|w|h|flags" (flags: "hidden" leaves it unshown,
// "minimized" shows it minimised, "popup" without a frame, "surrogate"
// ends its title with an unpaired surrogate, "hang" stops answering
// messages once all are open, "child" makes it a document window inside
// the first window, at x, y of its client area, "palette" a tool window
// that the first window owns), the first in front and each next behind the
// one before, prints their handles one a line, then "ready", then every key
// the windows receive ("down 91", "up 40"), until it is ended.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        std::printf("%s %u\n", down ? "down" : "up", unsigned(wparam));
        std::fflush(stdout);
        return 0;
    }
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

std::vector<std::wstring> fields_of(const std::wstring& argument) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = argument.find(L'|', start)) != std::wstring::npos; start = bar + 1)
        fields.push_back(argument.substr(start, bar - start));
    fields.push_back(argument.substr(start));
    return fields;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = L"VeiloRendavoTestWindow";
    if (!::RegisterClassW(&window_class))
        return 1;
    HWND previous = HWND_TOP;
    HWND first = nullptr;
    bool hang = false;
    for (int i = 1; i < argc; ++i) {
        const auto fields = fields_of(argv[i]);
        if (fields.size() != 6)
            return 2;
        const bool popup = fields[5].find(L"popup") != std::wstring::npos;
        const bool hidden = fields[5].find(L"hidden") != std::wstring::npos;
        const bool minimized = fields[5].find(L"minimized") != std::wstring::npos;
        const bool child = fields[5].find(L"child") != std::wstring::npos;
        const bool palette = fields[5].find(L"palette") != std::wstring::npos;
        hang = hang || fields[5].find(L"hang") != std::wstring::npos;
        std::wstring title = fields[0];
        if (fields[5].find(L"surrogate") != std::wstring::npos)
            title += wchar_t(0xD800);
        const DWORD style = child     ? WS_CHILD | WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS
                            : popup   ? WS_POPUP
                            : palette ? WS_POPUP | WS_CAPTION
                                      : WS_OVERLAPPEDWINDOW;
        const HWND window =
            ::CreateWindowExW(palette ? WS_EX_TOOLWINDOW : 0, window_class.lpszClassName,
                              title.c_str(), style, std::wcstol(fields[1].c_str(), nullptr, 10),
                              std::wcstol(fields[2].c_str(), nullptr, 10),
                              std::wcstol(fields[3].c_str(), nullptr, 10),
                              std::wcstol(fields[4].c_str(), nullptr, 10),
                              (child || palette) ? first : nullptr, nullptr, instance, nullptr);
        if (!window)
            return 3;
        if (!first)
            first = window;
        if (child) {
            ::ShowWindow(window, SW_SHOWNOACTIVATE);
        } else if (!hidden) {
            ::ShowWindow(window, minimized ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
            ::SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = window;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (hang)
        ::Sleep(INFINITE);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
