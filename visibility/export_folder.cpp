#include "visibility/export_folder.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace visibility {
namespace {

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

} // namespace

std::filesystem::path private_export_folder(const std::filesystem::path& temp_root) {
    struct stat root {};
    if (::stat(temp_root.c_str(), &root) != 0)
        fail("Cannot use the temporary folder", temp_root, errno);
    if ((root.st_mode & (S_IWGRP | S_IWOTH)) == 0 && root.st_uid == ::getuid())
        return temp_root;

    // In a shared folder, a folder of this run's own under a name nobody can
    // guess: no one can plant a link there or take the name beforehand.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::filesystem::path> made;
    const std::lock_guard lock(mutex);
    if (const auto it = made.find(temp_root); it != made.end() && own_private_folder(it->second))
        return it->second;
    std::string name = (temp_root / "VeiloRendavo-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
        fail("Cannot create a private folder in", temp_root, errno);
    const std::filesystem::path own(name);
    if (!own_private_folder(own))
        throw std::runtime_error("Temporary folder " + own.string() +
                                 " is not a folder of this user's own");
    made[temp_root] = own;
    return own;
}

} // namespace visibility
