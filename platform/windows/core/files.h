#pragma once

// What the Windows build adds to platform/files.h.
#include <filesystem>

namespace platform::win32 {

// The folder for this process's temporary files: GetTempPath2W where the
// system has it (a process running as SYSTEM then gets a folder of its
// own, not the shared Windows\Temp), else GetTempPathW. Throws
// std::system_error.
std::filesystem::path temp_folder();

} // namespace platform::win32
