/*
 * Walks a snapshot of the running processes and returns the id of the first one whose executable
 * name matches and whose token user equals this process's own.
 */
#include "platform/windows/core/processes.h"

#include "platform/windows/core/security.h"
#include "platform/windows/core/win32.h"

#include <tlhelp32.h>

namespace platform::win32 {

std::optional<DWORD> find_own_process(std::wstring_view exe_name) {
    const Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        fail("Cannot list the processes");
    const Sid user = current_user();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        const std::wstring_view name(entry.szExeFile);
        if (::CompareStringOrdinal(name.data(), int(name.size()), exe_name.data(),
                                   int(exe_name.size()), TRUE) != CSTR_EQUAL)
            continue;
        // Only a process whose name matched is opened; an absent owner moves the search on to the
        // next entry.
        const auto owner = process_user(entry.th32ProcessID);
        if (owner && *owner == user)
            return entry.th32ProcessID;
    }
    // The walk ends the same way at the list's end and on an error, so the last error must be read
    // before another call can change it.
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
        fail("Cannot list the processes", error);
    return std::nullopt;
}

} // namespace platform::win32
