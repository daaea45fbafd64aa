#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

namespace platform::win32 {

// Pro Tools for Windows' executable as Avid installs it
// (C:\Program Files\Avid\Pro Tools\ProTools.exe): one word, no space, unlike
// the macOS application "Pro Tools".
inline constexpr std::wstring_view PRO_TOOLS_EXE = L"ProTools.exe";

// The first process of this user whose executable is named exe_name,
// compared as the file system compares names: ordinal, case ignored. A
// process that cannot be opened to read its user is not this user's.
// Throws std::system_error when the process list cannot be read.
std::optional<DWORD> find_own_process(std::wstring_view exe_name);

} // namespace platform::win32
