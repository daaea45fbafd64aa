/*
 * Makes this run's export folder on first use, removes it at the end, and clears out old ones that
 * other runs left in the same place. Ownership is checked again before a known folder is reused or
 * removed, because the temporary folder is shared. Making and clearing out rely on the same name
 * prefix and length, so these must change together.
 */
#include "visibility/export_folder.h"

#include "platform/files.h"

#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace visibility {
namespace {

constexpr std::string_view FOLDER_PREFIX = "VeiloRendavo-";
constexpr std::size_t FOLDER_NAME_SIZE = FOLDER_PREFIX.size() + platform::PRIVATE_FOLDER_SUFFIX;

bool is_export_folder_name(const std::string& name) {
    // The prefix alone is not enough: a name of another length is left alone.
    return name.size() == FOLDER_NAME_SIZE && name.starts_with(FOLDER_PREFIX);
}

} // namespace

ExportFolder::ExportFolder(std::filesystem::path temp_root) : temp_root_(std::move(temp_root)) {}

ExportFolder::~ExportFolder() {
    if (folder_.empty() || !platform::own_private_folder(folder_))
        return;
    // A worker still exporting at quit may keep a file from going; the next
    // run of a day later removes what stays.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path ExportFolder::path() {
    if (!folder_.empty() && platform::own_private_folder(folder_))
        return folder_;
    const std::filesystem::path own = platform::make_private_folder(temp_root_, FOLDER_PREFIX);
    if (!platform::own_private_folder(own))
        throw std::runtime_error("Temporary folder " + own.string() +
                                 " is not a folder of this user's own");
    // Stored only after the check, so a failed attempt is never remembered and the next call tries
    // again.
    folder_ = own;
    return folder_;
}

void remove_abandoned_export_folders(const std::filesystem::path& temp_root,
                                     std::chrono::seconds max_age) noexcept {
    std::error_code error;
    // With a max_age of 24 hours this is 86400 seconds ago; a folder modified exactly then is
    // kept.
    const std::time_t cutoff = std::time(nullptr) - max_age.count();
    // An exception leaving this noexcept function would end the program, hence the error_code
    // overloads. A listing error ends the loop.
    for (std::filesystem::directory_iterator it(temp_root, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (!is_export_folder_name(path.filename().string()))
            continue;
        // Links are never followed; another user's folder is theirs.
        const auto modified = platform::own_folder_modified(path);
        if (!modified || *modified >= cutoff)
            continue;
        // Kept apart from error, which controls the loop: one folder that cannot be removed must
        // not stop the rest.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace visibility
