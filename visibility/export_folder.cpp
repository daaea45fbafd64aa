#include "visibility/export_folder.h"

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace visibility {
namespace {

constexpr std::string_view FOLDER_PREFIX = "VeiloRendavo-";
// mkdtemp's six random characters.
constexpr std::size_t FOLDER_NAME_SIZE = FOLDER_PREFIX.size() + 6;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Checks and fixes the folder through its open descriptor, so that nothing
// can swap the path between the check and the change.
bool own_private_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                      info.st_uid == ::getuid() &&
                      ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours;
}

bool is_export_folder_name(const std::string& name) {
    return name.size() == FOLDER_NAME_SIZE && name.starts_with(FOLDER_PREFIX);
}

} // namespace

ExportFolder::ExportFolder(std::filesystem::path temp_root) : temp_root_(std::move(temp_root)) {}

ExportFolder::~ExportFolder() {
    if (folder_.empty() || !own_private_folder(folder_))
        return;
    // A worker still exporting at quit may keep a file from going; the next
    // run of a day later removes what stays.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path ExportFolder::path() {
    if (!folder_.empty() && own_private_folder(folder_))
        return folder_;
    struct stat root {};
    if (::stat(temp_root_.c_str(), &root) != 0)
        fail("Cannot use the temporary folder", temp_root_, errno);
    // No one can plant a link under a name nobody can guess, nor take the
    // name beforehand.
    std::string name = (temp_root_ / FOLDER_PREFIX).string() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        fail("Cannot create a private folder in", temp_root_, errno);
    const std::filesystem::path own(name);
    if (!own_private_folder(own))
        throw std::runtime_error("Temporary folder " + own.string() +
                                 " is not a folder of this user's own");
    folder_ = own;
    return folder_;
}

void remove_abandoned_export_folders(const std::filesystem::path& temp_root,
                                     std::chrono::seconds max_age) noexcept {
    std::error_code error;
    const std::time_t cutoff = std::time(nullptr) - max_age.count();
    for (std::filesystem::directory_iterator it(temp_root, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (!is_export_folder_name(path.filename().string()))
            continue;
        // Links are never followed; another user's folder is theirs.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid() || info.st_mtime >= cutoff)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace visibility
