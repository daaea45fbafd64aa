/*
 * Converts text between UTF-16 and UTF-8 and turns Windows error codes into std::system_error. The
 * strict conversions measure first, then fill a string of exactly that size, and throw through
 * fail on malformed text; the lossy one and path_text build on to_utf8.
 */
#include "platform/windows/core/win32.h"

#include <climits>
#include <system_error>

namespace platform::win32 {

std::string to_utf8(std::wstring_view text) {
    // The conversion call rejects a length of zero, so empty text is answered here rather than
    // reported as malformed.
    if (text.empty())
        return {};
    if (text.size() > INT_MAX)
        fail("Text too long to convert", ERROR_INVALID_PARAMETER);
    const int length = static_cast<int>(text.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                             nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        fail("Not UTF-16 text");
    // The length was passed explicitly, so the size needed counts no terminating null.
    std::string out(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), needed,
                          nullptr, nullptr);
    return out;
}

std::string to_utf8_lossy(std::wstring_view text) {
    std::wstring mended(text);
    for (std::size_t i = 0; i < mended.size(); ++i) {
        const wchar_t unit = mended[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A valid pair is stepped over whole: D83D DE00 stays, while D83D 0041 becomes FFFD 0041.
        if (high && i + 1 < mended.size() && mended[i + 1] >= 0xDC00 && mended[i + 1] <= 0xDFFF)
            ++i;
        else if (high || low)
            mended[i] = 0xFFFD;
    }
    return to_utf8(mended);
}

std::wstring to_utf16(std::string_view text) {
    if (text.empty())
        return {};
    if (text.size() > INT_MAX)
        fail("Text too long to convert", ERROR_INVALID_PARAMETER);
    const int length = static_cast<int>(text.size());
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    // Zero is the failure result here, as the text is not empty; the last error then says why.
    if (needed <= 0)
        fail("Not UTF-8 text");
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), needed);
    return out;
}

std::string path_text(const std::filesystem::path& path) {
    try {
        return to_utf8(path.native());
    } catch (const std::system_error&) {
        // Unpaired surrogates are legal in a file name.
        return "(a path that is not UTF-16)";
    }
}

void fail(const std::string& what) {
    fail(what, ::GetLastError());
}

// The code is kept in the exception, so a caller can test it as well as show its message.
void fail(const std::string& what, DWORD error) {
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

} // namespace platform::win32
