#include "visibility/export_folder.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace visibility {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

} // namespace

std::filesystem::path private_export_folder(const std::filesystem::path& temp_root) {
    struct stat root {};
    if (::stat(temp_root.c_str(), &root) != 0)
        fail("Cannot use the temporary folder", temp_root, errno);
    if ((root.st_mode & (S_IWGRP | S_IWOTH)) == 0 && root.st_uid == ::getuid())
        return temp_root;

    const std::filesystem::path own = temp_root / ("VeiloRendavo-" + std::to_string(::getuid()));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        fail("Cannot create the folder", own, errno);
    struct stat folder {};
    if (::lstat(own.c_str(), &folder) != 0)
        fail("Cannot use the folder", own, errno);
    if (!S_ISDIR(folder.st_mode) || folder.st_uid != ::getuid())
        throw std::runtime_error("Temporary folder " + own.string() +
                                 " is not a folder of this user's own");
    if ((folder.st_mode & 077) != 0 && ::chmod(own.c_str(), 0700) != 0)
        fail("Cannot make the folder private", own, errno);
    return own;
}

} // namespace visibility
