/*
 * Keeps files and folders private through POSIX calls. A write fills and flushes a new temporary
 * before renaming it over the target, so the old content stays in place until the new is complete.
 * Failed writes, folder creation and opens throw through one helper that carries errno, while the
 * ownership checks answer false or nullopt instead.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Closes on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    // write may take only part of the content: if 4 of 10 bytes go out, the next round starts at
    // the fifth.
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Could not write", path, errno);
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void write_private_file(const std::filesystem::path& path, std::string_view content) {
    // A temporary of this write's own, made new with mode 0600: two writers
    // never share one, and none is reused with another's mode.
    std::string name = path.string() + ".XXXXXX.tmp";
    // The 4 is the length of ".tmp", which tells mkostemps that the X's end before it; it fills
    // them in within name itself.
    Fd out{::mkostemps(name.data(), 4, O_CLOEXEC)};
    if (out.fd < 0)
        fail("Could not create a temporary for", path, errno);
    const std::filesystem::path tmp = name;
    // Gone unless it became the file.
    struct Unlink {
        const std::filesystem::path& tmp;
        bool done = false;
        ~Unlink() {
            if (!done)
                ::unlink(tmp.c_str());
        }
    } unlink_tmp{tmp};
    write_all(out.fd, content, tmp);
    if (::fsync(out.fd) != 0)
        fail("Could not flush", tmp, errno);
    // The descriptor is given up before close is called, so Fd cannot close the same number again,
    // even when this throws.
    if (::close(std::exchange(out.fd, -1)) != 0)
        fail("Could not close", tmp, errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        fail("Could not replace", path, errno);
    // After the rename the temporary's name is gone, so there is nothing left to unlink.
    unlink_tmp.done = true;
    // The rename itself is durable only once the folder is.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

std::filesystem::path make_private_folder(const std::filesystem::path& root,
                                          std::string_view prefix) {
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0)
        fail("Cannot use the temporary folder", root, errno);
    // mkdtemp replaces these six X's in place, and PRIVATE_FOLDER_SUFFIX must match their count.
    std::string name = (root / std::string(prefix)).string() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        fail("Cannot create a private folder in", root, errno);
    return name;
}

bool own_private_folder(const std::filesystem::path& folder) {
    Fd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.fd < 0)
        return false;
    struct stat info {};
    // The owner is checked before the mode is touched. Mode 0755 leaves 055 under the mask and is
    // set to 0700; 0700 leaves 0 and stays as it is.
    return ::fstat(fd.fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           ((info.st_mode & 077) == 0 || ::fchmod(fd.fd, 0700) == 0);
}

std::optional<std::time_t> own_folder_modified(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    return info.st_mtime;
}

InputFile::InputFile(const std::filesystem::path& path)
    : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // Throwing here means the destructor never runs, so it never sees a negative handle.
    if (handle_ < 0)
        fail("Cannot open", path, errno);
}

InputFile::~InputFile() {
    ::close(static_cast<int>(handle_));
}

std::size_t InputFile::read(char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), into, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // An interrupted read is tried again, so a signal is not reported as an error.
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "Cannot read");
    }
}

} // namespace platform
