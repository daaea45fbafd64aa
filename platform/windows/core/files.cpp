// Private files and folders on Windows. Privacy is an explicit access list
// naming this user alone, not inherited: the folder the caller names (Qt's
// temporary folder follows TMP, which an administrator may point at a
// shared C:\Temp) need not be private itself. Links are never followed:
// every handle is opened on the reparse point itself, and the checks and the
// fix go through that one handle.
#include "platform/files.h"

#include "platform/windows/core/files.h"
#include "platform/windows/core/security.h"
#include "platform/windows/core/win32.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>
#include <vector>

namespace platform {
namespace {

using win32::fail;
using win32::Handle;
using win32::path_text;

void write_all(HANDLE file, std::string_view content, const std::filesystem::path& path) {
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr))
            fail("Could not write " + path_text(path));
        content.remove_prefix(written);
    }
}

// Characters of a file name that every file system takes, 32 of them so
// that a random byte maps evenly.
constexpr std::string_view NAME_CHARACTERS = "abcdefghijklmnopqrstuvwxyz234567";

std::string random_suffix() {
    std::array<unsigned char, PRIVATE_FOLDER_SUFFIX> bytes{};
    const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), ULONG(bytes.size()),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
        fail("Cannot draw a random name", ERROR_GEN_FAILURE);
    std::string out;
    for (const unsigned char byte : bytes)
        out += NAME_CHARACTERS[byte % NAME_CHARACTERS.size()];
    return out;
}

// The folder itself, never what a link or junction at its path points to;
// null when it cannot be opened or is not a plain folder.
Handle open_folder(const std::filesystem::path& path, DWORD access) {
    Handle folder(::CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder || !::GetFileInformationByHandle(folder.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    return folder;
}

// An owner this user's processes give what they create: the user, or the
// Administrators group when the process runs elevated.
bool owned_by_us(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
    if (win32::current_user() == owner)
        return true;
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened))
        return false;
    const Handle token(opened);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
    std::vector<DWORD_PTR> buffer(size / sizeof(DWORD_PTR) + 1);
    return size != 0 &&
           ::GetTokenInformation(token.get(), TokenOwner, buffer.data(), size, &size) &&
           win32::Sid(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner) == owner;
}

std::time_t to_time_t(const FILETIME& time) {
    // FILETIME counts 100 ns from 1601, time_t seconds from 1970.
    constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
    constexpr std::uint64_t EPOCH_DIFFERENCE = 11'644'473'600ULL;
    const std::uint64_t ticks = (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::time_t>(ticks / TICKS_PER_SECOND) -
           static_cast<std::time_t>(EPOCH_DIFFERENCE);
}

} // namespace

void write_private_file(const std::filesystem::path& path, std::string_view content) {
    win32::PrivateSecurity security;
    // A temporary of this write's own, made new: two writers never share
    // one, and none is reused with another's access list.
    constexpr int NAME_ATTEMPTS = 16;
    std::filesystem::path tmp;
    Handle out;
    for (int attempt = 0; !out; ++attempt) {
        tmp = path;
        tmp += win32::to_utf16("." + random_suffix() + ".tmp");
        out = Handle(::CreateFileW(tmp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, security.attributes(),
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
        if (!out && (::GetLastError() != ERROR_FILE_EXISTS || attempt + 1 == NAME_ATTEMPTS))
            fail("Could not create a temporary for " + path_text(path));
    }
    // Gone unless it became the file; closed first, as nobody shares it.
    struct Remove {
        const std::filesystem::path& tmp;
        Handle& out;
        bool done = false;
        ~Remove() {
            out = Handle();
            if (!done)
                ::DeleteFileW(tmp.c_str());
        }
    } remove_tmp{tmp, out};
    if (const DWORD error =
            ::SetSecurityInfo(out.get(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, security.acl(), nullptr))
        fail("Could not make private " + path_text(tmp), error);
    write_all(out.get(), content, tmp);
    if (!::FlushFileBuffers(out.get()))
        fail("Could not flush " + path_text(tmp));
    out = Handle();
    // Write-through returns once the rename is on the disk, what flushing
    // the folder does elsewhere. A virus scanner or the search indexer
    // opening the file just written holds it for a moment: the rename is
    // tried again until it lets go.
    constexpr int ATTEMPTS = 20;
    constexpr DWORD PAUSE_MS = 50;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(tmp.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            remove_tmp.done = true;
            return;
        }
        const DWORD error = ::GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                          error == ERROR_LOCK_VIOLATION;
        if (!held || attempt == ATTEMPTS)
            fail("Could not replace " + path_text(path), error);
        ::Sleep(PAUSE_MS);
    }
}

std::filesystem::path make_private_folder(const std::filesystem::path& root,
                                          std::string_view prefix) {
    if (!open_folder(root, FILE_READ_ATTRIBUTES))
        fail("Cannot use the temporary folder " + path_text(root), ERROR_PATH_NOT_FOUND);
    win32::PrivateSecurity security;
    // A name someone took first fails to be created rather than being
    // shared; another draw follows.
    constexpr int ATTEMPTS = 16;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::filesystem::path folder =
            root / win32::to_utf16(std::string(prefix) + random_suffix());
        if (::CreateDirectoryW(folder.c_str(), security.attributes()))
            return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            fail("Cannot create a private folder in " + path_text(root));
    }
    fail("Cannot create a private folder in " + path_text(root), ERROR_ALREADY_EXISTS);
}

bool own_private_folder(const std::filesystem::path& folder) {
    const Handle opened = open_folder(folder, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES);
    if (!opened || !owned_by_us(opened.get()))
        return false;
    // Setting the list again costs less than reading and comparing it.
    win32::PrivateSecurity security;
    return ::SetSecurityInfo(opened.get(), SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, security.acl(), nullptr) == ERROR_SUCCESS;
}

std::optional<std::time_t> own_folder_modified(const std::filesystem::path& path) {
    const Handle opened = open_folder(path, READ_CONTROL | FILE_READ_ATTRIBUTES);
    FILETIME written{};
    if (!opened || !owned_by_us(opened.get()) ||
        !::GetFileTime(opened.get(), nullptr, nullptr, &written))
        return std::nullopt;
    return to_time_t(written);
}

InputFile::InputFile(const std::filesystem::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          // Shared for writing too: Pro Tools may still hold the export it
          // has just written open.
          ::CreateFileW(path.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE)
        fail("Cannot open " + path_text(path));
}

InputFile::~InputFile() {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t InputFile::read(char* into, std::size_t size) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), into, chunk, &got, nullptr))
        fail("Cannot read");
    return got;
}

namespace win32 {

std::filesystem::path temp_folder() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Windows 11 and the later updates of 10 only.
    const auto get_temp_path_2 = reinterpret_cast<GetTempPath2>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    std::array<wchar_t, MAX_PATH + 1> buffer{};
    const DWORD length = get_temp_path_2 ? get_temp_path_2(DWORD(buffer.size()), buffer.data())
                                         : ::GetTempPathW(DWORD(buffer.size()), buffer.data());
    if (length == 0 || length > buffer.size())
        fail("Cannot find the temporary folder");
    return std::filesystem::path(std::wstring(buffer.data(), length));
}

} // namespace win32
} // namespace platform
