#pragma once

// What the whole Windows backend shares: handles closed with their
// owner, UTF-8 and UTF-16 converted, the system's errors thrown.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace platform::win32 {

// A kernel handle, closed with the object. Both null and
// INVALID_HANDLE_VALUE mean none, as the calls that return one differ.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    // Hands the handle to an owner that closes it itself.
    HANDLE release() { return std::exchange(handle_, nullptr); }

private:
    void reset() {
        if (handle_)
            ::CloseHandle(std::exchange(handle_, nullptr));
    }

    HANDLE handle_ = nullptr;
};

// Throws std::system_error on text that is not valid UTF-8 or UTF-16.
std::string to_utf8(std::wstring_view text);
std::wstring to_utf16(std::string_view text);
// Never throws for what another program says: each unpaired surrogate
// becomes U+FFFD.
std::string to_utf8_lossy(std::wstring_view text);

// A path as UTF-8 for messages: path::string() would go through the ANSI
// code page and throw on what it cannot spell.
std::string path_text(const std::filesystem::path& path);

// Throws std::system_error for GetLastError(), what the call was for in its
// message.
[[noreturn]] void fail(const std::string& what);
[[noreturn]] void fail(const std::string& what, DWORD error);

} // namespace platform::win32
