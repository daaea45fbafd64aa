// A private temporary folder, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace visibility::test_support {

class TempDir {
public:
    TempDir() {
        // mkdtemp fills in the six X's in place, so it needs this writable string, and path_ can
        // only be taken once the call has succeeded.
        std::string pattern = std::filesystem::temp_directory_path() / "vr-session-text-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const auto path = path_ / name;
        // Binary mode keeps line endings as given; the unnamed stream closes at the semicolon, so
        // readers find the file complete.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace visibility::test_support
