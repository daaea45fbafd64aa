#pragma once

// Private files and folders: what the program keeps of the user's (session
// and track names are their business alone) and the folders Pro Tools
// writes exports into, in a temporary folder other users may share.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// Replaces the file at path with content, readable by this user only, so
// that a crash at any moment leaves the old file or the new one whole: a
// temporary of this write's own beside it (never another writer's), flushed
// to the disk, renamed over it, and the folder flushed. Throws
// std::system_error, leaving no temporary.
void write_private_file(const std::filesystem::path& path, std::string_view content);

// A new folder in root, private to this user, named prefix and characters
// nobody can guess, so that no one can take the name beforehand or plant a
// link under it. Throws std::system_error.
std::filesystem::path make_private_folder(const std::filesystem::path& root,
                                          std::string_view prefix);
// The length of the part make_private_folder adds to the prefix.
inline constexpr std::size_t PRIVATE_FOLDER_SUFFIX = 6;

// Whether folder is a folder of this user's, made private if it was not;
// checked and fixed without following a link or letting the path be swapped
// between the check and the fix.
bool own_private_folder(const std::filesystem::path& folder);

// When the folder at path was last modified, if it is a folder of this
// user's (a link is not followed).
std::optional<std::time_t> own_folder_modified(const std::filesystem::path& path);

// A file open for reading, closed with the object.
class InputFile {
public:
    // Throws std::system_error naming the reason.
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to size bytes; zero only at the end of the file. Throws
    // std::system_error.
    std::size_t read(char* into, std::size_t size);

private:
    std::intptr_t handle_;
};

} // namespace platform
