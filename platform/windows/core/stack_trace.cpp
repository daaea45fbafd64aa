#include "platform/stack_trace.h"

#include "platform/windows/core/win32.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace platform {

// Addresses only: naming them would take DbgHelp and the program's
// symbols, which a release does not ship; the crash report's reader maps
// them back with the build's map file.
std::vector<std::string> stack_frames() {
    constexpr ULONG MAX_FRAMES = 62; // what CaptureStackBackTrace takes on older systems
    std::array<void*, MAX_FRAMES> frames{};
    // Frame 0 would be this function itself.
    const USHORT count = ::CaptureStackBackTrace(1, MAX_FRAMES, frames.data(), nullptr);
    std::vector<std::string> out;
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        std::array<wchar_t, MAX_PATH> name{};
        std::array<char, 32> offset{};
        if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(frames[i]), &module) &&
            ::GetModuleFileNameW(module, name.data(), DWORD(name.size())) > 0) {
            std::snprintf(offset.data(), offset.size(), "+0x%llx",
                          static_cast<unsigned long long>(static_cast<char*>(frames[i]) -
                                                          reinterpret_cast<char*>(module)));
            out.push_back(win32::path_text(std::filesystem::path(name.data()).filename()) +
                          offset.data());
        } else {
            std::snprintf(
                offset.data(), offset.size(), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i])));
            out.emplace_back(offset.data());
        }
    }
    return out;
}

} // namespace platform
