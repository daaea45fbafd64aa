#pragma once

#include <chrono>
#include <filesystem>

namespace visibility {

// How old a folder of another run must be before it counts as left behind
// by a run that crashed: a run still going remakes its folder when it needs
// it again.
inline constexpr std::chrono::hours ABANDONED_EXPORT_FOLDER_AGE{24};

// The folder Pro Tools writes the session text export into. The export has
// a fixed name, so each run has a folder of its own in the temporary folder
// (which other users and other runs may write to, as /tmp), mode 0700, made
// under a name nobody can guess, and removed with what it holds when the
// run ends.
class ExportFolder {
public:
    explicit ExportFolder(std::filesystem::path temp_root);
    ~ExportFolder();
    ExportFolder(const ExportFolder&) = delete;
    ExportFolder& operator=(const ExportFolder&) = delete;

    // The folder, made at the first call and made anew when it is gone or
    // no longer a private folder of this user's. Throws when none can be
    // made.
    std::filesystem::path path();

private:
    std::filesystem::path temp_root_;
    std::filesystem::path folder_;
};

// Removes from temp_root the export folders of this user's that are older
// than max_age: what runs that ended without removing theirs left behind.
// Anything that cannot be removed stays; nothing here throws.
void remove_abandoned_export_folders(
    const std::filesystem::path& temp_root,
    std::chrono::seconds max_age = ABANDONED_EXPORT_FOLDER_AGE) noexcept;

} // namespace visibility
